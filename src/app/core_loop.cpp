/*
 * Runs the core on a thread of its own and feeds it by posting to one asio loop. Commands, memory
 * trims and the shutdown step all enter through that queue, so they reach the core one at a time
 * and in the order posted. Stopping joins the thread before anything it uses is destroyed.
 */
#include "src/app/core_loop.hpp"

#include "core/app/commands.hpp"
#include "src/platform/file_watch.hpp"
#include "src/platform/linux/secret_store.hpp"

#include "core/storage/database.hpp"

#include <malloc.h>
#include <asio/post.hpp>

#include <cstdio>
#include <exception>

namespace korvella {

CoreLoop::CoreLoop(CoreConfig config, EventSink& events)
    : loop_(std::make_unique<asio::io_context>(1)),
      workGuard_(asio::make_work_guard(*loop_)),
      credentials_(std::make_unique<SecretServiceStore>()),
      core_(std::make_unique<CoreContext>(*loop_, std::move(config), events, *credentials_)) {
  core_->fileWatcherFactory = [] { return makeFileWatcher(); };
  // The watcher factory and the command table are complete before the thread starts, so the loop
  // needs no lock to read them.
  registerCoreCommands(registry_, *core_);
  thread_ = std::thread([loop = loop_.get()] {
    // A handler that throws would end the loop; log it and keep serving.
    for (;;) {
      try {
        // Returns normally once stop() stops the loop, as the work guard keeps an empty queue from
        // ending it. After an exception, run() may be called again without a restart.
        loop->run();
        return;
      } catch (const std::exception& e) {
        std::fprintf(stderr, "Korvella: core task failed: %s\n", e.what());
      }
    }
  });
}

CoreLoop::~CoreLoop() { stop(); }

void CoreLoop::dispatch(std::string command, Json args, CommandTextReply reply) {
  asio::post(*loop_, [this, command = std::move(command), args = std::move(args),
                      reply = std::move(reply)]() mutable {
    registry_.dispatchForText(*loop_, command, std::move(args), std::move(reply));
  });
}

void CoreLoop::trimMemory() {
  if (!thread_.joinable()) return;  // stopped: the loop is gone
  asio::post(*loop_, [this] {
    if (core_->hasDb()) core_->db().releaseMemory();
    malloc_trim(0);
  });
}

void CoreLoop::stop() {
  // Makes a second call harmless: the destructor calls stop() again after an explicit one.
  if (!thread_.joinable()) return;
  asio::post(*loop_, [this] {
    core_->runShutdownHooks();
    loop_->stop();
  });
  thread_.join();
  workGuard_.reset();
  credentials_.reset();
  loop_.reset();
  core_.reset();
}

}  // namespace korvella
