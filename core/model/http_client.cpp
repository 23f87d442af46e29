/*
 * Runs HTTP requests on one thread that drives a curl multi handle, or hands them to an HttpHelper
 * when the client was made with one. In process, start checks the origin and headers on the
 * caller's thread, wraps the request in an HttpTransfer and queues it in Shared; the HTTP thread
 * moves it to active_, and finishes or fails it there. Callers reach that thread through the two
 * queues and the stopping flag, each change followed by a wakeup. The loop ends when stopping is
 * seen, and what is left then fails as cancelled.
 */
#include "core/model/http_client.hpp"

#include "core/context/core_context.hpp"
#include "core/model/curl_library.hpp"
#include "core/model/http_helper.hpp"
#include "core/model/http_transfer.hpp"
#include "core/model/url_origin.hpp"
#include "core/util/error.hpp"

#include <signal.h>

#include <algorithm>
#include <atomic>
#include <deque>
#include <map>
#include <mutex>
#include <thread>

namespace korvella {
namespace {

// A header line is sent as it is: a line break in a value (a service key pasted with its line
// end, say) would end the head early and turn the rest into something else. Such a request is
// refused before anything goes out; the value itself is never shown, it may be a secret.
std::optional<std::string> headerRefusal(const HttpHeaders& headers) {
  // These separators may not appear in an HTTP token, so "X-Key" passes while "X Key" and "X-Key:"
  // are refused.
  static constexpr std::string_view kSeparators = "()<>@,;:\\\"/[]?={} \t";
  for (const auto& [name, value] : headers) {
    bool nameIsToken = !name.empty() && std::all_of(name.begin(), name.end(), [](char c) {
      auto byte = static_cast<unsigned char>(c);
      return byte > 0x20 && byte < 0x7F && kSeparators.find(c) == std::string_view::npos;
    });
    if (!nameIsToken) return "Request refused: \"" + name + "\" is not a valid header name";
    // The explicit length 3 keeps the NUL in the search set; without it the view would end before
    // that character.
    if (value.find_first_of(std::string_view("\r\n\0", 3)) != std::string::npos)
      return "Request refused: the value of header \"" + name + "\" holds a line break or a NUL character";
  }
  return std::nullopt;
}

// Folds ASCII letters only, whatever the locale: 'A' (65) plus 32 is 'a' (97), so "Content-Type"
// equals "content-type". Other bytes must match exactly.
bool equalsIgnoringCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    auto lowerA = a[i] >= 'A' && a[i] <= 'Z' ? a[i] + 32 : a[i];
    auto lowerB = b[i] >= 'A' && b[i] <= 'Z' ? b[i] + 32 : b[i];
    if (lowerA != lowerB) return false;
  }
  return true;
}

std::exception_ptr cancelled(const char* text) { return std::make_exception_ptr(AbortError(text)); }

}  // namespace

// Picks the largest unit that divides the limit evenly, so the number shown is exact: 16777216
// gives "16 MiB", 524288 gives "512 KiB" and 1536 gives "1536 bytes".
std::string answerTooLargeText(std::size_t maxBodyBytes) {
  constexpr std::size_t kKiB = 1024;
  constexpr std::size_t kMiB = 1024 * kKiB;
  std::string size = maxBodyBytes % kMiB == 0   ? std::to_string(maxBodyBytes / kMiB) + " MiB"
                     : maxBodyBytes % kKiB == 0 ? std::to_string(maxBodyBytes / kKiB) + " KiB"
                                                : std::to_string(maxBodyBytes) + " bytes";
  return "The model service's answer is larger than " + size +
         ", the most Korvella accepts; nothing of it was kept.";
}

std::optional<std::string> HttpResponse::header(std::string_view name) const {
  for (const auto& [key, value] : headers) {
    if (equalsIgnoringCase(key, name)) return value;
  }
  return std::nullopt;
}

// What the callers' threads and the HTTP thread share: the queues, under the mutex, and the multi
// handle, which only the HTTP thread drives (curl_multi_wakeup is the one call safe from others).
struct HttpClient::Shared {
  // Gets the library first, so a failed load throws before a multi handle or thread exists.
  explicit Shared(HttpClientOptions options) : options(options), curl(curlLibrary()) {
    multi = curl.multi_init();
    if (!multi) throw Error("The HTTP client could not start");
  }
  ~Shared() { curl.multi_cleanup(multi); }

  void enqueue(std::unique_ptr<HttpTransfer> transfer);
  void requestCancel(std::uint64_t id);
  void requestStop();
  void run();

  const HttpClientOptions options;
  const CurlLibrary& curl;
  CURLM* multi = nullptr;
  std::atomic<std::uint64_t> nextId{1};
  std::thread thread;

