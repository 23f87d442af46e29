#pragma once
// A CoreContext over real temporary folders (home and configuration), with a loop to run the
// core's coroutines on. The credential store is injected: by default an in-memory one; a
// fixture that wants another (the real Secret Service store) passes it to the constructor.

#include "core/app/init_db.hpp"
#include "core/context/core_context.hpp"
#include "core/context/event_sink.hpp"
#include "tests/core/support/memory_credential_store.hpp"
#include "tests/core/support/run_awaitable.hpp"
#include "tests/core/support/temp_folder.hpp"

#include <gtest/gtest.h>
#include <asio/io_context.hpp>

namespace korvella::test {

class CoreTest : public ::testing::Test {
 protected:
  explicit CoreTest(CredentialStore* credentials = nullptr)
      : core(loop, CoreConfig{folder / "home", folder / "config" / "app.korvella.desktop"}, events,
             credentials ? *credentials : memoryStore) {}

  template <typename T>
  T run(asio::awaitable<T> awaitable) {
    return runAwaitable(loop, std::move(awaitable));
  }
  void run(asio::awaitable<void> awaitable) { runAwaitable(loop, std::move(awaitable)); }

  std::filesystem::path databaseFile() const { return core.config.configDir / "korvella.db"; }

  TempFolder folder;
  asio::io_context loop;
  NullEventSink events;
  MemoryCredentialStore memoryStore;
  CoreContext core;
};

}  // namespace korvella::test
