#pragma once
// A core over a real temporary home (data folder with its kind folders) and a real migrated
// database, with a loop to run the composition writer's timers on and a sink that keeps the
// console lines the core writes.

#include "core/app/commands.hpp"
#include "core/app/init_db.hpp"
#include "core/context/command_registry.hpp"
#include "core/context/core_context.hpp"
#include "tests/core/support/memory_credential_store.hpp"
#include "tests/core/support/recording_event_sink.hpp"
#include "tests/core/support/run_awaitable.hpp"
#include "tests/core/support/temp_folder.hpp"

#include <gtest/gtest.h>
#include <asio/io_context.hpp>

#include <chrono>
#include <exception>
#include <functional>
#include <string>
#include <thread>
#include <vector>

namespace korvella::test {

class ServicesTest : public ::testing::Test {
 protected:
  ServicesTest() : core(loop, CoreConfig{folder / "home", folder / "config"}, console, credentials) {
    initDb(core);
    core.dataFolder().ensureDirectories();
  }

  Database& db() { return core.db(); }
  std::filesystem::path dir(ResourceKind kind) { return core.dataFolder().getResourceDir(kind); }

  // Runs the loop for about that long.
  void runFor(std::chrono::milliseconds duration) {
    loop.restart();
    auto deadline = std::chrono::steady_clock::now() + duration;
    while (std::chrono::steady_clock::now() < deadline) {
      loop.run_until(deadline);
      loop.restart();
      if (std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
  }
  // Runs the loop until done() holds or the time is up; gives done().
  bool runUntil(const std::function<bool()>& done,
                std::chrono::milliseconds timeout = std::chrono::seconds(5)) {
    auto deadline = std::chrono::steady_clock::now() + timeout;
    while (!done() && std::chrono::steady_clock::now() < deadline) runFor(std::chrono::milliseconds(5));
    return done();
  }

  // The text the call fails with, or "no failure".
  std::string failure(const std::function<void()>& call) {
    try {
      call();
    } catch (const std::exception& error) {
      return error.what();
    }
    return "no failure";
  }
  std::string id(const Json& row) { return row["id"].get<std::string>(); }

  // Whether exactly these paths are marked; the marks are consumed.
  ::testing::AssertionResult marksAre(const std::vector<std::filesystem::path>& paths) {
    std::size_t count = core.ignoreMarks().size();
    for (const auto& path : paths) {
      if (!core.ignoreMarks().consumeIgnore(path))
        return ::testing::AssertionFailure() << "not marked: " << path;
    }
    if (count != paths.size())
      return ::testing::AssertionFailure() << count << " marks, expected " << paths.size();
    return ::testing::AssertionSuccess();
  }

  TempFolder folder;
  asio::io_context loop;
  RecordingEventSink console;
  MemoryCredentialStore credentials;
  CoreContext core;
};

// The same core with every command registered, called as the page calls them.
class CommandsTest : public ServicesTest {
 protected:
  CommandsTest() { registerCoreCommands(registry, core); }

  Json call(const std::string& name, Json args = Json::object()) {
    return runAwaitable(loop, registry.call("plugin:core|" + name, std::move(args)));
  }
  // The refusal text of a call, or "accepted".
  std::string refusal(const std::string& name, Json args) {
    try {
      call(name, std::move(args));
    } catch (const std::exception& error) {
      return error.what();
    }
    return "accepted";
  }

  CommandRegistry registry;
};

}  // namespace korvella::test
