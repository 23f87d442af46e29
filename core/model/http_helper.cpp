#include "core/model/http_helper.hpp"

#include "core/util/error.hpp"

#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

extern char** environ;

namespace korvella {
namespace {

// The helper's end of the socket, as the helper expects it.
constexpr int kHelperFd = 3;
// How long shutdown waits for the helpers to end on their own before it kills them.
constexpr auto kShutdownWait = std::chrono::seconds(2);

using Clock = std::chrono::steady_clock;

const char* const kHelperEnded = "Request failed: Korvella's HTTP helper ended before the answer came";
const char* const kRequestTooLarge = "Request refused: it is larger than 1 GiB, the most Korvella sends";

std::exception_ptr cancelled() { return std::make_exception_ptr(AbortError("Request cancelled")); }

}  // namespace

struct HttpHelper::Process {
  ~Process() { ::close(fd); }

  int fd = -1;  // this side's end of the socket
  pid_t pid = -1;
  std::mutex writing;  // one frame at a time
  // Under the helper object's mutex:
  bool retired = false;  // takes no new request
  int inFlight = 0;
  Clock::time_point idleSince = Clock::now();
};

HttpHelper::HttpHelper(std::string executable, std::string allowedBaseUrl, HttpClientOptions options,
                       std::chrono::milliseconds linger)
    : executable_(std::move(executable)),
      allowedBaseUrl_(std::move(allowedBaseUrl)),
      options_(options),
      linger_(linger) {}

HttpHelper::~HttpHelper() { shutdown(); }

std::shared_ptr<HttpHelper::Process> HttpHelper::running() {
  if (process_ && !process_->retired) return process_;
  int ends[2];
  if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends) != 0)
    throw Error(std::string("Request failed: the HTTP helper could not be started: ") + std::strerror(errno));
  auto process = std::make_shared<Process>();
  process->fd = ends[0];

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // The helper's end as fd 3 (dup2 clears close-on-exec), nothing else of this process's.
  posix_spawn_file_actions_adddup2(&actions, ends[1], kHelperFd);
  posix_spawn_file_actions_addclosefrom_np(&actions, kHelperFd + 1);
  std::string timeout = std::to_string(options_.connectTimeout.count());
  char* argv[] = {const_cast<char*>(executable_.c_str()), const_cast<char*>(allowedBaseUrl_.c_str()),
                  timeout.data(), nullptr};
  int failed = ::posix_spawn(&process->pid, executable_.c_str(), &actions, nullptr, argv, environ);
  posix_spawn_file_actions_destroy(&actions);
  ::close(ends[1]);
  if (failed != 0) {
    throw Error("Request failed: the HTTP helper could not be started: " + executable_ + ": " +
                std::strerror(failed));
  }
  process_ = process;
  live_.push_back(process);
  std::thread([self = shared_from_this(), process] { self->read(process); }).detach();
  return process;
}

void HttpHelper::start(HttpRequest request, CancelToken cancel, Completion<HttpResponse> done) {
  std::shared_ptr<Process> process;
  std::uint64_t id = 0;
  {
    std::unique_lock lock(mutex_);
    if (stopping_) {
      lock.unlock();
      return done(cancelled(), HttpResponse{});
    }
    try {
      process = running();
    } catch (...) {
      lock.unlock();
      return done(std::current_exception(), HttpResponse{});
    }
    id = nextId_++;
    ++process->inFlight;
    pending_.emplace(id, Pending{std::move(done), {}, process});
  }
  // A cancellation may now come before the request is written: the helper keeps it for the
  // request it names.
  auto subscription = cancel.onCancel([weak = weak_from_this(), id] {
    if (auto self = weak.lock()) self->cancel(id);
  });
  {
    std::lock_guard lock(mutex_);
    auto it = pending_.find(id);
    if (it != pending_.end()) it->second.subscription = std::move(subscription);
  }
  std::string fields = http_wire::encodeRequest(request);
  if (!http_wire::fits(fields)) return fail(id, std::make_exception_ptr(Error(kRequestTooLarge)));
  std::lock_guard writing(process->writing);
  // A write that fails means the helper is gone; its reader fails the request.
  http_wire::writeFrame(process->fd, http_wire::Kind::Request, id, fields);
}

void HttpHelper::fail(std::uint64_t id, const std::exception_ptr& error) {
  complete(id, nullptr, error, HttpResponse{});
}

