/*
 * Builds canned chat-service replies and serves them over a local HTTP server. A test thread
 * queues replies; a server worker runs handle(), which records the request, takes the front reply,
 * applies its delay and head hold, and hands it to deliver(), which sets a plain body or a
 * provider that the server calls once the handler has returned. The script, the recorded requests,
 * the hold and release counters and the stop flag share one mutex, and one condition variable
 * announces requests, holds, releases and shutdown. Its waiters therefore each re-check a
 * condition of their own.
 */
#include "tests/core/support/fake_model_service.hpp"

#include <httplib.h>

#include <atomic>
#include <cctype>
#include <csignal>
#include <stdexcept>

namespace korvella::test {
namespace {

// Headers the server library adds to each request for its own use; the client never sent them.
bool addedByServer(const std::string& name) {
  return name == "REMOTE_ADDR" || name == "REMOTE_PORT" || name == "LOCAL_ADDR" || name == "LOCAL_PORT";
}

bool equalsIgnoringCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    // The casts matter because tolower is undefined for a negative value, which a plain char above
    // 127 can be.
    if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i]))) {
      return false;
    }
  }
  return true;
}

Json chatAnswer(Json message, const char* finishReason) {
  // Shared by all services in the process and atomic, so answers built on different threads still
  // get distinct ids: gen-fake-1, gen-fake-2 and so on.
  static std::atomic<int> counter = 0;
  return Json{{"id", "gen-fake-" + std::to_string(++counter)},
              {"provider", "Fake"},
              {"model", "fake/model"},
              {"object", "chat.completion"},
              {"created", 1764926476},
              {"choices", Json::array({Json{{"index", 0},
                                            {"finish_reason", finishReason},
                                            {"native_finish_reason", finishReason},
                                            {"logprobs", nullptr},
                                            {"message", std::move(message)}}})}};
}

}  // namespace

FakeReply::FakeReply(int status, std::string body, std::string contentType)
    : status_(status), body_(std::move(body)), contentType_(std::move(contentType)) {}

FakeReply FakeReply::json(Json body, int status) {
  return FakeReply(status, body.dump(), "application/json");
}

FakeReply FakeReply::text(int status, std::string body, std::string contentType) {
  return FakeReply(status, std::move(body), std::move(contentType));
}

FakeReply FakeReply::answer(std::string content) {
  return json(chatAnswer(Json{{"role", "assistant"},
                              {"content", std::move(content)},
                              {"refusal", nullptr},
                              {"reasoning", nullptr}},
                         "stop"));
}

FakeReply FakeReply::answer(std::string content, int promptTokens, int completionTokens) {
  return answer(std::move(content)).withUsage(promptTokens, completionTokens);
}

FakeReply FakeReply::toolCalls(std::vector<FakeToolCall> calls, std::optional<std::string> content) {
  Json list = Json::array();
  for (std::size_t i = 0; i < calls.size(); ++i) {
    // The arguments go in as a JSON string, not as a nested object, so a test can also script text
    // that does not parse.
    list.push_back(Json{{"id", calls[i].id},
                        {"index", i},
                        {"type", "function"},
                        {"function", {{"name", calls[i].name}, {"arguments", calls[i].arguments}}}});
  }
  Json message = {
      {"role", "assistant"}, {"content", content ? Json(*content) : Json(nullptr)}, {"tool_calls", list}};
  return json(chatAnswer(std::move(message), "tool_calls"));
}

FakeReply FakeReply::error(int status, int code, std::string message) {
  return json(
      Json{{"error", {{"code", code}, {"message", std::move(message)}, {"metadata", Json::object()}}}},
      status);
}

FakeReply FakeReply::html(int status, std::string page) {
  return FakeReply(status, std::move(page), "text/html; charset=utf-8");
}

FakeReply FakeReply::models(Json entries) { return json(Json{{"data", std::move(entries)}}); }

FakeReply& FakeReply::withUsage(int promptTokens, int completionTokens) {
  // Reparses the body already stored, so this works only on a reply whose body is JSON; other text
  // makes the parse throw. A second call replaces the earlier usage. With 29 and 33 the total
  // becomes 62.
  auto body = Json::parse(body_);
  body["usage"] = {{"prompt_tokens", promptTokens},
                   {"completion_tokens", completionTokens},
                   {"total_tokens", promptTokens + completionTokens}};
  body_ = body.dump();
  return *this;
}

FakeReply& FakeReply::withHeader(std::string name, std::string value) {
  headers_.emplace_back(std::move(name), std::move(value));
  return *this;
}

