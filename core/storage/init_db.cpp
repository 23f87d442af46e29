#include "core/storage/init_db.hpp"

#include "core/compositions/composition_file_state.hpp"
#include "core/context/core_context.hpp"
#include "core/history/chat_history.hpp"
#include "core/storage/database.hpp"
#include "core/storage/migrations.hpp"
#include "core/util/error.hpp"

#include <filesystem>
#include <system_error>

namespace korvella {

namespace {
constexpr const char* kDatabaseFileName = "korvella.db";
}  // namespace

void initDb(CoreContext& core) {
  // Other modules hold references to the open handle; replacing it would leave them dangling.
  if (core.hasDb()) return;
  std::error_code error;
  std::filesystem::create_directories(core.config.configDir, error);
  if (error) {
    throw Error("Could not create the folder " + core.config.configDir.string() + ": " + error.message());
  }
  auto database = Database::open(core.config.configDir / kDatabaseFileName);
  applyMigrations(*database);
  ensureChatSessionListIndex(*database);
  // Beside the migrated schema, whose texts are fixed by their checksums.
  ensureCompositionFileStateTable(*database);
  database->execute("PRAGMA busy_timeout = 3000");
  core.setDb(std::move(database));
}

void CoreContext::setDb(std::unique_ptr<Database> database) { database_.set(std::move(database)); }

}  // namespace korvella
