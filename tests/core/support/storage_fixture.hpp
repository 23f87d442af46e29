#pragma once
// Real folders and real SQLite files for storage tests: a temporary folder removed afterwards,
// and a fixture whose database is a fresh, fully migrated file inside it.

#include "core/storage/database.hpp"
#include "core/storage/migrations.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>

namespace korvella::test {

class TempFolder {
 public:
  TempFolder() {
    std::string pattern = (std::filesystem::temp_directory_path() / "korvella-test-XXXXXX").string();
    if (!mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
    path_ = pattern;
  }
  ~TempFolder() {
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
  }
  TempFolder(const TempFolder&) = delete;
  TempFolder& operator=(const TempFolder&) = delete;

  const std::filesystem::path& path() const { return path_; }
  std::filesystem::path operator/(const std::string& name) const { return path_ / name; }

 private:
  std::filesystem::path path_;
};

inline std::string readBytes(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

inline void writeBytes(const std::filesystem::path& file, const std::string& bytes) {
  std::ofstream(file, std::ios::binary) << bytes;
}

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