  std::mutex mutex;
  bool stopping = false;
  std::deque<std::unique_ptr<HttpTransfer>> added;
  std::vector<std::uint64_t> cancels;

 private:
  bool takeQueued();
  void addTransfer(std::unique_ptr<HttpTransfer> transfer);
  void cancelTransfer(std::uint64_t id);
  void collectFinished();
  void failAll();

  // Transfers whose easy handles are in the multi handle, by id. Used on the HTTP thread without
  // the mutex, as are the two members below.
  std::map<std::uint64_t, std::unique_ptr<HttpTransfer>> active_;
  std::deque<std::unique_ptr<HttpTransfer>> takenAdds_;
  std::vector<std::uint64_t> takenCancels_;
};

void HttpClient::Shared::enqueue(std::unique_ptr<HttpTransfer> transfer) {
  {
    std::lock_guard lock(mutex);
    // Read under the lock that requestStop sets it under, so no transfer can join the queue after
    // the thread has seen the stop.
    if (!stopping) {
      added.push_back(std::move(transfer));
    }
  }
  curl.multi_wakeup(multi);
  // A transfer refused here fails as cancelled when it is destroyed, outside the lock.
}

void HttpClient::Shared::requestCancel(std::uint64_t id) {
  {
    // The id may belong to a transfer that has already finished; cancelTransfer ignores ids it
    // does not find.
    std::lock_guard lock(mutex);
    cancels.push_back(id);
  }
  curl.multi_wakeup(multi);
}

void HttpClient::Shared::requestStop() {
  {
    std::lock_guard lock(mutex);
    stopping = true;
  }
  curl.multi_wakeup(multi);
}

void HttpClient::Shared::run() {
  // A write to a connection the peer has closed must give an error, not kill the process.
  sigset_t pipe;
  sigemptyset(&pipe);
  sigaddset(&pipe, SIGPIPE);
  // The mask applies to this thread alone, so it has to be set here and not by the thread that
  // makes the client.
  pthread_sigmask(SIG_BLOCK, &pipe, nullptr);

  while (takeQueued()) {
    int running = 0;
    curl.multi_perform(multi, &running);
    collectFinished();
    // Sleeps until there is socket activity, a wakeup or one second has passed. A wakeup sent
    // before the poll begins is remembered by curl and ends it at once, so work queued since
    // takeQueued does not wait.
    curl.multi_poll(multi, nullptr, 0, 1000, nullptr);
  }
  failAll();
}

// Moves the queued work in; false once the client stops. Additions come before cancellations, so
// a cancellation queued right behind its request finds it.
bool HttpClient::Shared::takeQueued() {
  bool stop = false;
  {
    std::lock_guard lock(mutex);
    // Swapping keeps the lock short: curl calls and completions then run without it, and a
    // completion may start another request.
    takenAdds_.swap(added);
    takenCancels_.swap(cancels);
    stop = stopping;
  }
  for (auto& transfer : takenAdds_) {
    // On a stop the remaining additions are not started; the clear below destroys them, which
    // fails them as cancelled.
    if (stop) break;
    addTransfer(std::move(transfer));
  }
  takenAdds_.clear();
  for (auto id : takenCancels_) cancelTransfer(id);
  takenCancels_.clear();
  return !stop;
}

void HttpClient::Shared::addTransfer(std::unique_ptr<HttpTransfer> transfer) {
  // Catches a token cancelled before its transfer became active, including when the cancel request
  // was taken earlier and found no such id.
  if (transfer->cancelToken().cancelled()) {
    transfer->fail(cancelled("Request cancelled"));
    return;
  }
  try {
    CURL* easy = transfer->prepare(options);
    if (curl.multi_add_handle(multi, easy) != CURLM_OK) throw Error("Request could not be started");
  } catch (...) {
    // Whatever prepare or curl reports goes to the request's completion; let through, it would end
    // the HTTP thread and every other request with it.
    transfer->fail(std::current_exception());
    return;
  }
  auto id = transfer->id();
  active_.emplace(id, std::move(transfer));
}

void HttpClient::Shared::cancelTransfer(std::uint64_t id) {
  auto it = active_.find(id);
  if (it == active_.end()) return;
  // Takes ownership out of the map first, so the transfer stays alive until its handle has left
  // the multi handle and its completion has run.
  auto transfer = std::move(it->second);
  active_.erase(it);
  curl.multi_remove_handle(multi, transfer->easy());
  transfer->fail(cancelled(transfer->headReceived() ? "Request cancelled" : "Request canceled"));
}

