/*
 * Prepares the database on a local handle and gives it to the core last, so a throw from a
 * migration or a step leaves the core without one and a later call starts over.
 */
#include "core/storage/open_database.hpp"

#include "core/context/core_context.hpp"
#include "core/storage/database.hpp"
#include "core/storage/migrations.hpp"
#include "core/util/error.hpp"

#include <filesystem>
#include <system_error>

namespace korvella {

namespace {
constexpr const char* kDatabaseFileName = "korvella.db";
}  // namespace

void openDatabase(CoreContext& core, std::initializer_list<SchemaStep> steps) {
  // Other modules hold references to the open handle; replacing it would leave them dangling.
  if (core.hasDb()) return;
  std::error_code error;
  // An existing folder is no error here, so only a real failure throws.
  std::filesystem::create_directories(core.config.configDir, error);
  if (error) {
    throw Error("Could not create the folder " + core.config.configDir.string() + ": " + error.message());
  }
  auto database = Database::open(core.config.configDir / kDatabaseFileName);
  applyMigrations(*database);
  // Steps follow the migrations, so they can refer to migrated tables.
  for (SchemaStep step : steps) step(*database);
  database->execute("PRAGMA busy_timeout = 3000");
  core.setDb(std::move(database));
}

void CoreContext::setDb(std::unique_ptr<Database> database) { database_.set(std::move(database)); }

}  // namespace korvella
