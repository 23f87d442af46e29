// korvella-http: the process that runs the application's HTTP requests (core/model/http_helper.hpp
// starts it and says why). Usage: korvella-http <allowed base URL> <connect timeout in ms>, with
// the socket to the application as fd 3. It reads requests and cancellations from the socket,
// runs them on the in-process client and writes each outcome back; at the end of its input (the
// application done with it, or gone) it cancels what still runs, reports that, and exits.

#include "core/model/http_client.hpp"
#include "core/model/http_wire.hpp"
#include "core/util/error.hpp"

#include <signal.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>

namespace {

using namespace korvella;

constexpr int kSocketFd = 3;

class Relay {
 public:
  explicit Relay(std::unique_ptr<HttpClient> client, std::string startFailure)
      : client_(std::move(client)), startFailure_(std::move(startFailure)) {}

  void request(std::uint64_t id, const std::string& fields) {
    auto request = http_wire::decodeRequest(fields);
    if (!request) return reply(id, std::make_exception_ptr(Error("Invalid request from Korvella")), {});
    if (!client_) return reply(id, std::make_exception_ptr(Error(startFailure_)), {});
    CancelToken cancel;
    {
      std::lock_guard lock(mutex_);
      lastRequest_ = std::max(lastRequest_, id);
      // Cancelled before it came: the client then refuses it at once, as the in-process one would
      // a request cancelled before its thread took it.
      if (earlyCancels_.erase(id)) cancel.cancel();
      running_.emplace(id, cancel);
    }
    client_->start(std::move(*request), cancel, [this, id](std::exception_ptr error, HttpResponse response) {
      {
        std::lock_guard lock(mutex_);
        running_.erase(id);
      }
      reply(id, error, response);
    });
  }

  void cancel(std::uint64_t id) {
    CancelToken token;
    {
      std::lock_guard lock(mutex_);
      auto it = running_.find(id);
      if (it == running_.end()) {
        // Sent right behind its request, it may overtake it; one for a finished request is stale.
        if (id > lastRequest_) earlyCancels_.insert(id);
        return;
      }
      token = it->second;
    }
    token.cancel();
  }

  // What still runs fails as cancelled and is reported while the socket still takes it.
  void finish() {
    if (client_) client_->shutdown();
  }

 private:
  void reply(std::uint64_t id, std::exception_ptr error, const HttpResponse& response) {
    std::string fields = error ? http_wire::encodeFailure(error) : http_wire::encodeAnswer(response);
    if (!http_wire::fits(fields)) {
      error = std::make_exception_ptr(Error(answerTooLargeText(http_wire::kMaxFrameBytes)));
      fields = http_wire::encodeFailure(error);
    }
    std::lock_guard lock(writing_);
    http_wire::writeFrame(kSocketFd, error ? http_wire::Kind::Failure : http_wire::Kind::Answer, id, fields);
  }

  std::unique_ptr<HttpClient> client_;
  std::string startFailure_;
  std::mutex mutex_;
  std::map<std::uint64_t, CancelToken> running_;
  std::set<std::uint64_t> earlyCancels_;
  std::uint64_t lastRequest_ = 0;
  std::mutex writing_;
};

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: korvella-http <allowed base URL> <connect timeout in ms>\n");
    return 2;
  }
  // A write to a socket whose peer has gone must fail, not end the process.
  ::signal(SIGPIPE, SIG_IGN);

  HttpClientOptions options;
  options.connectTimeout = std::chrono::milliseconds(std::strtoll(argv[2], nullptr, 10));
  std::unique_ptr<HttpClient> client;
  std::string startFailure;
  try {
    client = std::make_unique<HttpClient>(argv[1], options);
  } catch (const std::exception& e) {
    startFailure = e.what();
  }
  Relay relay(std::move(client), startFailure);
  while (auto frame = http_wire::readFrame(kSocketFd)) {
    if (frame->kind == http_wire::Kind::Request) {
      relay.request(frame->id, frame->fields);
    } else if (frame->kind == http_wire::Kind::Cancel) {
      relay.cancel(frame->id);
    } else {
      break;
    }
  }
  relay.finish();
  return 0;
}
