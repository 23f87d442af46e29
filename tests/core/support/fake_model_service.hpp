#pragma once
// A fake OpenRouter for tests: an HTTP server on 127.0.0.1 (an ephemeral port) that answers from
// a script and records every request it receives.
//
//   FakeModelService service;
//   service.enqueue(FakeReply::toolCalls({{"call_a1", "get_weather", R"({"city":"Paris"})"}}))
//          .enqueue(FakeReply::answer("Sunny", 29, 33));
//   ... point the client at service.baseUrl() and send ...
//   EXPECT_EQ(service.requests()[1].json()["messages"].size(), 4);
//
// Every request, whatever its method and path, takes the next scripted reply (requests made at the
// same time take them in the order they arrive); with the script used up it gets
// 500 {"error": {"code": 500, "message": "No scripted answer"}}. Replies can be
// slowed down or held until the test calls release(), which is how abort tests keep a request in
// flight; the destructor releases every held reply, so a test never hangs on one.
//
// Threads: the server answers on its own threads; every member may be called from any thread.

#include "core/util/json.hpp"

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

namespace httplib {
class Server;
struct Request;
struct Response;
}  // namespace httplib

namespace korvella::test {

struct FakeToolCall {
  std::string id;         // "call_a1"
  std::string name;       // the function's name
  std::string arguments;  // a JSON text, as the service sends it
};

// One scripted answer: what it says (the factories) and how it is delivered (the modifiers,
// which can be chained).
class FakeReply {
 public:
  // Any status with a JSON body.
  static FakeReply json(Json body, int status = 200);
  // Any status with a body of any type ("denied" as text/plain, an HTML page, ...).
  static FakeReply text(int status, std::string body, std::string contentType = "text/plain");
  // A final chat answer whose message content is `content`; with usage when both counts are given.
  static FakeReply answer(std::string content);
  static FakeReply answer(std::string content, int promptTokens, int completionTokens);
  // A chat answer that asks for the given tool calls; content null unless given.
  static FakeReply toolCalls(std::vector<FakeToolCall> calls,
                             std::optional<std::string> content = std::nullopt);
  // The service's error object {"error": {"code", "message"}} with that status; 200 gives the
  // error that comes after the answer has begun.
  static FakeReply error(int status, int code, std::string message);
  static FakeReply html(int status,
                        std::string page = "<!DOCTYPE html><html><body><h1>Bad gateway</h1></body></html>");
  // The model list {"data": entries}.
  static FakeReply models(Json entries);

  // Adds "usage" to a JSON answer.
  FakeReply& withUsage(int promptTokens, int completionTokens);
  FakeReply& withHeader(std::string name, std::string value);
  // Sends these blanks as the body's start, before the rest, as the service does while a model
  // works.
  FakeReply& withLeadingWhitespace(std::string blanks);
  // Waits this long before sending the head.
  FakeReply& delayedBy(std::chrono::milliseconds delay);
  // Waits for release() before sending the head: the client waits for the answer's head.
  FakeReply& heldBeforeHead();
  // Sends the head and the leading white space, then waits for release() before the rest: the
  // client is reading the body.
  FakeReply& heldBeforeBody();
  // Announces the whole body's length but sends only its first `bytes` bytes, then closes.
  FakeReply& truncatedAfter(std::size_t bytes);
  // Sends the body in chunks without announcing its length: the first `bytes` bytes, then, when
  // more follows, waits for release() before the rest. The client learns the body's size only
  // as it comes.
  FakeReply& heldAfter(std::size_t bytes);

  int status() const { return status_; }
  const std::string& body() const { return body_; }

 private:
  friend class FakeModelService;
  FakeReply(int status, std::string body, std::string contentType);

  int status_ = 200;
  std::string body_;
  std::string contentType_;
  std::vector<std::pair<std::string, std::string>> headers_;
  std::string leadingWhitespace_;
  std::chrono::milliseconds delay_{0};
  bool holdBeforeHead_ = false;
  bool holdBeforeBody_ = false;
  std::optional<std::size_t> truncateAfter_;
  std::optional<std::size_t> holdAfter_;
};

// A request as the service received it.
struct RecordedRequest {
  std::string method;
  std::string path;
  std::vector<std::pair<std::string, std::string>> headers;  // sorted by name
  std::string body;

  // The first header of that name (any case), or nullopt.
  std::optional<std::string> header(std::string_view name) const;
  // The body parsed with member order kept; throws when it is not JSON.
  Json json() const;
};

class FakeModelService {
 public:
  FakeModelService();
  ~FakeModelService();
  FakeModelService(const FakeModelService&) = delete;
  FakeModelService& operator=(const FakeModelService&) = delete;

  // "http://127.0.0.1:<port>", the value for the model service's base URL.
  std::string baseUrl() const;
  int port() const { return port_; }

  // Appends a reply to the script.
  FakeModelService& enqueue(FakeReply reply);

  std::vector<RecordedRequest> requests() const;
  std::size_t requestCount() const;
  // Waits until at least `count` requests have arrived; false when the time ran out first.
  bool waitForRequests(std::size_t count, std::chrono::milliseconds timeout = std::chrono::seconds(5)) const;

  // Lets every reply held at this moment go on; later holds wait for the next release().
  void release();
  // Waits until `total` replies in all, since the service started, have reached their hold (a
  // reply that is held counts once it waits); false when the time ran out first.
  bool waitForHolds(std::size_t total, std::chrono::milliseconds timeout = std::chrono::seconds(5)) const;

 private:
  void handle(const httplib::Request& request, httplib::Response& response);
  void deliver(const FakeReply& reply, httplib::Response& response);
  void deliverHeldAfter(const FakeReply& reply, httplib::Response& response);
  FakeReply nextReply();
  void hold();
  void pause(std::chrono::milliseconds delay);

  std::unique_ptr<httplib::Server> server_;
  std::thread thread_;
  int port_ = 0;

  mutable std::mutex mutex_;
  mutable std::condition_variable changed_;
  std::deque<FakeReply> script_;
  std::vector<RecordedRequest> requests_;
  std::size_t holds_ = 0;
  std::size_t releases_ = 0;
  bool stopping_ = false;
};

}  // namespace korvella::test
