#pragma once
// The core's state for one run of the application. Owned by the core loop thread: every member
// is read and changed only from tasks running on `loop`, so the core needs no locks. Subsystems
// keep their state here as they are opened (the database by initDb, the watch by startWatching).

#include "core/context/credential_store.hpp"
#include "core/context/event_sink.hpp"
#include "core/context/file_watcher.hpp"
#include "core/files/data_folder.hpp"
#include "core/files/ignore_marks.hpp"

#include <asio/io_context.hpp>

#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace korvella {

class CompositionWriter;
class Database;
class HttpClient;
class LiveWatch;

// A subsystem's state for the run, kept by the context. The subsystem makes it where its type is
// complete and hands over how to destroy it, so the context needs no more than the type's name.
template <typename T>
class CorePart {
 public:
  T* get() const { return object_.get(); }
  // Gives the part, made by make() (a std::unique_ptr<T>) when there is none yet.
  template <typename Make>
  T& getOrMake(Make make) {
    if (!object_) set(make());
    return *object_;
  }
  void set(std::unique_ptr<T> object) {
    object_ = Owned(object.release(), [](T* part) { delete part; });
  }

 private:
  using Owned = std::unique_ptr<T, void (*)(T*)>;
  Owned object_{nullptr, nullptr};
};

struct CoreConfig {
  std::filesystem::path homeDir;    // the user's home folder; the data folder is homeDir/.korvella
  std::filesystem::path configDir;  // the application's configuration folder, holding korvella.db
  std::string modelServiceBaseUrl = "https://openrouter.ai";
  // The HTTP helper's executable (model/http_helper.hpp); empty: requests run in this process.
  std::filesystem::path httpHelper = {};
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

  // The parts below that belong to a subsystem are defined beside their types (open_database.cpp
  // of storage/, model/http_client.cpp, compositions/composition_writer.cpp, sync/live_watch.cpp).

  // The one database handle; throws when initDb has not opened it yet.
  Database& db();
  bool hasDb() const { return database_.get() != nullptr; }
  void setDb(std::unique_ptr<Database> database);

  // The HTTP client for the model service (its own thread, or config.httpHelper's process), made
  // at the first use; it may send only to the origin of config.modelServiceBaseUrl. In process it
  // throws Error when that is no http(s) URL; out of process each request fails with that error.
  HttpClient& http();

  // The data folder homeDir/.korvella, made at the first use.
  DataFolder& dataFolder();
  // The one set of marks: the services mark the paths they write, the live watcher consumes them.
  IgnoreMarks& ignoreMarks() { return ignoreMarks_; }
  // The debounced composition file writes, made at the first use.
  CompositionWriter& compositionWriter();

  // Work that must finish before the process ends (pending file writes, the file watch). When
  // the window closes the host runs the hooks on the loop, newest first, then stops the loop;
  // a hook runs synchronously and must not wait on anything but fast file or database calls.
  void addShutdownHook(std::function<void()> hook);
  void runShutdownHooks();

  // Set by the host; startWatching takes its watcher from here (none: the watch cannot start).
  FileWatcherFactory fileWatcherFactory;
  // The live watch of the data folder (startWatching, stopWatching), made at the first use.
  LiveWatch& liveWatch();

 private:
  CorePart<Database> database_;
  CorePart<HttpClient> http_;
  std::unique_ptr<DataFolder> dataFolder_;
  IgnoreMarks ignoreMarks_;
  std::vector<std::function<void()>> shutdownHooks_;
  // Last, so they go first: their timers and the watcher refer to the members above.
  CorePart<CompositionWriter> compositionWriter_;
  CorePart<LiveWatch> liveWatch_;
};

}  // namespace korvella
