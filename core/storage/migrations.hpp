#pragma once
// The database schema's migrations and the algorithm that applies them on open. Each applied
// migration leaves a row in the migration record (table `_korvella_migrations`) with the SHA-384
// checksum of its text; an open refuses a database whose record names a migration this build
// does not have, or whose text changed since it was applied.

#include <cstdint>
#include <string>
#include <vector>

namespace korvella {

class Database;

struct Migration {
  std::int64_t version;
  std::string description;
  std::string sql;
};

inline constexpr const char* kMigrationTable = "_korvella_migrations";

// The five migrations in version order.
const std::vector<Migration>& migrations();

// SHA-384 of the text's bytes, 48 bytes.
std::vector<std::uint8_t> migrationChecksum(const std::string& sql);

// Applies the pending migrations of list (in version order), each in its own transaction.
// Throws korvella::Error with the refusal or failure text; migrations committed before stay.
void applyMigrations(Database& database, const std::vector<Migration>& list = migrations());

}  // namespace korvella
