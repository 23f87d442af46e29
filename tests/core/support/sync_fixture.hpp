#pragma once
// A core over a real data folder and a real, migrated database for the reconciliation and
// watcher tests, with every event the core emits recorded, and small helpers to put files in
// place the way other programs do.

#include "core/app/init_db.hpp"
#include "core/context/core_context.hpp"
#include "core/files/data_folder.hpp"
#include "core/storage/database.hpp"
#include "tests/core/support/memory_credential_store.hpp"
#include "tests/core/support/recording_event_sink.hpp"
#include "tests/core/support/run_awaitable.hpp"
#include "tests/core/support/temp_folder.hpp"

#include <gtest/gtest.h>
#include <asio/io_context.hpp>

#include <chrono>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

namespace korvella::test {

// A core whose data folder lives in home/.korvella; `configName` names its database's folder, so
// two cores can share one data folder with a database each.
class SyncCore {
 public:
  SyncCore(asio::io_context& loop, const std::filesystem::path& root, const std::string& configName)
      : core(loop, CoreConfig{root / "home", root / configName}, sink, credentials) {
    std::filesystem::create_directories(root / "home");
    initDb(core);
  }

  Database& db() { return core.db(); }
  Json rows(const std::string& sql, const Json& values = Json::array()) { return db().select(sql, values); }
  Json scalar(const std::string& sql, const Json& values = Json::array()) {
    Json found = rows(sql, values);
    return found.empty() ? Json() : found[0].begin().value();
  }

  RecordingEventSink sink;
  MemoryCredentialStore credentials;
  CoreContext core;
};

class SyncTest : public ::testing::Test {
 protected:
  SyncTest() : main(loop, folder.path(), "config") { main.core.dataFolder().ensureDirectories(); }

  CoreContext& core() { return main.core; }
  Database& db() { return main.db(); }
  const DataFolder& data() { return main.core.dataFolder(); }
  RecordingEventSink& sink() { return main.sink; }
  Json rows(const std::string& sql, const Json& values = Json::array()) { return main.rows(sql, values); }
  Json scalar(const std::string& sql, const Json& values = Json::array()) { return main.scalar(sql, values); }

  // A path below the data folder, as text with "/" separators (how the watcher reports it).
  std::string path(const std::string& relative) {
    return normalizePath((data().getBasePath() / relative).string());
  }
  void put(const std::string& relative, const std::string& bytes) {
    std::filesystem::path file = data().getBasePath() / relative;
    std::filesystem::create_directories(file.parent_path());
    writeBytes(file, bytes);
  }
  void removeEntry(const std::string& relative) {
    std::filesystem::remove_all(data().getBasePath() / relative);
  }
  void rename(const std::string& from, const std::string& to) {
    std::filesystem::rename(data().getBasePath() / from, data().getBasePath() / to);
  }

  static std::string block(const std::string& body, const std::string& created = "2025-01-01T00:00:00.000Z",
                           const std::string& updated = "2025-01-02T00:00:00.000Z") {
    return "---\ncreated: '" + created + "'\nupdated: '" + updated + "'\n---\n" + body + "\n";
  }
  static std::string tool(const std::string& description) {
    return R"({"description": ")" + description +
           R"(", "parameters": {"type": "object"}, "created": "2025-01-01T00:00:00.000Z", "updated": "2025-01-02T00:00:00.000Z"})";
  }

  // Runs the loop for a while of real time (timers included).
  void runFor(std::chrono::milliseconds duration) {
    loop.restart();
    loop.run_for(duration);
  }

  TempFolder folder;
  asio::io_context loop;
  SyncCore main;
};

}  // namespace korvella::test