bool HttpHelper::complete(std::uint64_t id, const Process* from, const std::exception_ptr& error,
                          HttpResponse response) {
  Pending pending;
  {
    std::lock_guard lock(mutex_);
    auto it = pending_.find(id);
    // A request the helper never had, or one failed here already, for a request too large to go.
    if (it == pending_.end()) return true;
    if (from && it->second.process.get() != from) return false;
    pending = std::move(it->second);
    pending_.erase(it);
    if (--pending.process->inFlight == 0) pending.process->idleSince = Clock::now();
  }
  pending.subscription.reset();
  pending.done(error, std::move(response));
  return true;
}

void HttpHelper::cancel(std::uint64_t id) {
  std::shared_ptr<Process> process;
  {
    std::lock_guard lock(mutex_);
    auto it = pending_.find(id);
    if (it == pending_.end()) return;
    process = it->second.process;
  }
  std::lock_guard writing(process->writing);
  http_wire::writeFrame(process->fd, http_wire::Kind::Cancel, id, {});
}

int HttpHelper::pollTimeoutMs(const Process& process) {
  std::lock_guard lock(mutex_);
  if (process.retired || process.inFlight > 0) return -1;
  auto left = linger_ - (Clock::now() - process.idleSince);
  return static_cast<int>(
      std::max<std::int64_t>(0, std::chrono::ceil<std::chrono::milliseconds>(left).count()));
}

bool HttpHelper::deliver(const Process& process, const http_wire::Frame& frame) {
  std::exception_ptr error;
  HttpResponse response;
  if (frame.kind == http_wire::Kind::Answer) {
    auto decoded = http_wire::decodeAnswer(frame.fields);
    if (!decoded) return false;
    response = std::move(*decoded);
  } else if (frame.kind == http_wire::Kind::Failure) {
    error = http_wire::decodeFailure(frame.fields);
    if (!error) return false;
  } else {
    return false;
  }
  return complete(frame.id, &process, error, std::move(response));
}

void HttpHelper::read(const std::shared_ptr<Process>& process) {
  for (;;) {
    int timeout = pollTimeoutMs(*process);
    pollfd watch{process->fd, POLLIN, 0};
    int ready = ::poll(&watch, 1, timeout);
    if (ready < 0 && errno == EINTR) continue;
    if (ready == 0) {
      // Idle for the whole linger: the helper takes no new request and is told to end.
      bool retire = false;
      {
        std::lock_guard lock(mutex_);
        if (process->inFlight == 0 && Clock::now() - process->idleSince >= linger_) {
          process->retired = retire = true;
          if (process_ == process) process_.reset();
        }
      }
      if (retire) ::shutdown(process->fd, SHUT_WR);
      continue;
    }
    if (ready < 0) break;
    auto frame = http_wire::readFrame(process->fd);
    if (!frame || !deliver(*process, *frame)) break;
  }

  // The stream has ended (or can no longer be trusted): whatever this helper still owes fails.
  std::vector<Pending> owed;
  bool stopping = false;
  {
    std::lock_guard lock(mutex_);
    process->retired = true;
    if (process_ == process) process_.reset();
    for (auto it = pending_.begin(); it != pending_.end();) {
      if (it->second.process == process) {
        owed.push_back(std::move(it->second));
        it = pending_.erase(it);
      } else {
        ++it;
      }
    }
    stopping = stopping_;
  }
  ::kill(process->pid, SIGKILL);
  while (::waitpid(process->pid, nullptr, 0) < 0 && errno == EINTR) {
  }
  for (auto& pending : owed) {
    pending.subscription.reset();
    pending.done(stopping ? cancelled() : std::make_exception_ptr(Error(kHelperEnded)), HttpResponse{});
  }
  std::lock_guard lock(mutex_);
  std::erase(live_, process);
  readersDone_.notify_all();
}

void HttpHelper::shutdown() {
  std::unique_lock lock(mutex_);
  stopping_ = true;
  process_.reset();
  // Each helper reads the end of its input, fails what it still runs as cancelled and ends.
  for (auto& process : live_) {
    process->retired = true;
    ::shutdown(process->fd, SHUT_WR);
  }
  if (readersDone_.wait_for(lock, kShutdownWait, [this] { return live_.empty(); })) return;
  for (auto& process : live_) ::kill(process->pid, SIGKILL);
  readersDone_.wait(lock, [this] { return live_.empty(); });
}

}  // namespace korvella
