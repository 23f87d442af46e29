#pragma once
// The core's state for one run of the application. Owned by the core loop thread: every member
// is read and changed only from tasks running on `loop`, so the core needs no locks. Subsystems
// keep their state here as they are opened (the database by initDb, the watch by startWatching).

#include "core/app/credential_store.hpp"
#include "core/app/event_sink.hpp"

#include <asio/io_context.hpp>

#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace korvella {

class Database;

struct CoreConfig {
  std::filesystem::path homeDir;    // the user's home folder; the data folder is homeDir/.korvella
  std::filesystem::path configDir;  // the application's configuration folder, holding korvella.db
  std::string modelServiceBaseUrl = "https://openrouter.ai";
};

class CoreContext {
 public:
  CoreContext(asio::io_context& loop, CoreConfig config, EventSink& events, CredentialStore& credentials);
  ~CoreContext();
  CoreContext(const CoreContext&) = delete;
  CoreContext& operator=(const CoreContext&) = delete;

  asio::io_context& loop;
  const CoreConfig config;
  EventSink& events;
  CredentialStore& credentials;

  // The one database handle; throws when initDb has not opened it yet.
  Database& db();
  bool hasDb() const { return database_ != nullptr; }
  void setDb(std::unique_ptr<Database> database);

  // Work that must finish before the process ends (pending file writes, the file watch). When
  // the window closes the host runs the hooks on the loop, newest first, then stops the loop;
  // a hook runs synchronously and must not wait on anything but fast file or database calls.
  void addShutdownHook(std::function<void()> hook);
  void runShutdownHooks();

 private:
  std::unique_ptr<Database> database_;
  std::vector<std::function<void()>> shutdownHooks_;
};

}  // namespace korvella
