#pragma once
// The core's state for one run of the application. Owned by the core loop thread: every member
// is read and changed only from tasks running on `loop`, so the core needs no locks. Subsystems
// keep their state here as they are opened (the database by initDb, the watch by startWatching).

#include "core/app/credential_store.hpp"
#include "core/app/event_sink.hpp"
#include "core/sync/file_watcher.hpp"

#include <asio/io_context.hpp>

#include <filesystem>
#include <memory>
#include <string>

namespace korvella {

class Database;
class DataFolder;
class HttpClient;
class IgnoreMarks;
class LiveWatch;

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

  // The HTTP client for the model service (its own thread), made at the first use; it may send
  // only to the origin of config.modelServiceBaseUrl. Throws Error when that is no http(s) URL.
  HttpClient& http();

  // The data folder under config.homeDir (made at the first use), and the one set of watcher
  // ignore marks.
  DataFolder& dataFolder();
  IgnoreMarks& ignoreMarks();

  // Set by the host; startWatching takes its watcher from here (none: the watch cannot start).
  FileWatcherFactory fileWatcherFactory;
  // The live watch of the data folder (startWatching, stopWatching), made at the first use.
  LiveWatch& liveWatch();

 private:
  std::unique_ptr<Database> database_;
  std::unique_ptr<HttpClient> http_;
  std::unique_ptr<DataFolder> dataFolder_;
  std::unique_ptr<IgnoreMarks> ignoreMarks_;
  // Last, so that it goes first: its timers and watcher refer to the members above.
  std::unique_ptr<LiveWatch> liveWatch_;
};

}  // namespace korvella
