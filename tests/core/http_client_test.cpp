#include "core/model/http_client.hpp"

#include "core/model/url_origin.hpp"
#include "tests/core/support/fake_model_service.hpp"
#include "tests/core/support/run_awaitable.hpp"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <future>
#include <mutex>
#include <thread>
#include <vector>

namespace korvella {
namespace {

using test::failureOf;
using test::FakeModelService;
using test::FakeReply;
using test::runAwaitable;
using namespace std::chrono_literals;

// A port on 127.0.0.1 where nothing listens: the port of a fake service that has been stopped.
int closedPort() {
  FakeModelService gone;
  return gone.port();
}

HttpRequest get(const std::string& url) {
  HttpRequest request;
  request.url = url;
  return request;
}

// A service on 127.0.0.1 that keeps connections alive for GET and, for the first POST it gets,
// reads the whole request and then closes the connection without a word; a later POST (a client
// sending it again) is answered 200. Counts the POSTs it has read.
class ClosesAfterReadingServer {
 public:
  ClosesAfterReadingServer() {
    listener_ = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address);
    listen(listener_, 8);
    socklen_t length = sizeof address;
    getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length);
    port_ = ntohs(address.sin_port);
    acceptor_ = std::thread([this] { acceptLoop(); });
  }
  ~ClosesAfterReadingServer() {
    shutdown(listener_, SHUT_RDWR);
    close(listener_);
    acceptor_.join();
    for (auto& connection : connections_) connection.join();
  }

  std::string baseUrl() const { return "http://127.0.0.1:" + std::to_string(port_); }
  int posts() const { return posts_; }
  int connections() const { return accepted_; }

 private:
  void acceptLoop() {
    while (true) {
      int client = accept(listener_, nullptr, nullptr);
      if (client < 0) return;
      ++accepted_;
      connections_.emplace_back([this, client] { serve(client); });
    }
  }

  // Reads one request (head and Content-Length body); empty when the peer has gone.
  static std::string readRequest(int client, std::string& buffer) {
    while (true) {
      auto end = buffer.find("\r\n\r\n");
      if (end != std::string::npos) {
        std::size_t bodyLength = 0;
        auto at = buffer.find("Content-Length: ");
        if (at != std::string::npos && at < end) bodyLength = std::stoul(buffer.substr(at + 16));
        if (buffer.size() >= end + 4 + bodyLength) {
          std::string request = buffer.substr(0, end + 4 + bodyLength);
          buffer.erase(0, request.size());
          return request;
        }
      }
      char chunk[4096];
      auto got = recv(client, chunk, sizeof chunk, 0);
      if (got <= 0) return "";
      buffer.append(chunk, static_cast<std::size_t>(got));
    }
  }

  void serve(int client) {
    std::string buffer;
    while (true) {
      std::string request = readRequest(client, buffer);
      if (request.empty()) break;
      std::string answer = "HTTP/1.1 200 OK\r\nContent-Type: text/plain\r\nContent-Length: 2\r\n\r\nok";
      if (request.rfind("POST", 0) == 0 && posts_++ == 0) break;  // read, then gone
      send(client, answer.data(), answer.size(), MSG_NOSIGNAL);
    }
    close(client);
  }

  int listener_ = -1;
  int port_ = 0;
  std::thread acceptor_;
  std::vector<std::thread> connections_;
  std::atomic<int> posts_{0};
  std::atomic<int> accepted_{0};
};

class HttpClientTest : public ::testing::Test {
 protected:
  asio::io_context loop;  // first: it must outlive the client that posts to it
  FakeModelService service;
  HttpClient http{service.baseUrl() + "/"};
};

TEST(UrlOrigin, ComparesSchemeHostAndPortOnly) {
  struct Case {
    const char* url;
    const char* origin;  // nullptr: not an http(s) URL
  };
  const Case cases[] = {
      {"https://openrouter.ai", "https://openrouter.ai"},
      {"HTTPS://OpenRouter.AI:443/api/v1/models?x=1", "https://openrouter.ai"},
      {"http://127.0.0.1:8080/", "http://127.0.0.1:8080"},
      {"http://127.0.0.1:80/a", "http://127.0.0.1"},
      {"https://openrouter.ai:8443", "https://openrouter.ai:8443"},
      {"https://user:pw@openrouter.ai/", "https://openrouter.ai"},
      {"file:///etc/passwd", nullptr},
      {"ftp://openrouter.ai/", nullptr},
      {"openrouter.ai/api", nullptr},
      {"", nullptr},
  };
  for (const auto& c : cases) {
    auto origin = urlOrigin(c.url);
    if (c.origin) {
      EXPECT_EQ(origin, std::optional<std::string>(c.origin)) << c.url;
    } else {
      EXPECT_FALSE(origin) << c.url;
    }
  }
  EXPECT_EQ(joinUrl("http://h:1//", "/api/v1/models"), "http://h:1/api/v1/models");
}

