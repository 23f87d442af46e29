/*
 * Tests an HTTP client that is bound to one origin, against local servers that can hold, cut or
 * drop their answers. A call either runs as an awaitable on the test's loop or through start with
 * a callback, and ends in a response, a failure or an abort, which the tests keep apart. Refused
 * requests must not reach the server, so its request count is checked beside the error text. The
 * tests with held answers first wait until the service is holding, then cancel or shut down, and
 * release it last. A closing test with its own server covers resending.
 */
#include "core/model/http_client.hpp"

#include "core/model/url_origin.hpp"
#include "tests/core/support/closing_server.hpp"
#include "tests/core/support/fake_model_service.hpp"
#include "tests/core/support/run_awaitable.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <thread>

namespace korvella {
namespace {

using test::failureOf;
using test::FakeModelService;
using test::FakeReply;
using test::runAwaitable;
using namespace std::chrono_literals;

// A port on 127.0.0.1 where nothing listens: the port of a fake service that has been stopped.
int closedPort() {
  // The port is read before gone is destroyed at the end of the function, so the caller gets a
  // number whose listener has just ended.
  FakeModelService gone;
  return gone.port();
}

HttpRequest get(const std::string& url) {
  HttpRequest request;
  request.url = url;
  return request;
}

class HttpClientTest : public ::testing::Test {
 protected:
  asio::io_context loop;  // first: it must outlive the client that posts to it
  // Must stay above http, whose initialiser asks the service for its address. Members are
  // destroyed in reverse, so the client also goes before the service.
  FakeModelService service;
  HttpClient http{service.baseUrl() + "/"};
};

// The origin is the lower-case scheme and host, plus the port when it is not the scheme's default:
// 443 is dropped for https and 80 for http, while 8080 and 8443 stay. User name, password, path
// and query do not count. URLs with another scheme, or with none, have no origin.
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
  // Slashes at the seam shrink to one, however many the base ends with.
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
  // Header names are looked up without regard to case: the service sent X-Answer.
  EXPECT_EQ(response.header("x-answer"), "yes");
  ASSERT_EQ(service.requestCount(), 1u);
  auto received = service.requests()[0];
  EXPECT_EQ(received.method, "POST");
  EXPECT_EQ(received.path, "/things");
  EXPECT_EQ(received.body, R"({"a":1})");
  EXPECT_EQ(received.header("Content-Type"), "application/json");
  EXPECT_EQ(received.header("X-Custom"), "a b");
  // An Expect header would ask the server to agree before the body is sent, so the request must go
  // out without one.
  EXPECT_FALSE(received.header("Expect"));
}

TEST_F(HttpClientTest, GivesErrorStatusesAndRedirectsAsAnswersWithoutFollowing) {
  // The redirect points at a port where nothing listens, so a client that followed it would report
  // a failed connection instead of the 302.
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
  // The first three each change one part of the origin: port, host or scheme. localhost is refused
  // although it may lead to the same service, because hosts are compared as text and not by
  // address.
  const std::string others[] = {
      "http://127.0.0.1:" + std::to_string(service.port() + 1) + "/api/v1/models",
      "http://localhost:" + std::to_string(service.port()) + "/",
      "https://127.0.0.1:" + std::to_string(service.port()) + "/",
      "file:///etc/passwd",
      "not a url",
  };
  for (const auto& url : others) {
    auto failure = failureOf(loop, http.request(get(url)));
    // A refusal is an ordinary failure; aborted is kept for cancellation and shutdown.
    EXPECT_TRUE(failure.failed && !failure.aborted) << url;
    EXPECT_NE(failure.text.find("Request refused: "), std::string::npos) << failure.text;
  }
  EXPECT_EQ(service.requestCount(), 0u);
}

TEST_F(HttpClientTest, RefusesAHeaderThatWouldBreakTheRequestHeadBeforeSending) {
  struct Case {
    std::string name;
    std::string value;
    std::string text;
  };
  const std::string brokenValue =
      "Request refused: the value of header \"Authorization\" holds a line break or a NUL character";
  // The NUL case passes its length, 10 bytes before the NUL, the NUL itself and 6 after it,
  // because a string built from the bare literal would end at the NUL.
  const Case cases[] = {
      {"Authorization", "Bearer sk-secret\n", brokenValue},
      {"Authorization", "Bearer sk-secret\r\nX-Injected: 1", brokenValue},
      {"Authorization", std::string("Bearer sk-\0secret", 17), brokenValue},
      {"X Title", "Korvella", "Request refused: \"X Title\" is not a valid header name"},
      {"X-Title:", "Korvella", "Request refused: \"X-Title:\" is not a valid header name"},
      {"", "Korvella", "Request refused: \"\" is not a valid header name"},
  };
  for (const auto& c : cases) {
    auto request = get(service.baseUrl() + "/api/v1/models");
    // The bad header comes second, behind a valid one, so a check of the first header alone would
    // not pass.
    request.headers = {{"Content-Type", "application/json"}, {c.name, c.value}};
    auto failure = failureOf(loop, http.request(std::move(request)));
    EXPECT_TRUE(failure.failed && !failure.aborted) << c.text;
    EXPECT_EQ(failure.text, c.text);
    // The refusal names the header but must not repeat its value, which may hold a key.
    EXPECT_EQ(failure.text.find("secret"), std::string::npos);
  }
  EXPECT_EQ(service.requestCount(), 0u);
  // An empty value is a header like any other.
  auto request = get(service.baseUrl() + "/api/v1/models");
  request.headers = {{"X-Empty", ""}};
  service.enqueue(FakeReply::models(Json::array()));
  EXPECT_EQ(runAwaitable(loop, http.request(std::move(request))).status, 200);
}

TEST_F(HttpClientTest, ReportsTransportFailuresWithTheOrigin) {
  auto port = std::to_string(closedPort());
  // Needs a client of its own: the fixture's client would refuse this port as a foreign origin and
  // never try to connect.
  HttpClient unreachable("http://127.0.0.1:" + port);
  auto failure = failureOf(loop, unreachable.request(get("http://127.0.0.1:" + port + "/api/v1/models")));
  EXPECT_FALSE(failure.aborted);
  // rfind with position 0 looks only at the start, so this tests a prefix. What follows the prefix
  // is left open.
  EXPECT_EQ(failure.text.rfind("Request to http://127.0.0.1:" + port + " failed: ", 0), 0u) << failure.text;

  // An answer cut after 4 of its 10 bytes is a failure, not a shorter success.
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

// An answer above its request's bound fails while the service is still sending (it holds the
// rest of the body): the client neither waits for the end nor keeps what it has read.
TEST_F(HttpClientTest, AnAnswerAboveItsBoundStopsTheTransferAtOnce) {
  // 65536 bytes. The bound is inclusive: a body of exactly this size is delivered whole, and one
  // more byte makes the call fail.
  constexpr std::size_t kLimit = 64 * 1024;
  const std::string tooLarge =
      "The model service's answer is larger than 64 KiB, the most Korvella accepts; nothing "
      "of it was kept.";
  struct Case {
    const char* what;
    FakeReply reply;
    std::size_t expectedBody;  // 0: the call fails with tooLarge
  };
  // Bytes that the fake service sends as they are: it compresses text, and a compressor holds
  // back what it has until the end, so nothing would arrive before the hold.
  const auto raw = [](std::size_t size, char c) {
    return FakeReply::text(200, std::string(size, c), "application/octet-stream");
  };
  // Announced and streamed answers are both tried at the bound and above it. In the streamed case
  // one byte above, the service stops after 65537 of 131072 bytes, so a client that waits for the
  // end would hang. The compressed case shows that the bound counts decoded bytes, here 64 times
  // 64 KiB, and not those sent.
  Case cases[] = {
      {"announced, at the bound", raw(kLimit, 'a'), kLimit},
      {"streamed, at the bound", raw(kLimit, 'b').heldAfter(kLimit), kLimit},
      {"announced, one byte above, the body held",
       raw(kLimit + 1, 'c').withLeadingWhitespace(" ").heldBeforeBody(), 0},
      {"streamed, one byte above, the rest held", raw(2 * kLimit, 'd').heldAfter(kLimit + 1), 0},
      {"an error streamed far above, the rest held",
       FakeReply::text(500, std::string(64 * kLimit, 'e'), "application/octet-stream").heldAfter(2 * kLimit),
       0},
      // Compressed by the service: a few kilobytes that decode to 4 MiB.
      {"compressed, far above once decoded", FakeReply::text(200, std::string(64 * kLimit, 'f')), 0},
  };
  for (auto& c : cases) {
    service.enqueue(c.reply);
    auto request = get(service.baseUrl() + "/");
    request.maxBodyBytes = kLimit;
    // Uses start and a promise instead of the loop, so that the wait below can have a time limit.
    // This thread blocks in that wait, so the callback has to arrive on another one.
    std::promise<std::pair<std::string, std::size_t>> outcome;
    http.start(std::move(request), CancelToken(),
               [&outcome](std::exception_ptr error, HttpResponse response) {
                 if (!error) return outcome.set_value({"", response.body.size()});
                 try {
                   std::rethrow_exception(error);
                 } catch (const std::exception& e) {
                   // The body size is recorded on failure too, to check that the part already read
                   // is not handed over.
                   outcome.set_value({e.what(), response.body.size()});
                 }
               });
    auto future = outcome.get_future();
    // Taken before the release, so a call that ended only because the service sent the rest counts
    // as not settled.
    bool settled = future.wait_for(5s) == std::future_status::ready;
    // Comes before the assertion, which leaves the test when it fails and would otherwise leave
    // the service holding.
    service.release();
    ASSERT_TRUE(settled) << c.what << ": the call waited for the rest of the body";
    auto [text, bodySize] = future.get();
    if (c.expectedBody > 0) {
      EXPECT_EQ(text, "") << c.what;
      EXPECT_EQ(bodySize, c.expectedBody) << c.what;
    } else {
      EXPECT_EQ(text, tooLarge) << c.what;
      EXPECT_EQ(bodySize, 0u) << c.what;
    }
  }
  // The unit follows the size: 16u << 20 is 16777216 bytes and reads as 16 MiB, while the 65536
  // bytes above read as 64 KiB.
  EXPECT_EQ(answerTooLargeText(16u << 20),
            "The model service's answer is larger than 16 MiB, the most Korvella "
            "accepts; nothing of it was kept.");
}

TEST_F(HttpClientTest, CancellationBeforeTheCallSendsNothing) {
  CancelToken cancel;
  // The token is already cancelled when the request receives it, so the call must end without
  // contacting the service.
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
  // Both cases share one service, so the number of holds to wait for rises to 1 and then to 2.
  std::size_t holds = 0;
  for (auto& c : cases) {
    service.enqueue(c.reply);
    ++holds;
    CancelToken cancel;
    std::chrono::steady_clock::time_point cancelledAt;
    // failureOf blocks this thread until the call ends, so the cancellation has to come from a
    // second one. It waits for the hold first; an earlier cancel would test a request that had not
    // yet reached the service.
    std::thread aborter([&] {
      service.waitForHolds(holds);
      std::this_thread::sleep_for(50ms);  // lets the client take in what was sent before the hold
      // Stored before cancel, so the time is set by the time the cancelled call returns.
      cancelledAt = std::chrono::steady_clock::now();
      cancel.cancel();
    });
    auto failure = failureOf(loop, http.request(get(service.baseUrl() + "/"), cancel));
    auto took = std::chrono::steady_clock::now() - cancelledAt;
    // The thread refers to locals of this loop pass and must end before they do. Destroying it
    // unjoined would also terminate the program.
    aborter.join();
    EXPECT_TRUE(failure.aborted) << failure.text;
    EXPECT_EQ(failure.text, c.text);
    EXPECT_LT(took, 500ms);
    // Released only after the time is measured, so it cannot be the held answer that ended the
    // call.
    service.release();
  }
}

TEST_F(HttpClientTest, ACancellationStopsOnlyItsOwnRequest) {
  // Both alike: the two requests may reach the service in either order.
  service.enqueue(FakeReply::text(200, "answer").heldBeforeHead());
  service.enqueue(FakeReply::text(200, "answer").heldBeforeHead());
  CancelToken first, second;
  std::promise<std::string> firstOutcome, secondOutcome;
  // Builds a callback that stores either the body or the error text. It keeps a reference to the
  // promise, so the promise must outlive the request.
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
  // Both requests must be in flight before one is cancelled; otherwise the second could start
  // later and prove nothing.
  ASSERT_TRUE(service.waitForHolds(2));
  first.cancel();
  // Waits for the first outcome while the service still holds both answers, so only the
  // cancellation can have ended it. The second gets its answer after the release.
  EXPECT_EQ(firstOutcome.get_future().get(), "Request canceled");
  service.release();
  EXPECT_EQ(secondOutcome.get_future().get(), "answer");
}

TEST_F(HttpClientTest, ShutdownFailsPendingRequestsAsCancelled) {
  service.enqueue(FakeReply::text(200, "never").heldBeforeHead());
  std::promise<std::exception_ptr> outcome;
  auto done = [&outcome](std::exception_ptr error, HttpResponse) { outcome.set_value(error); };
  http.start(get(service.baseUrl() + "/"), CancelToken(), done);
  // Makes sure that the request is pending at the service, and not still on its way there, when
  // shutdown is called.
  ASSERT_TRUE(service.waitForHolds(1));
  http.shutdown();
  EXPECT_THROW(std::rethrow_exception(outcome.get_future().get()), AbortError);

  // Shutdown is final: a later request also ends as aborted and does not reach the service, whose
  // count stays at 1.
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
  test::ClosesAfterReadingServer server;
  HttpClient http(server.baseUrl());
  // A kept-alive connection first, as the model list leaves behind.
  EXPECT_EQ(runAwaitable(loop, http.request(get(server.baseUrl() + "/api/v1/models"))).body, "ok");
  HttpRequest post;
  post.method = "POST";
  post.url = server.baseUrl() + "/api/v1/chat/completions";
  post.body = R"({"model":"m","messages":[]})";
  auto failure = failureOf(loop, http.request(post));
  EXPECT_TRUE(failure.failed);
  // The dropped connection is a transport failure and not a cancellation, and its text must say
  // that the request was not repeated, so that the caller can decide.
  EXPECT_FALSE(failure.aborted);
  EXPECT_EQ(failure.text.rfind("Request to " + server.baseUrl() + " failed: ", 0), 0u) << failure.text;
  EXPECT_NE(failure.text.find("not sent again"), std::string::npos) << failure.text;
  std::this_thread::sleep_for(200ms);  // a resend would arrive by now
  // The count comes from the server's side, since an error text alone would not show a second
  // POST.
  EXPECT_EQ(server.posts(), 1);
  // A GET may still use kept-alive connections.
  EXPECT_EQ(runAwaitable(loop, http.request(get(server.baseUrl() + "/api/v1/models"))).body, "ok");
}

}  // namespace
}  // namespace korvella
