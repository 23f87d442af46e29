// The HTTP client out of process: what its callers see must be what the in-process client gives,
// and the helper's own lifetime (started on demand, ended when idle, lost mid-request) must never
// cost a caller more than a clear failure.

#include "core/model/http_client.hpp"
#include "core/model/http_wire.hpp"
#include "tests/core/support/fake_model_service.hpp"
#include "tests/core/support/run_awaitable.hpp"

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <future>
#include <thread>
#include <vector>

namespace korvella {
namespace {

using test::failureOf;
using test::FakeModelService;
using test::FakeReply;
using test::runAwaitable;
using namespace std::chrono_literals;

// The helpers this test process has started and not yet reaped.
std::vector<pid_t> helperPids() {
  // Helpers are found by scanning /proc, where process folders are the ones with all-digit names.
  // The name in the stat text is cut to 15 characters by the kernel; "korvella-http" has 13, so it
  // appears whole.
  std::vector<pid_t> pids;
  for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
    const std::string name = entry.path().filename();
    if (name.find_first_not_of("0123456789") != std::string::npos) continue;
    std::ifstream stat(entry.path() / "stat");
    std::string text((std::istreambuf_iterator<char>(stat)), {});
    // The name field may itself hold spaces or parentheses, so parsing starts after the last ")":
    // from "17 (korvella-http) S 5" the scan takes state S and parent 5. A process that went away
    // after the folder was listed leaves an empty text and is skipped.
    auto close = text.rfind(')');
    if (close == std::string::npos || text.find("(korvella-http)") == std::string::npos) continue;
    char state = 0;
    int parent = 0;
    // The parent check keeps out helpers of other test processes running at the same time. State Z
    // is a helper that has ended but was not yet waited for, so a killed helper stops counting at
    // once.
    if (std::sscanf(text.c_str() + close + 1, " %c %d", &state, &parent) == 2 && parent == ::getpid() &&
        state != 'Z')
      pids.push_back(std::stoi(name));
  }
  return pids;
}

// The condition is tested before the clock, so it runs at least once even with a zero timeout. The
// limit is checked between calls only: a slow condition can overrun it.
bool waitUntil(const std::function<bool()>& condition, std::chrono::milliseconds timeout = 5s) {
  auto end = std::chrono::steady_clock::now() + timeout;
  while (!condition()) {
    if (std::chrono::steady_clock::now() > end) return false;
    std::this_thread::sleep_for(10ms);
  }
  return true;
}

HttpRequest get(const std::string& url) {
  HttpRequest request;
  request.url = url;
  return request;
}

// Member order matters: the client is built from the service's address, so the service must be
// declared first. Destruction runs in reverse, which ends the client while the service still
// stands.
class HttpHelperTest : public ::testing::Test {
 protected:
  asio::io_context loop;
  FakeModelService service;
  HttpClient http{service.baseUrl() + "/", KORVELLA_HTTP_HELPER, 300ms};
};

TEST_F(HttpHelperTest, GivesTheAnswerByteForByteAndSendsTheRequestAsGiven) {
  const std::string body("made\0\xff\xfe answer", 16);
  service.enqueue(FakeReply::text(201, body, "application/octet-stream").withHeader("X-Answer", "yes"));
  HttpRequest request;
  request.method = "POST";
  request.url = service.baseUrl() + "/things";
  request.headers = {{"Content-Type", "application/json"}, {"X-Custom", "a b"}};
  request.body = std::string("{\"a\":\"\xc3\xa9\"}");
  auto response = runAwaitable(loop, http.request(request));

  EXPECT_EQ(response.status, 201);
  EXPECT_EQ(response.body, body);
  // The reply set "X-Answer", so finding it as "x-answer" shows that the lookup ignores case.
  EXPECT_EQ(response.header("x-answer"), "yes");
  // This must stop the test on failure, because the lines below index the first request.
  ASSERT_EQ(service.requestCount(), 1u);
  EXPECT_EQ(service.requests()[0].method, "POST");
  EXPECT_EQ(service.requests()[0].body, *request.body);
  EXPECT_EQ(service.requests()[0].header("X-Custom"), "a b");
}

TEST_F(HttpHelperTest, RefusalsAndBoundsComeBackWithTheirOwnTexts) {
  // The port is the service's own and only the host is written differently, yet the request is
  // refused: the comparison goes by the address as written, not by where it leads.
  auto other = failureOf(loop, http.request(get("http://localhost:" + std::to_string(service.port()) + "/")));
  EXPECT_EQ(other.text, "Request refused: http://localhost:" + std::to_string(service.port()) +
                            " is not the model service's address");
  // Sent as it stands, this value would end its line early and add a second header, "X: y".
  HttpRequest broken = get(service.baseUrl() + "/");
  broken.headers = {{"Authorization", "Bearer k\r\nX: y"}};
  auto header = failureOf(loop, http.request(broken));
  EXPECT_EQ(header.text,
            "Request refused: the value of header \"Authorization\" holds a line break or a NUL character");
  EXPECT_FALSE(header.aborted);

  service.enqueue(FakeReply::text(200, std::string(4096, 'x')));
  HttpRequest bounded = get(service.baseUrl() + "/");
  bounded.maxBodyBytes = 1024;
  EXPECT_EQ(failureOf(loop, http.request(bounded)).text, answerTooLargeText(1024));
  // Only the oversized answer's request is counted, so the two refusals above were made before
  // anything reached the service.
  EXPECT_EQ(service.requestCount(), 1u);
}

TEST_F(HttpHelperTest, CancellationKeepsItsTextsAndACancelledRequestIsNeverSent) {
  CancelToken before;
  before.cancel();
  EXPECT_EQ(failureOf(loop, http.request(get(service.baseUrl() + "/"), before)).text, "Request cancelled");
  EXPECT_EQ(service.requestCount(), 0u);

  struct Case {
    FakeReply reply;
    const char* text;
  };
  // The one-letter difference between the texts is part of the expectation: "canceled" when the
  // reply is stopped before its head, "cancelled" when it is stopped between head and body. Making
  // the spellings alike in the client would break this test.
  Case cases[] = {
      {FakeReply::text(200, "late").heldBeforeHead(), "Request canceled"},
      {FakeReply::text(200, "late").withLeadingWhitespace("\n\n").heldBeforeBody(), "Request cancelled"},
  };
  // The service's count of holds runs on across the cases, so the second round waits for 2;
  // waiting for 1 again would return at once and cancel too early.
  std::size_t holds = 0;
  for (auto& c : cases) {
    service.enqueue(c.reply);
    ++holds;
    CancelToken cancel;
    // The failureOf call below blocks this thread until the request ends, so the cancellation has
    // to come from another one. The hold is seen on the service's side; the pause gives a head
    // already sent time to get back to the client.
    std::thread aborter([&] {
      service.waitForHolds(holds);
      std::this_thread::sleep_for(50ms);
      cancel.cancel();
    });
    auto failure = failureOf(loop, http.request(get(service.baseUrl() + "/"), cancel));
    // The thread holds references to this round's token and counter, so it must end before they go
    // out of scope.
    aborter.join();
    EXPECT_TRUE(failure.aborted);
    EXPECT_EQ(failure.text, c.text);
    service.release();
  }
}

// A cancellation may reach the helper before its request does (it is written from the cancelling
// thread): the request is then refused there as cancelled, and nothing goes out.
TEST_F(HttpHelperTest, ACancellationRightBehindItsRequestStillStopsIt) {
  // Which of the two arrives first varies from run to run, hence twenty rounds. The text depends
  // on how far the request had got, so both spellings are accepted.
  for (int i = 0; i < 20; ++i) {
    CancelToken cancel;
    std::promise<std::string> outcome;
    // The callback form is used because the request is under way as soon as start returns, which
    // lets the cancellation follow directly. Nobody runs the loop here and the test thread blocks
    // on the future, so the callback has to come from another thread.
    http.start(get(service.baseUrl() + "/"), cancel,
               [&outcome](std::exception_ptr error, HttpResponse response) {
                 outcome.set_value(error ? errorText(error) : response.body);
               });
    cancel.cancel();
    auto text = outcome.get_future().get();
    EXPECT_TRUE(text == "Request cancelled" || text == "Request canceled") << text;
  }
}

TEST_F(HttpHelperTest, TheHelperEndsWhenIdleAndAnotherStartsForTheNextRequest) {
  service.enqueue(FakeReply::text(200, "one"));
  EXPECT_EQ(runAwaitable(loop, http.request(get(service.baseUrl() + "/"))).body, "one");
  auto first = helperPids();
  // The helper outlives its answer for a while. Were it to end with each request, this count would
  // be 0 and the wait below would prove nothing.
  ASSERT_EQ(first.size(), 1u);
  EXPECT_TRUE(waitUntil([] { return helperPids().empty(); })) << "the idle helper did not end";

  service.enqueue(FakeReply::text(200, "two"));
  EXPECT_EQ(runAwaitable(loop, http.request(get(service.baseUrl() + "/"))).body, "two");
  auto second = helperPids();
  ASSERT_EQ(second.size(), 1u);
  // A different process id shows that the second answer came from a new helper, not from the first
  // one living on.
  EXPECT_NE(second[0], first[0]);
}

TEST_F(HttpHelperTest, AHelperLostMidRequestFailsItsRequestsAndTheNextOneWorks) {
  service.enqueue(FakeReply::text(200, "never").heldBeforeHead());
  std::promise<std::exception_ptr> outcome;
  http.start(get(service.baseUrl() + "/"), CancelToken(),
             [&outcome](std::exception_ptr error, HttpResponse) { outcome.set_value(error); });
  // A held reply means the request has passed through the helper to the service, so the kill below
  // surely lands between request and answer.
  ASSERT_TRUE(service.waitForHolds(1));
  auto pids = helperPids();
  ASSERT_EQ(pids.size(), 1u);
  ::kill(pids[0], SIGKILL);
  auto error = outcome.get_future().get();
  // A null exception would mean success, and errorText needs a real one, so the test stops here if
  // none came.
  ASSERT_TRUE(error);
  EXPECT_EQ(errorText(error), "Request failed: Korvella's HTTP helper ended before the answer came");
  service.release();

  service.enqueue(FakeReply::text(200, "again"));
  EXPECT_EQ(runAwaitable(loop, http.request(get(service.baseUrl() + "/"))).body, "again");
}

TEST_F(HttpHelperTest, ShutdownFailsPendingRequestsAsCancelledAndEndsTheHelper) {
  service.enqueue(FakeReply::text(200, "never").heldBeforeHead());
  std::promise<std::exception_ptr> outcome;
  http.start(get(service.baseUrl() + "/"), CancelToken(),
             [&outcome](std::exception_ptr error, HttpResponse) { outcome.set_value(error); });
  ASSERT_TRUE(service.waitForHolds(1));
  // The callback is still owed an outcome at this point: shutdown must settle the pending request
  // as an AbortError, or the get below would wait forever.
  http.shutdown();
  auto error = outcome.get_future().get();
  EXPECT_THROW(std::rethrow_exception(error), AbortError);
  EXPECT_EQ(errorText(error), "Request cancelled");
  // There is no polling here, unlike in the idle test: the helper must already be gone once
  // shutdown has returned and the request has failed.
  EXPECT_TRUE(helperPids().empty());

  auto later = failureOf(loop, http.request(get(service.baseUrl() + "/")));
  EXPECT_TRUE(later.aborted);
  // The count stays at the one held request, so the request made after shutdown was refused
  // without being sent.
  EXPECT_EQ(service.requestCount(), 1u);
}

// Construction succeeds in both cases, and the error comes out of the request instead, so a caller
// needs to handle failures in one place only.
TEST(HttpHelperStart, AnInvalidBaseOrAMissingHelperFailsEachRequestClearly) {
  asio::io_context loop;
  HttpClient invalid("not a url", KORVELLA_HTTP_HELPER, 100ms);
  auto refused = failureOf(loop, invalid.request(get("http://127.0.0.1:1/")));
  EXPECT_EQ(refused.text, "Invalid model service address: not a url");

  HttpClient missing("http://127.0.0.1:1/", "/nonexistent/korvella-http", 100ms);
  auto failure = failureOf(loop, missing.request(get("http://127.0.0.1:1/")));
  EXPECT_FALSE(failure.aborted);
  // A search by rfind from position 0 can match only at the very start, so this is a prefix test;
  // what follows the path is left open.
  EXPECT_EQ(failure.text.rfind(
                "Request failed: the HTTP helper could not be started: /nonexistent/korvella-http", 0),
            0u)
      << failure.text;
}

// A stream that breaks off or lies about its length is refused, never read past.
TEST(HttpWire, FramesDecodeOnlyWhenWhole) {
  HttpRequest request = get("http://h/x");
  request.headers = {{"A", "b"}};
  // The explicit length keeps the leading NUL, which would otherwise make the body empty. The
  // comparison below then shows that the body travels by length and not up to a terminator.
  request.body = std::string("\0body", 5);
  request.maxBodyBytes = 7;
  std::string fields = http_wire::encodeRequest(request);
  auto decoded = http_wire::decodeRequest(fields);
  ASSERT_TRUE(decoded);
  EXPECT_EQ(decoded->body, request.body);
  EXPECT_EQ(decoded->headers, request.headers);
  EXPECT_EQ(decoded->maxBodyBytes, 7u);
  for (std::size_t cut : {std::size_t(0), std::size_t(1), fields.size() / 2, fields.size() - 1})
    EXPECT_FALSE(http_wire::decodeRequest(fields.substr(0, cut))) << cut;
  // Surplus bytes are refused just as missing ones are: the fields must be used up exactly.
  EXPECT_FALSE(http_wire::decodeRequest(fields + "x"));

  int ends[2];
  // Both writes are small enough for the socket's buffer, so a single thread can write everything,
  // close its end and read afterwards.
  ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM, 0, ends), 0);
  ASSERT_TRUE(http_wire::writeFrame(ends[0], http_wire::Kind::Cancel, 42, "abc"));
  const char tooLong[] = {'\xff', '\xff', '\xff', '\x7f', 'C', 0, 0, 0, 0, 0, 0, 0, 0};
  ASSERT_EQ(::write(ends[0], tooLong, sizeof tooLong), static_cast<ssize_t>(sizeof tooLong));
  ::close(ends[0]);
  auto frame = http_wire::readFrame(ends[1]);
  ASSERT_TRUE(frame);
  EXPECT_EQ(frame->id, 42u);
  EXPECT_EQ(frame->fields, "abc");
  // The second read starts right behind the first frame, so this also shows that the first read
  // took no more than its own bytes.
  EXPECT_FALSE(http_wire::readFrame(ends[1]));
  ::close(ends[1]);
}

}  // namespace
}  // namespace korvella