TEST_F(HttpClientTest, SendsTheRequestAsGivenAndGivesTheAnswer) {
  service.enqueue(FakeReply::text(201, "made", "text/plain").withHeader("X-Answer", "yes"));
  HttpRequest request;
  request.method = "POST";
  request.url = service.baseUrl() + "/things";
  request.headers = {{"Content-Type", "application/json"}, {"X-Custom", "a b"}};
  request.body = R"({"a":1})";
  auto response = runAwaitable(loop, http.request(request));

  EXPECT_EQ(response.status, 201);
  EXPECT_EQ(response.body, "made");
  EXPECT_EQ(response.header("x-answer"), "yes");
  ASSERT_EQ(service.requestCount(), 1u);
  auto received = service.requests()[0];
  EXPECT_EQ(received.method, "POST");
  EXPECT_EQ(received.path, "/things");
  EXPECT_EQ(received.body, R"({"a":1})");
  EXPECT_EQ(received.header("Content-Type"), "application/json");
  EXPECT_EQ(received.header("X-Custom"), "a b");
  EXPECT_FALSE(received.header("Expect"));
}

TEST_F(HttpClientTest, GivesErrorStatusesAndRedirectsAsAnswersWithoutFollowing) {
  auto elsewhere = "http://127.0.0.1:" + std::to_string(closedPort()) + "/";
  service.enqueue(FakeReply::text(302, "").withHeader("Location", elsewhere));
  service.enqueue(FakeReply::text(503, "busy"));
  EXPECT_EQ(runAwaitable(loop, http.request(get(service.baseUrl() + "/a"))).status, 302);
  auto busy = runAwaitable(loop, http.request(get(service.baseUrl() + "/b")));
  EXPECT_EQ(busy.status, 503);
  EXPECT_EQ(busy.body, "busy");
  EXPECT_EQ(service.requestCount(), 2u);
}

TEST_F(HttpClientTest, RefusesEveryOtherOriginBeforeSending) {
  const std::string others[] = {
      "http://127.0.0.1:" + std::to_string(service.port() + 1) + "/api/v1/models",
      "http://localhost:" + std::to_string(service.port()) + "/",
      "https://127.0.0.1:" + std::to_string(service.port()) + "/",
      "file:///etc/passwd",
      "not a url",
  };
  for (const auto& url : others) {
    auto failure = failureOf(loop, http.request(get(url)));
    EXPECT_TRUE(failure.failed && !failure.aborted) << url;
    EXPECT_NE(failure.text.find("Request refused: "), std::string::npos) << failure.text;
  }
  EXPECT_EQ(service.requestCount(), 0u);
}

TEST_F(HttpClientTest, ReportsTransportFailuresWithTheOrigin) {
  auto port = std::to_string(closedPort());
  HttpClient unreachable("http://127.0.0.1:" + port);
  auto failure = failureOf(loop, unreachable.request(get("http://127.0.0.1:" + port + "/api/v1/models")));
  EXPECT_FALSE(failure.aborted);
  EXPECT_EQ(failure.text.rfind("Request to http://127.0.0.1:" + port + " failed: ", 0), 0u) << failure.text;

  service.enqueue(FakeReply::text(200, "0123456789").truncatedAfter(4));
  failure = failureOf(loop, http.request(get(service.baseUrl() + "/")));
  EXPECT_FALSE(failure.aborted);
  EXPECT_EQ(failure.text.rfind("Request to " + service.baseUrl() + " failed: ", 0), 0u) << failure.text;

  // TLS spoken to a server that answers in plain HTTP.
  auto tlsBase = "https://127.0.0.1:" + std::to_string(service.port());
  HttpClient tls(tlsBase);
  failure = failureOf(loop, tls.request(get(tlsBase + "/")));
  EXPECT_FALSE(failure.aborted);
  EXPECT_EQ(failure.text.rfind("Request to " + tlsBase + " failed: SSL connect error", 0), 0u)
      << failure.text;
}

TEST_F(HttpClientTest, CancellationBeforeTheCallSendsNothing) {
  CancelToken cancel;
  cancel.cancel();
  auto failure = failureOf(loop, http.request(get(service.baseUrl() + "/"), cancel));
  EXPECT_TRUE(failure.aborted);
  EXPECT_EQ(failure.text, "Request cancelled");
  EXPECT_EQ(service.requestCount(), 0u);
}

