#pragma once
// Real SQLite files for storage tests: a fixture whose database is a fresh, fully migrated file
// inside a temporary folder.

#include "core/storage/database.hpp"
#include "core/storage/migrations.hpp"
#include "tests/core/support/temp_folder.hpp"

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace korvella::test {

// A migrated database in a temporary folder.
class StorageTest : public ::testing::Test {
 protected:
  StorageTest() : db_(Database::open(folder_ / "korvella.db")) { applyMigrations(*db_); }

  Database& db() { return *db_; }
  // The value of one column of the first row a statement gives.
  Json scalar(const std::string& sql, const Json& values = Json::array()) {
    Json rows = db_->select(sql, values);
    return rows.empty() ? Json() : rows[0].begin().value();
  }

  TempFolder folder_;
  std::unique_ptr<Database> db_;
};

}  // namespace korvella::test
