/*
 * Creates the core's parts at different times. The ignore marks exist from construction, the HTTP
 * client, data folder and live watch are built when first asked for, and the database is there
 * only after setDb hands one over.
 */
#include "core/app/core_context.hpp"

#include "core/files/data_folder.hpp"
#include "core/model/http_client.hpp"
#include "core/storage/database.hpp"
#include "core/sync/ignore_marks.hpp"
#include "core/sync/live_watch.hpp"
#include "core/util/error.hpp"

namespace korvella {

CoreContext::CoreContext(asio::io_context& loop, CoreConfig config, EventSink& events,
                         CredentialStore& credentials)
    : loop(loop),
      config(std::move(config)),
      events(events),
      credentials(credentials),
      ignoreMarks_(std::make_unique<IgnoreMarks>()) {}

// Defined here, where the held types are complete: the header only forward-declares them, and
// unique_ptr cannot delete an incomplete type.
CoreContext::~CoreContext() = default;

Database& CoreContext::db() {
  if (!database_) throw Error("Database not initialized");
  return *database_;
}

void CoreContext::setDb(std::unique_ptr<Database> database) { database_ = std::move(database); }

HttpClient& CoreContext::http() {
  // If the constructor throws, http_ stays null and the next call tries again.
  if (!http_) http_ = std::make_unique<HttpClient>(config.modelServiceBaseUrl);
  return *http_;
}

DataFolder& CoreContext::dataFolder() {
  if (!dataFolder_) dataFolder_ = std::make_unique<DataFolder>(config.homeDir);
  return *dataFolder_;
}

IgnoreMarks& CoreContext::ignoreMarks() { return *ignoreMarks_; }

LiveWatch& CoreContext::liveWatch() {
  if (!liveWatch_) liveWatch_ = std::make_unique<LiveWatch>(*this);
  return *liveWatch_;
}

}  // namespace korvella
