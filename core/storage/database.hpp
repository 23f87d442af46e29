#pragma once
// The application database: one SQLite connection behind a thin RAII wrapper of the C API.
// Owned by the core loop thread: it is opened by initDb on the loop and every statement runs
// there, synchronously (SQLite calls on a local file are fast enough for the loop).
//
// Statements are SQL texts with positional parameters "$1", "$2", ... bound from a JSON array:
// null, texts, numbers (booleans as 0 and 1) and binary values (BLOBs). A select gives its rows
// as JSON objects keyed by result column name. Every SQLite refusal throws korvella::Error
// "error returned from database: (code: <extended result code>) <SQLite's message>".

#include "core/util/json.hpp"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <list>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>

struct sqlite3;
struct sqlite3_stmt;

namespace korvella {

// One row of a statement being stepped, valid only inside the callback that receives it: for
// readers that need a few columns of many rows without building JSON objects.
class RowView {
 public:
  explicit RowView(sqlite3_stmt* statement) : statement_(statement) {}
  int columnCount() const;
  // The column of that result name; -1 when there is none.
  int column(std::string_view name) const;
  bool isNull(int column) const;
  // A text column's bytes (any other value as SQLite converts it to text).
  std::string_view text(int column) const;
  std::int64_t integer(int column) const;
  // The column as select() gives it.
  Json value(int column) const;
  // The whole row as select() gives it.
  Json object() const;

 private:
  sqlite3_stmt* statement_;
};

struct ExecuteResult {
  std::int64_t rowsAffected = 0;
  std::int64_t lastInsertId = 0;
};

class Database {
 public:
  // Opens the file, creating it in WAL mode when it does not exist; an existing file is opened
  // without change. Foreign keys are on and the busy time-out is 5 s.
  static std::unique_ptr<Database> open(const std::filesystem::path& file);
  ~Database();
  Database(const Database&) = delete;
  Database& operator=(const Database&) = delete;

  // Runs one statement to its end (rows it yields are dropped).
  ExecuteResult execute(const std::string& sql, const Json& values = Json::array());
  // Runs one statement and gives its rows, each an object keyed by result column name.
  Json select(const std::string& sql, const Json& values = Json::array());
  // The rows of select(sql, values) as stringifyJs writes them, byte for byte, without building
  // them: for long lists sent on as text.
  std::string selectJsonText(const std::string& sql, const Json& values = Json::array());
  // Runs one statement and calls onRow for each of its rows, in order.
  void forEachRow(const std::string& sql, const Json& values,
                  const std::function<void(const RowView&)>& onRow);
  // Runs a text of several statements without values (migration texts).
  void executeScript(const std::string& sql);

  // Gives back the page cache's unused pages (those of no running statement); the next reads
  // fetch them from the file again.
  void releaseMemory();
  // The bytes the page cache holds now.
  std::size_t cacheBytes() const;

  static constexpr std::size_t kStatementCacheSize = 100;
  std::size_t cachedStatementCount() const { return cache_.size(); }

 private:
  explicit Database(sqlite3* connection);
  sqlite3_stmt* prepare(const std::string& sql);
  void bind(sqlite3_stmt* statement, const Json& values);
  [[noreturn]] void fail() const;

  sqlite3* connection_;
  // Least recently used first; the map points into the list.
  struct CachedStatement {
    std::string sql;
    sqlite3_stmt* statement;
  };
  std::list<CachedStatement> lru_;
  std::unordered_map<std::string, std::list<CachedStatement>::iterator> cache_;
};

}  // namespace korvella