FakeReply& FakeReply::withLeadingWhitespace(std::string blanks) {
  leadingWhitespace_ = std::move(blanks);
  return *this;
}

FakeReply& FakeReply::delayedBy(std::chrono::milliseconds delay) {
  delay_ = delay;
  return *this;
}

FakeReply& FakeReply::heldBeforeHead() {
  holdBeforeHead_ = true;
  return *this;
}

FakeReply& FakeReply::heldBeforeBody() {
  holdBeforeBody_ = true;
  return *this;
}

FakeReply& FakeReply::truncatedAfter(std::size_t bytes) {
  truncateAfter_ = bytes;
  return *this;
}

FakeReply& FakeReply::heldAfter(std::size_t bytes) {
  holdAfter_ = bytes;
  return *this;
}

std::optional<std::string> RecordedRequest::header(std::string_view name) const {
  for (const auto& [key, value] : headers) {
    if (equalsIgnoringCase(key, name)) return value;
  }
  return std::nullopt;
}

Json RecordedRequest::json() const { return Json::parse(body); }

FakeModelService::FakeModelService() : server_(std::make_unique<httplib::Server>()) {
  // A reply written after the client has gone must not end the test run.
  std::signal(SIGPIPE, SIG_IGN);
  // Held replies each keep a worker, and so may idle keep-alive connections.
  server_->new_task_queue = [] { return new httplib::ThreadPool(32); };
  // The head and the body go out in separate writes; without this each answer waits for the
  // client's delayed acknowledgement.
  server_->set_tcp_nodelay(true);
  auto handler = [this](const httplib::Request& request, httplib::Response& response) {
    handle(request, response);
  };
  server_->Get(".*", handler)
      .Post(".*", handler)
      .Put(".*", handler)
      .Delete(".*", handler)
      .Patch(".*", handler);
  // Binding happens here, before the thread starts, so the port is known by the time the
  // constructor returns. It also means the throw below leaves no running thread behind: destroying
  // a joinable std::thread would terminate the process.
  port_ = server_->bind_to_any_port("127.0.0.1");
  if (port_ <= 0) throw std::runtime_error("fake model service: cannot listen on 127.0.0.1");
  thread_ = std::thread([this] { server_->listen_after_bind(); });
  // stop() does nothing to a server that has not begun listening, so wait for that.
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  while (!server_->is_running() && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
}

FakeModelService::~FakeModelService() {
  {
    // Set under the mutex so that a worker which has just found the flag false, but is not yet
    // asleep, cannot miss the notification. Waking the workers must come before stop() and join(),
    // since the listening thread ends only after its workers do, and a held one would block it.
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  changed_.notify_all();
  server_->stop();
  thread_.join();
}

std::string FakeModelService::baseUrl() const { return "http://127.0.0.1:" + std::to_string(port_); }

FakeModelService& FakeModelService::enqueue(FakeReply reply) {
  std::lock_guard lock(mutex_);
  script_.push_back(std::move(reply));
  return *this;
}

std::vector<RecordedRequest> FakeModelService::requests() const {
  std::lock_guard lock(mutex_);
  // Returns a copy, so the caller can read it without the lock while workers go on recording.
  return requests_;
}

std::size_t FakeModelService::requestCount() const {
  std::lock_guard lock(mutex_);
  return requests_.size();
}

bool FakeModelService::waitForRequests(std::size_t count, std::chrono::milliseconds timeout) const {
  std::unique_lock lock(mutex_);
  // The count covers all requests since the service started, not those since this call, so
  // requests that came earlier satisfy it at once.
  return changed_.wait_for(lock, timeout, [&] { return requests_.size() >= count; });
}

void FakeModelService::release() {
  {
    std::lock_guard lock(mutex_);
    // A counter rather than a flag: it frees the replies waiting now and leaves nothing behind for
    // later ones. A release made before a reply reaches its hold is lost on it, so call
    // waitForHolds() first.
    ++releases_;
  }
  changed_.notify_all();
}

bool FakeModelService::waitForHolds(std::size_t total, std::chrono::milliseconds timeout) const {
  std::unique_lock lock(mutex_);
  return changed_.wait_for(lock, timeout, [&] { return holds_ >= total; });
}

void FakeModelService::handle(const httplib::Request& request, httplib::Response& response) {
  RecordedRequest recorded{request.method, request.path, {}, request.body};
  for (const auto& [name, value] : request.headers) {
    if (!addedByServer(name)) recorded.headers.emplace_back(name, value);
  }
  {
    // Recorded before the reply is taken, so waitForRequests() sees a request whose answer is
    // still delayed or held.
    std::lock_guard lock(mutex_);
    requests_.push_back(std::move(recorded));
  }
  changed_.notify_all();
  FakeReply reply = nextReply();
  if (reply.delay_.count() > 0) pause(reply.delay_);
  if (reply.holdBeforeHead_) hold();
  deliver(reply, response);
}

void FakeModelService::deliver(const FakeReply& reply, httplib::Response& response) {
  response.status = reply.status_;
  for (const auto& [name, value] : reply.headers_) response.set_header(name, value);
  // This mode takes over the whole delivery: a hold before the body or a truncation set on the
  // same reply has no effect.
  if (reply.holdAfter_) {
    deliverHeldAfter(reply, response);
    return;
  }
  bool plain = reply.leadingWhitespace_.empty() && !reply.holdBeforeBody_ && !reply.truncateAfter_;
  if (plain) {
    response.set_content(reply.body_, reply.contentType_);
    return;
  }
  std::string content = reply.leadingWhitespace_ + reply.body_;
  // The limit counts the leading white space too. With 2 blanks, a 10-byte body and a limit of 5,
  // content is 12 bytes, sent is 5 and blanks is 2, so 2 bytes go out, then 3, and the connection
  // drops. A limit of 12 or more gives a complete answer.
  std::size_t sent = reply.truncateAfter_ ? std::min(*reply.truncateAfter_, content.size()) : content.size();
  std::size_t blanks = std::min(reply.leadingWhitespace_.size(), sent);
  bool holdBody = reply.holdBeforeBody_;
  response.set_content_provider(
      content.size(), reply.contentType_,
      [this, content, sent, blanks, holdBody](std::size_t offset, std::size_t, httplib::DataSink& sink) {
        // The first call writes all there is to send, so a call at a later offset has nothing to
        // add.
        if (offset != 0) return false;
        if (blanks > 0 && !sink.write(content.data(), blanks)) return false;
        if (holdBody) hold();
        if (sent > blanks && !sink.write(content.data() + blanks, sent - blanks)) return false;
        // Returning false drops the connection, which is how a truncated answer ends.
        return sent == content.size();
      });
}

void FakeModelService::deliverHeldAfter(const FakeReply& reply, httplib::Response& response) {
  std::string content = reply.leadingWhitespace_ + reply.body_;
  std::size_t first = std::min(*reply.holdAfter_, content.size());
  // Shared state, because the provider is called until it signals the end, and a lambda that is
  // not mutable cannot change a flag captured by value.
  auto sent = std::make_shared<bool>(false);
  response.set_chunked_content_provider(
      reply.contentType_, [this, content, first, sent](std::size_t, httplib::DataSink& sink) {
        if (*sent) return false;
        *sent = true;
        // Pieces of a few hundred kilobytes, as a network delivers them.
        constexpr std::size_t kPiece = 256 * 1024;
        // For first = 614400 this writes 262144, 262144 and 90112 bytes; for 0 it writes nothing
        // and the hold comes right after the head.
        for (std::size_t at = 0; at < first; at += kPiece) {
          if (!sink.write(content.data() + at, std::min(kPiece, first - at))) return false;
        }
        // When the limit covers the whole content there is no hold, and waitForHolds() does not
        // count this reply.
        if (first < content.size()) {
          hold();
          if (!sink.write(content.data() + first, content.size() - first)) return false;
        }
        sink.done();
        return true;
      });
}

FakeReply FakeModelService::nextReply() {
  std::lock_guard lock(mutex_);
  if (script_.empty()) return FakeReply::error(500, 500, "No scripted answer");
  FakeReply reply = std::move(script_.front());
  script_.pop_front();
  return reply;
}

void FakeModelService::hold() {
  std::unique_lock lock(mutex_);
  // Remembers the release count on entry: a reply that enters at 3 goes on once release() makes it
  // 4. Comparing with the ticket also keeps it waiting through notifications meant for others.
  // Counting the hold under the same lock means that a test which has seen it can release it
  // without a race. After shutdown has begun the wait returns at once.
  auto ticket = releases_;
  ++holds_;
  changed_.notify_all();
  changed_.wait(lock, [&] { return stopping_ || releases_ != ticket; });
}

void FakeModelService::pause(std::chrono::milliseconds delay) {
  std::unique_lock lock(mutex_);
  // Waits on the condition variable instead of sleeping so that the destructor can cut a long
  // delay short; release() does not.
  changed_.wait_for(lock, delay, [&] { return stopping_; });
}

}  // namespace korvella::test
