#pragma once
// The core's HTTP client: libcurl's multi interface on one thread of its own, which runs every
// request (OpenSSL TLS, HTTP/2 when the server offers it, proxies from the environment as libcurl
// reads them). Callers on the core loop await `request`; the result is posted back to their
// executor, so core state never leaves the loop.
//
// Requests other than GET and HEAD go on a connection of their own and are never sent twice.
//
// Scope: the client sends only to the origin it was made for (the model service's); a URL of any
// other origin is refused before anything is sent. Redirects are not followed, so an answer can
// never lead a request elsewhere.
//
// Cancellation: each request takes a CancelToken. Triggered before the request reaches the HTTP
// thread, the call fails with AbortError "Request cancelled" and nothing is sent; triggered while
// the answer's head is awaited, the connection is dropped at once and the call fails with
// AbortError "Request canceled"; triggered while the body is read, with "Request cancelled".
// Size: a request may bound the body it takes (maxBodyBytes); the answer is never held beyond it.
//
// Destroying the client (or shutdown) stops and joins the thread; requests still running fail
// with AbortError "Request cancelled".
//
// Out of process: made with a helper executable, the client runs its requests in that helper
// (http_helper.hpp), the same client there, with the same checks, outcomes and texts; this process
// then never loads libcurl. The base URL is checked there too: an invalid one fails each request.
//
// Threads: start, request and shutdown may be called from any thread; the client's transfers are
// touched only by its own thread.

#include "core/model/cancel_token.hpp"
#include "core/util/async.hpp"

#include <asio/awaitable.hpp>

#include <chrono>
#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace korvella {

using HttpHeaders = std::vector<std::pair<std::string, std::string>>;

struct HttpRequest {
  std::string method = "GET";
  std::string url;
  HttpHeaders headers;
  std::optional<std::string> body;
  // Limit for the whole exchange; zero means none (a model may work for minutes).
  std::chrono::milliseconds timeout{0};
  // The most body bytes (as decoded) the caller takes; zero means no limit. An answer that
  // announces more, or brings more, is dropped at that moment and the call fails with the
  // text of answerTooLargeText.
  std::size_t maxBodyBytes = 0;
};

// "The model service's answer is larger than 16 MiB, ...": why a call failed whose answer went
// past its request's maxBodyBytes.
std::string answerTooLargeText(std::size_t maxBodyBytes);

struct HttpResponse {
  long status = 0;
  std::string url;      // the URL that answered
  HttpHeaders headers;  // of the final answer, as received
  std::string body;     // the raw bytes, decoded from any content encoding

  // The first header of that name, compared without regard to case.
  std::optional<std::string> header(std::string_view name) const;
};

struct HttpClientOptions {
  std::chrono::milliseconds connectTimeout{std::chrono::seconds(30)};
};

// How long a helper process stays after its last request: long enough for the requests of one
// exchange to share its connections, short enough that an idle window holds no HTTP stack.
constexpr std::chrono::milliseconds kHttpHelperLinger{std::chrono::seconds(3)};

class HttpHelper;

class HttpClient {
 public:
  // allowedBaseUrl: a URL whose origin is the only one requests may go to. Throws Error when it
  // is not an absolute http or https URL.
  explicit HttpClient(const std::string& allowedBaseUrl, HttpClientOptions options = {});
  // The same, out of process: requests run in the helper executable, which ends once none has
  // run for `linger` and starts again with the next.
  HttpClient(const std::string& allowedBaseUrl, std::string helperExecutable,
             std::chrono::milliseconds linger = kHttpHelperLinger, HttpClientOptions options = {});
  ~HttpClient();
  HttpClient(const HttpClient&) = delete;
  HttpClient& operator=(const HttpClient&) = delete;

  // Fails with Error for a refused URL or a transport failure (the text names the origin and what
  // went wrong), with AbortError when cancelled. Any HTTP status is a result, not a failure.
  asio::awaitable<HttpResponse> request(HttpRequest request, CancelToken cancel = {});

  // The same with a completion, called exactly once: on the HTTP thread, or at once on the
  // caller's thread when the request is refused before it reaches that thread.
  void start(HttpRequest request, CancelToken cancel, Completion<HttpResponse> done);

  // Stops and joins the HTTP thread; idempotent. Later requests fail as cancelled.
  void shutdown();

 private:
  struct Shared;
  std::string allowedOrigin_;
  std::shared_ptr<Shared> shared_;      // in process
  std::shared_ptr<HttpHelper> helper_;  // out of process
};

}  // namespace korvella
