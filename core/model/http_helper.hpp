#pragma once
// The HTTP client's requests run in a helper process (src/http_helper/main.cpp, the same client
// in-process there) instead of this one: libcurl, OpenSSL and the libraries they bring hold some
// 6 MiB of every start and of every idle hour, for a model list fetched once at start and sends
// minutes apart. The helper is started when a request comes and ends once none has run for
// `linger`; the next request starts it again (its connections are then new: a TLS handshake, some
// tens of milliseconds against a model's seconds). Internal to http_client.cpp.
//
// The helper makes every check and gives every outcome as the in-process client does (refusals,
// cancellation texts, sizes), over the frames of http_wire.hpp. Of its own, this side fails a
// request with Error when the helper cannot be started or ends before answering, and with
// AbortError "Request cancelled" once shut down.
//
// Threads: start, cancel and shutdown from any thread. Each helper process has a reader thread
// of its own, which delivers the completions, ends the helper when it lingers idle, and reaps it.

#include "core/model/cancel_token.hpp"
#include "core/model/http_client.hpp"
#include "core/model/http_wire.hpp"

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace korvella {

class HttpHelper : public std::enable_shared_from_this<HttpHelper> {
 public:
  HttpHelper(std::string executable, std::string allowedBaseUrl, HttpClientOptions options,
             std::chrono::milliseconds linger);
  ~HttpHelper();
  HttpHelper(const HttpHelper&) = delete;
  HttpHelper& operator=(const HttpHelper&) = delete;

  void start(HttpRequest request, CancelToken cancel, Completion<HttpResponse> done);
  // Ends the helper (its requests fail as cancelled) and waits for its reader; idempotent.
  void shutdown();

 private:
  struct Process;
  struct Pending {
    Completion<HttpResponse> done;
    CancelToken::Subscription subscription;
    std::shared_ptr<Process> process;
  };

  // The helper taking new requests, started when none is; throws Error when it cannot start.
  std::shared_ptr<Process> running();
  void cancel(std::uint64_t id);
  // Ends a request here, without the helper.
  void fail(std::uint64_t id, const std::exception_ptr& error);
  // Gives a request's outcome to its caller; false when the request is another helper's (`from`,
  // when given, is the helper that answered).
  bool complete(std::uint64_t id, const Process* from, const std::exception_ptr& error,
                HttpResponse response);
  void read(const std::shared_ptr<Process>& process);
  // How long the reader may wait for the next frame: until the helper has lingered idle enough.
  int pollTimeoutMs(const Process& process);
  // Hands an answer or a failure to its request's caller; false for a frame that does not decode.
  bool deliver(const Process& process, const http_wire::Frame& frame);

  const std::string executable_;
  const std::string allowedBaseUrl_;
  const HttpClientOptions options_;
  const std::chrono::milliseconds linger_;
  std::mutex mutex_;
  std::condition_variable readersDone_;
  bool stopping_ = false;
  std::uint64_t nextId_ = 1;
  std::shared_ptr<Process> process_;            // the helper taking new requests, if one runs
  std::vector<std::shared_ptr<Process>> live_;  // every helper whose reader still runs
  std::map<std::uint64_t, Pending> pending_;
};

}  // namespace korvella