void HttpClient::Shared::collectFinished() {
  int left = 0;
  while (CURLMsg* message = curl.multi_info_read(multi, &left)) {
    if (message->msg != CURLMSG_DONE) continue;
    HttpTransfer* raw = nullptr;
    // The private pointer leads from curl's handle back to the HttpTransfer, whose id finds the
    // owning entry.
    curl.easy_getinfo(message->easy_handle, CURLINFO_PRIVATE, &raw);
    // Copied now because curl_multi_remove_handle invalidates the message.
    CURLcode result = message->data.result;
    auto it = active_.find(raw->id());
    if (it == active_.end()) continue;
    auto transfer = std::move(it->second);
    active_.erase(it);
    curl.multi_remove_handle(multi, transfer->easy());
    transfer->finish(result);
  }
}

void HttpClient::Shared::failAll() {
  for (auto& [id, transfer] : active_) {
    // An easy handle must leave the multi handle before the transfer owning it is destroyed by the
    // clear below.
    curl.multi_remove_handle(multi, transfer->easy());
    transfer->fail(cancelled("Request cancelled"));
  }
  active_.clear();
  std::deque<std::unique_ptr<HttpTransfer>> late;
  {
    std::lock_guard lock(mutex);
    late.swap(added);
  }
  for (auto& transfer : late) transfer->fail(cancelled("Request cancelled"));
}

HttpClient::HttpClient(const std::string& allowedBaseUrl, HttpClientOptions options) {
  // Checked before Shared is made, so an invalid address neither loads libcurl nor starts a
  // thread.
  auto origin = urlOrigin(allowedBaseUrl);
  if (!origin) throw Error("Invalid model service address: " + allowedBaseUrl);
  allowedOrigin_ = *origin;
  shared_ = std::make_shared<Shared>(options);
  // A raw pointer, since a shared one held by the thread would keep Shared alive from within;
  // shutdown joins the thread before the client lets go of it.
  shared_->thread = std::thread([shared = shared_.get()] { shared->run(); });
}

HttpClient::HttpClient(const std::string& allowedBaseUrl, std::string helperExecutable,
                       std::chrono::milliseconds linger, HttpClientOptions options)
    : helper_(std::make_shared<HttpHelper>(std::move(helperExecutable), allowedBaseUrl, options, linger)) {}

HttpClient::~HttpClient() { shutdown(); }

void HttpClient::shutdown() {
  // helper_ is set only by the constructor that takes an executable, and shared_ is null then, so
  // this test must precede every use of shared_.
  if (helper_) return helper_->shutdown();
  shared_->requestStop();
  if (shared_->thread.joinable()) shared_->thread.join();
}

void HttpClient::start(HttpRequest request, CancelToken cancel, Completion<HttpResponse> done) {
  if (cancel.cancelled()) return done(cancelled("Request cancelled"), HttpResponse{});
  if (helper_) return helper_->start(std::move(request), std::move(cancel), std::move(done));
  auto origin = urlOrigin(request.url);
  // Compares whole origins, not text prefixes, so an address that merely begins like the allowed
  // one does not match.
  if (!origin || *origin != allowedOrigin_) {
    auto shown = origin ? *origin : std::string("an address that is not an http or https URL");
    return done(
        std::make_exception_ptr(Error("Request refused: " + shown + " is not the model service's address")),
        HttpResponse{});
  }
  if (auto refusal = headerRefusal(request.headers)) {
    return done(std::make_exception_ptr(Error(*refusal)), HttpResponse{});
  }
  auto id = shared_->nextId++;
  auto transfer = std::make_unique<HttpTransfer>(id, std::move(request), *origin, cancel, std::move(done));
  // The token may outlive the client, so its callback holds a weak reference and does nothing once
  // Shared is gone.
  std::weak_ptr<Shared> weak = shared_;
  // Subscribed before queueing, while the transfer is still owned here. A cancellation in between
  // sets the token's flag first, so addTransfer still sees it.
  transfer->keepSubscription(cancel.onCancel([weak, id] {
    if (auto shared = weak.lock()) shared->requestCancel(id);
  }));
  shared_->enqueue(std::move(transfer));
}

// The parameters are taken by value and live in the coroutine's frame, so the references held by
// begin stay valid while it is suspended. begin moves them out and may therefore run only once.
asio::awaitable<HttpResponse> HttpClient::request(HttpRequest request, CancelToken cancel) {
  // Named, not a temporary in the co_await: see async.hpp.
  std::function<void(Completion<HttpResponse>)> begin = [&](Completion<HttpResponse> done) {
    start(std::move(request), std::move(cancel), std::move(done));
  };
  co_return co_await awaitCompletion<HttpResponse>(std::move(begin));
}

// An empty httpHelper in the configuration keeps requests in this process; a path sends them to
// that helper with the default linger.
HttpClient& CoreContext::http() {
  return http_.getOrMake([this] {
    if (config.httpHelper.empty()) return std::make_unique<HttpClient>(config.modelServiceBaseUrl);
    return std::make_unique<HttpClient>(config.modelServiceBaseUrl, config.httpHelper.string());
  });
}

}  // namespace korvella
