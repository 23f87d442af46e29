/*
 * Brings a database's schema up to a list of migrations and keeps a record of what ran.
 * applyMigrations sorts the list, makes sure the record table exists and runs two refusals over
 * the record before any script; it then walks the list, running each migration without a row and
 * comparing checksums for the others. A changed text is thus found during the walk, when pending
 * migrations with lower versions are already committed.
 */
#include "core/storage/migrations.hpp"

#include "core/storage/database.hpp"
#include "core/util/error.hpp"
#include "core/util/sha2.hpp"

#include <algorithm>
#include <chrono>
#include <map>

namespace korvella {
namespace {

// IF NOT EXISTS lets every opening run this. The primary key makes a second row for one version
// fail, which rolls back the script run along with it.
const char* const kCreateRecordTable = R"sql(CREATE TABLE IF NOT EXISTS _korvella_migrations (
    version BIGINT PRIMARY KEY,
    description TEXT NOT NULL,
    installed_on TIMESTAMP NOT NULL DEFAULT CURRENT_TIMESTAMP,
    success BOOLEAN NOT NULL,
    checksum BLOB NOT NULL,
    execution_time BIGINT NOT NULL
))sql";

std::string migrationName(std::int64_t version) { return "migration " + std::to_string(version); }

void refusePartiallyApplied(Database& database) {
  // MIN over no matching rows still returns one row, holding NULL, so the null test below is the
  // normal way out. With versions 3 and 5 marked as failed, the error names 3.
  Json rows =
      database.select("SELECT MIN(version) AS version FROM _korvella_migrations WHERE success = FALSE");
  if (rows.empty() || rows[0]["version"].is_null()) return;
  throw Error(migrationName(rows[0]["version"].get<std::int64_t>()) +
              " is partially applied; fix and remove row from `_korvella_migrations` table");
}

// Applied version → stored checksum (a value that is no BLOB never matches).
std::map<std::int64_t, Json> appliedMigrations(Database& database) {
  std::map<std::int64_t, Json> applied;
  for (const Json& row :
       database.select("SELECT version, checksum FROM _korvella_migrations ORDER BY version")) {
    applied[row["version"].get<std::int64_t>()] = row["checksum"];
  }
  return applied;
}

// With versions 1, 2 and 3 recorded and a list of 1 and 2, this throws for 3. The map is ordered,
// so the lowest unknown version is the one reported.
void refuseUnknownVersions(const std::map<std::int64_t, Json>& applied, const std::vector<Migration>& list) {
  for (const auto& [version, checksum] : applied) {
    bool known =
        std::any_of(list.begin(), list.end(), [&](const Migration& m) { return m.version == version; });
    if (!known)
      throw Error(migrationName(version) +
                  " was previously applied but is missing in the resolved migrations");
  }
}

bool sameChecksum(const Json& stored, const std::vector<std::uint8_t>& expected) {
  // The type test must come first because get_binary throws on other types. The four-iterator form
  // of equal also returns false when the lengths differ.
  return stored.is_binary() &&
         std::equal(stored.get_binary().begin(), stored.get_binary().end(), expected.begin(), expected.end());
}

void rollbackQuietly(Database& database) {
  try {
    database.execute("ROLLBACK");
  } catch (const Error&) {
    // SQLite already rolled back on its own (no transaction is active).
  }
}

void runInTransaction(Database& database, const Migration& migration) {
  database.execute("BEGIN");
  try {
    // The inner try adds the migration's name to script errors; a failing INSERT or COMMIT passes
    // on with its own text.
    try {
      database.executeScript(migration.sql);
    } catch (const Error& error) {
      throw Error("while executing " + migrationName(migration.version) + ": " + error.what());
    }
    // The row is written in the script's transaction, so a failure of either undoes both. The -1
    // stands until applyMigration stores the measured time.
    database.execute(
        "INSERT INTO _korvella_migrations (version, description, success, checksum, execution_time) "
        "VALUES ($1, $2, TRUE, $3, -1)",
        Json::array(
            {migration.version, migration.description, Json::binary(migrationChecksum(migration.sql))}));
    database.execute("COMMIT");
  } catch (...) {
    rollbackQuietly(database);
    // Passes on the original error, which is why rollbackQuietly must not throw its own Error.
    throw;
  }
}

void applyMigration(Database& database, const Migration& migration) {
  auto started = std::chrono::steady_clock::now();
  runInTransaction(database, migration);
  auto took =
      std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now() - started);
  // Runs after the commit so that the time includes it. If this update fails, the migration stays
  // applied with -1, which no later check reads.
  database.execute("UPDATE _korvella_migrations SET execution_time = $1 WHERE version = $2",
                   Json::array({static_cast<std::int64_t>(took.count()), migration.version}));
}

}  // namespace

std::vector<std::uint8_t> migrationChecksum(const std::string& sql) {
  auto digest = sha384(sql);
  return {digest.begin(), digest.end()};
}

void applyMigrations(Database& database, const std::vector<Migration>& list) {
  std::vector<Migration> ordered = list;
  std::sort(ordered.begin(), ordered.end(),
            [](const auto& a, const auto& b) { return a.version < b.version; });
  database.execute(kCreateRecordTable);
  refusePartiallyApplied(database);
  auto applied = appliedMigrations(database);
  refuseUnknownVersions(applied, ordered);
  for (const Migration& migration : ordered) {
    auto stored = applied.find(migration.version);
    if (stored == applied.end()) {
      applyMigration(database, migration);
    } else if (!sameChecksum(stored->second, migrationChecksum(migration.sql))) {
      throw Error(migrationName(migration.version) + " was previously applied but has been modified");
    }
  }
}

}  // namespace korvella