// The texts differ on purpose: a request whose answer has not begun is dropped as "canceled",
// one whose body is being read ends as "cancelled".
TEST_F(HttpClientTest, CancellationStopsARequestInFlightAtOnce) {
  struct Case {
    FakeReply reply;
    const char* text;
  };
  Case cases[] = {
      {FakeReply::text(200, "late").heldBeforeHead(), "Request canceled"},
      {FakeReply::text(200, "late").withLeadingWhitespace("\n\n").heldBeforeBody(), "Request cancelled"},
  };
  std::size_t holds = 0;
  for (auto& c : cases) {
    service.enqueue(c.reply);
    ++holds;
    CancelToken cancel;
    std::chrono::steady_clock::time_point cancelledAt;
    std::thread aborter([&] {
      service.waitForHolds(holds);
      std::this_thread::sleep_for(50ms);  // lets the client take in what was sent before the hold
      cancelledAt = std::chrono::steady_clock::now();
      cancel.cancel();
    });
    auto failure = failureOf(loop, http.request(get(service.baseUrl() + "/"), cancel));
    auto took = std::chrono::steady_clock::now() - cancelledAt;
    aborter.join();
    EXPECT_TRUE(failure.aborted) << failure.text;
    EXPECT_EQ(failure.text, c.text);
    EXPECT_LT(took, 500ms);
    service.release();
  }
}

TEST_F(HttpClientTest, ACancellationStopsOnlyItsOwnRequest) {
  // Both alike: the two requests may reach the service in either order.
  service.enqueue(FakeReply::text(200, "answer").heldBeforeHead());
  service.enqueue(FakeReply::text(200, "answer").heldBeforeHead());
  CancelToken first, second;
  std::promise<std::string> firstOutcome, secondOutcome;
  auto record = [](std::promise<std::string>& outcome) {
    return [&outcome](std::exception_ptr error, HttpResponse response) {
      if (!error) return outcome.set_value(response.body);
      try {
        std::rethrow_exception(error);
      } catch (const std::exception& e) {
        outcome.set_value(e.what());
      }
    };
  };
  http.start(get(service.baseUrl() + "/1"), first, record(firstOutcome));
  http.start(get(service.baseUrl() + "/2"), second, record(secondOutcome));
  ASSERT_TRUE(service.waitForHolds(2));
  first.cancel();
  EXPECT_EQ(firstOutcome.get_future().get(), "Request canceled");
  service.release();
  EXPECT_EQ(secondOutcome.get_future().get(), "answer");
}

TEST_F(HttpClientTest, ShutdownFailsPendingRequestsAsCancelled) {
  service.enqueue(FakeReply::text(200, "never").heldBeforeHead());
  std::promise<std::exception_ptr> outcome;
  auto done = [&outcome](std::exception_ptr error, HttpResponse) { outcome.set_value(error); };
  http.start(get(service.baseUrl() + "/"), CancelToken(), done);
  ASSERT_TRUE(service.waitForHolds(1));
  http.shutdown();
  EXPECT_THROW(std::rethrow_exception(outcome.get_future().get()), AbortError);

  auto failure = failureOf(loop, http.request(get(service.baseUrl() + "/")));
  EXPECT_TRUE(failure.aborted);
  EXPECT_EQ(service.requestCount(), 1u);
}

}  // namespace
}  // namespace korvella

namespace korvella {
namespace {

// A request that may change something (a chat request may be billed) goes out once: when the
// service drops the connection after reading it, the call fails instead of sending it again.
TEST(HttpClientResend, APostIsNeverSentTwiceWhenTheServiceClosesAfterReadingIt) {
  asio::io_context loop;
  ClosesAfterReadingServer server;
  HttpClient http(server.baseUrl());
  // A kept-alive connection first, as the model list leaves behind.
  EXPECT_EQ(runAwaitable(loop, http.request(get(server.baseUrl() + "/api/v1/models"))).body, "ok");
  HttpRequest post;
  post.method = "POST";
  post.url = server.baseUrl() + "/api/v1/chat/completions";
  post.body = R"({"model":"m","messages":[]})";
  auto failure = failureOf(loop, http.request(post));
  EXPECT_TRUE(failure.failed);
  EXPECT_FALSE(failure.aborted);
  EXPECT_EQ(failure.text.rfind("Request to " + server.baseUrl() + " failed: ", 0), 0u) << failure.text;
  EXPECT_NE(failure.text.find("not sent again"), std::string::npos) << failure.text;
  std::this_thread::sleep_for(200ms);  // a resend would arrive by now
  EXPECT_EQ(server.posts(), 1);
  // A GET may still use kept-alive connections.
  EXPECT_EQ(runAwaitable(loop, http.request(get(server.baseUrl() + "/api/v1/models"))).body, "ok");
}

}  // namespace
}  // namespace korvella
