#pragma once
// The core's thread: one asio io_context (kept alive by a work guard) that owns the CoreContext,
// the command table and the credential store. Every core command runs there, one after another.
//
// Threads: constructed, used and stopped from the GTK thread; dispatch only posts to the loop.
// Lifecycle: running from construction until stop(), which runs the core's shutdown hooks on the
// loop (so pending writes are flushed), stops the loop, joins the thread, then tears down in an
// order that keeps every reference valid: the credential store first (its pending calls end and
// post to the still-existing loop), then the loop's queued work, then the core itself.

#include "core/context/command_registry.hpp"
#include "core/context/core_context.hpp"

#include <asio/executor_work_guard.hpp>
#include <asio/io_context.hpp>

#include <memory>
#include <thread>

namespace korvella {

class CoreLoop {
 public:
  CoreLoop(CoreConfig config, EventSink& events);
  ~CoreLoop();
  CoreLoop(const CoreLoop&) = delete;
  CoreLoop& operator=(const CoreLoop&) = delete;

  // Runs command on the loop; reply is called once, on the loop's thread, with the value as text
  // where the command writes it so (CommandRegistry::dispatchForText).
  void dispatch(std::string command, Json args, CommandTextReply reply);
  // Queued after the calls already posted: the database's unused cache pages and then every
  // arena's free pages go back to the system.
  void trimMemory();
  void stop();

 private:
  std::unique_ptr<asio::io_context> loop_;
  asio::executor_work_guard<asio::io_context::executor_type> workGuard_;
  std::unique_ptr<CredentialStore> credentials_;
  std::unique_ptr<CoreContext> core_;
  CommandRegistry registry_;
  std::thread thread_;
};

}  // namespace korvella
