/*
 * Runs SQL on one SQLite connection and gives the results as JSON values, JSON text or row views.
 * Statements with values take one path: prepare fetches the compiled statement from a cache keyed
 * by the exact SQL text, a StatementUse guards it, bind fills its parameters, and sqlite3_step is
 * called until it reports the end or an error. The cache owns the statements and shares them
 * between calls, so a statement must be reset before its text runs again; the guard does this on
 * return and on a throw. executeScript uses neither the cache nor binding.
 */
#include "core/storage/database.hpp"

#include "core/util/error.hpp"

#include <sqlite3.h>

#include <cctype>
#include <limits>
#include <set>
#include <vector>

namespace korvella {
namespace {

constexpr int kBusyTimeoutMs = 5000;

// The code is the extended one: a second image row with the same filename gives "error returned
// from database: (code: 2067) UNIQUE constraint failed: image.filename", where the plain code
// would be 19 for any broken constraint.
Error databaseError(int code, const char* message) {
  return Error("error returned from database: (code: " + std::to_string(code) + ") " +
               (message ? message : "unknown error"));
}

// Resets a cached statement however its use ends, so the next use starts clean.
class StatementUse {
 public:
  explicit StatementUse(sqlite3_stmt* statement) : statement_(statement) {}
  ~StatementUse() {
    sqlite3_reset(statement_);
    sqlite3_clear_bindings(statement_);
  }
  StatementUse(const StatementUse&) = delete;
  StatementUse& operator=(const StatementUse&) = delete;

 private:
  sqlite3_stmt* statement_;
};

bool onlySpaceLeft(const char* tail) {
  for (; tail && *tail; ++tail) {
    if (!std::isspace(static_cast<unsigned char>(*tail)) && *tail != ';') return false;
  }
  return true;
}

// The value number a parameter takes: "$3" and "?3" take value 3, a bare "?" its own index.
std::size_t valueNumber(sqlite3_stmt* statement, int index) {
  const char* name = sqlite3_bind_parameter_name(statement, index);
  if (!name) return static_cast<std::size_t>(index);
  std::string digits(name + 1);
  // At most 9 digits are accepted, so the number stays below 1,000,000,000 and std::stoul cannot
  // overflow. Names such as ":id" or "$id" fail this test and are refused.
  bool numeric = (name[0] == '$' || name[0] == '?') && !digits.empty() && digits.size() < 10;
  for (char c : digits) numeric = numeric && std::isdigit(static_cast<unsigned char>(c));
  if (!numeric) throw Error(std::string("Statement parameter ") + name + " is not positional");
  return std::stoul(digits);
}

int bindValue(sqlite3_stmt* statement, int index, const Json& value) {
  switch (value.type()) {
    case Json::value_t::null:
      return sqlite3_bind_null(statement, index);
    case Json::value_t::boolean:
      return sqlite3_bind_int64(statement, index, value.get<bool>() ? 1 : 0);
    case Json::value_t::number_integer:
      return sqlite3_bind_int64(statement, index, value.get<std::int64_t>());
    case Json::value_t::number_unsigned: {
      auto number = value.get<std::uint64_t>();
      // SQLite integers are signed 64-bit: 9223372036854775807 still goes in exactly, while
      // 9223372036854775808 and above are bound as a REAL, which may round them.
      if (number > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
        return sqlite3_bind_double(statement, index, static_cast<double>(number));
      }
      return sqlite3_bind_int64(statement, index, static_cast<std::int64_t>(number));
    }
    case Json::value_t::number_float:
      return sqlite3_bind_double(statement, index, value.get<double>());
    case Json::value_t::string: {
      const auto& text = value.get_ref<const std::string&>();
      return sqlite3_bind_text64(statement, index, text.data(), text.size(), SQLITE_TRANSIENT, SQLITE_UTF8);
    }
    case Json::value_t::binary: {
      const auto& bytes = value.get_binary();
      return sqlite3_bind_blob64(statement, index, bytes.data(), bytes.size(), SQLITE_TRANSIENT);
    }
    default:
      throw Error("A statement value must be null, a text, a number or a boolean");
  }
}

Json columnValue(sqlite3_stmt* statement, int column) {
  switch (sqlite3_column_type(statement, column)) {
    case SQLITE_INTEGER:
      return sqlite3_column_int64(statement, column);
    case SQLITE_FLOAT:
      return sqlite3_column_double(statement, column);
    case SQLITE_TEXT: {
      // The text is fetched before its size, because SQLite may convert the value in the first
      // call and sqlite3_column_bytes then counts the converted bytes. Using that size also keeps
      // zero bytes inside the text.
      const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(statement, column));
      return std::string(text, static_cast<std::size_t>(sqlite3_column_bytes(statement, column)));
    }
    case SQLITE_BLOB: {
      const auto* bytes = static_cast<const std::uint8_t*>(sqlite3_column_blob(statement, column));
      auto size = static_cast<std::size_t>(sqlite3_column_bytes(statement, column));
      return Json::binary(std::vector<std::uint8_t>(bytes, bytes + size));
    }
    default:
      return nullptr;
  }
}

Json rowObject(sqlite3_stmt* statement) {
  Json row = Json::object();
  for (int column = 0, count = sqlite3_column_count(statement); column < count; ++column) {
    const char* name = sqlite3_column_name(statement, column);
    row[name ? name : ""] = columnValue(statement, column);
  }
  return row;
}

}  // namespace

int RowView::columnCount() const { return sqlite3_column_count(statement_); }

int RowView::column(std::string_view name) const {
  for (int column = 0, count = columnCount(); column < count; ++column) {
    const char* columnName = sqlite3_column_name(statement_, column);
    if (columnName && name == columnName) return column;
  }
  return -1;
}

bool RowView::isNull(int column) const { return sqlite3_column_type(statement_, column) == SQLITE_NULL; }

// The view points into memory SQLite owns and ends with the next step or reset, so copy what must
// outlive the callback. NULL and an empty text both give an empty view; isNull tells them apart.
std::string_view RowView::text(int column) const {
  const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(statement_, column));
  if (!text) return {};
  return {text, static_cast<std::size_t>(sqlite3_column_bytes(statement_, column))};
}

std::int64_t RowView::integer(int column) const { return sqlite3_column_int64(statement_, column); }

Json RowView::value(int column) const { return columnValue(statement_, column); }

Json RowView::object() const { return rowObject(statement_); }

std::unique_ptr<Database> Database::open(const std::filesystem::path& file) {
  // A missing or empty file is a new database; anything else is opened as it is.
  std::error_code error;
  auto size = std::filesystem::file_size(file, error);
  const bool isNew = error || size == 0;
  sqlite3* connection = nullptr;
  int code = sqlite3_open_v2(file.c_str(), &connection,
                             SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_EXRESCODE, nullptr);
  if (code != SQLITE_OK) {
    // SQLite usually gives a handle even when opening fails. The message belongs to that handle,
    // so it is copied into the Error before the handle is closed.
    Error error = databaseError(code, connection ? sqlite3_errmsg(connection) : sqlite3_errstr(code));
    sqlite3_close_v2(connection);
    throw error;
  }
  std::unique_ptr<Database> database(new Database(connection));
  // SQLite keeps this setting per connection, off by default, so each open switches it on; the
  // schema's cascading deletes depend on it. WAL mode is stored in the file itself, so setting it
  // once on a new database is enough.
  database->execute("PRAGMA foreign_keys = ON");
  if (isNew) database->execute("PRAGMA journal_mode = WAL");
  return database;
}

Database::Database(sqlite3* connection) : connection_(connection) {
  sqlite3_extended_result_codes(connection_, 1);
  sqlite3_busy_timeout(connection_, kBusyTimeoutMs);
}

Database::~Database() {
  // Statements go before the connection: with one left unfinalized, sqlite3_close_v2 would keep
  // the connection alive in the background instead of closing it.
  for (auto& cached : lru_) sqlite3_finalize(cached.statement);
  sqlite3_close_v2(connection_);
}

void Database::releaseMemory() { sqlite3_db_release_memory(connection_); }

std::size_t Database::cacheBytes() const {
  int current = 0;
  int highest = 0;
  sqlite3_db_status(connection_, SQLITE_DBSTATUS_CACHE_USED, &current, &highest, 0);
  return static_cast<std::size_t>(current);
}

// Reads the connection's last error, so call it before any other SQLite call on the connection. In
// the callers the text is built before StatementUse resets the statement.
void Database::fail() const {
  throw databaseError(sqlite3_extended_errcode(connection_), sqlite3_errmsg(connection_));
}

sqlite3_stmt* Database::prepare(const std::string& sql) {
  if (auto found = cache_.find(sql); found != cache_.end()) {
    lru_.splice(lru_.end(), lru_, found->second);
    return found->second->statement;
  }
  sqlite3_stmt* statement = nullptr;
  const char* tail = nullptr;
  if (sqlite3_prepare_v3(connection_, sql.c_str(), static_cast<int>(sql.size()), SQLITE_PREPARE_PERSISTENT,
                         &statement, &tail) != SQLITE_OK) {
    fail();
  }
  if (!onlySpaceLeft(tail)) {
    sqlite3_finalize(statement);
    throw Error("A statement text must hold one statement only");
  }
  if (!statement) return nullptr;  // only white space or comments
  // With 100 texts cached, the least recently used one makes room for the new one. Its map entry
  // is erased before the list node is popped, because the key passed to erase lives in that node.
  if (cache_.size() >= kStatementCacheSize) {
    sqlite3_finalize(lru_.front().statement);
    cache_.erase(lru_.front().sql);
    lru_.pop_front();
  }
  lru_.push_back({sql, statement});
  cache_[sql] = std::prev(lru_.end());
  return statement;
}

// Each parameter looks up its value by number, so the order in the text does not matter: where
// "$2" comes first, index 1 takes values[1]. The highest number must equal the length of the list:
// for $1 and $2, one value throws at $2 and three throw after the loop. A statement without
// parameters needs an empty list.
void Database::bind(sqlite3_stmt* statement, const Json& values) {
  if (!values.is_array()) throw Error("Statement values must be a list");
  std::size_t highest = 0;
  for (int index = 1, count = sqlite3_bind_parameter_count(statement); index <= count; ++index) {
    std::size_t number = valueNumber(statement, index);
    if (number == 0 || number > values.size()) {
      throw Error("Statement parameter $" + std::to_string(number) + " has no value");
    }
    highest = std::max(highest, number);
    if (bindValue(statement, index, values[number - 1]) != SQLITE_OK) fail();
  }
  if (highest != values.size()) {
    throw Error("Statement takes " + std::to_string(highest) + " values but " +
                std::to_string(values.size()) + " were given");
  }
}

ExecuteResult Database::execute(const std::string& sql, const Json& values) {
  sqlite3_stmt* statement = prepare(sql);
  if (!statement) return {};
  // Created before bind, so that values bound before a refused one are cleared too.
  StatementUse use(statement);
  bind(statement, values);
  int code;
  while ((code = sqlite3_step(statement)) == SQLITE_ROW) {
  }
  if (code != SQLITE_DONE) fail();
  return {sqlite3_changes64(connection_), sqlite3_last_insert_rowid(connection_)};
}

Json Database::select(const std::string& sql, const Json& values) {
  Json rows = Json::array();
  sqlite3_stmt* statement = prepare(sql);
  if (!statement) return rows;
  StatementUse use(statement);
  bind(statement, values);
  int code;
  while ((code = sqlite3_step(statement)) == SQLITE_ROW) rows.push_back(rowObject(statement));
  if (code != SQLITE_DONE) fail();
  return rows;
}

std::string Database::selectJsonText(const std::string& sql, const Json& values) {
  sqlite3_stmt* statement = prepare(sql);
  if (!statement) return "[]";
  // Each member's name, written once. A row object would put names that are array indices first
  // and keep one member of a name given twice: such statements go through the rows.
  std::vector<std::string> names;
  std::set<std::string_view> seen;
  for (int column = 0, count = sqlite3_column_count(statement); column < count; ++column) {
    const char* name = sqlite3_column_name(statement, column);
    std::string_view text = name ? name : "";
    if ((!text.empty() && std::isdigit(static_cast<unsigned char>(text[0]))) || !seen.insert(text).second)
      return stringifyJs(select(sql, values));
    std::string member = column == 0 ? "{" : ",";
    appendJsQuoted(member, text);
    // Columns id and name give the pieces {"id": and ,"name": so a row of "a" and NULL is written
    // as {"id":"a","name":null}.
    names.push_back(member + ":");
  }
  StatementUse use(statement);
  bind(statement, values);
  std::string out = "[";
  int code;
  for (bool first = true; (code = sqlite3_step(statement)) == SQLITE_ROW; first = false) {
    if (!first) out += ',';
    for (int column = 0; column < static_cast<int>(names.size()); ++column) {
      out += names[static_cast<std::size_t>(column)];
      switch (sqlite3_column_type(statement, column)) {
        case SQLITE_INTEGER:
          appendJsInteger(out, sqlite3_column_int64(statement, column));
          break;
        case SQLITE_FLOAT:
          out += formatJsNumber(sqlite3_column_double(statement, column));
          break;
        case SQLITE_TEXT: {
          const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(statement, column));
          appendJsQuoted(out, {text, static_cast<std::size_t>(sqlite3_column_bytes(statement, column))});
          break;
        }
        case SQLITE_BLOB:
          out += "{}";  // as stringifyJs writes a binary value
          break;
        default:
          out += "null";
      }
    }
    out += names.empty() ? "{}" : "}";
  }
  if (code != SQLITE_DONE) fail();
  out += ']';
  return out;
}

// onRow runs while the statement is being stepped, so it must not run the same SQL text on this
// Database: prepare would hand it the statement in use here, and its StatementUse would reset it.
// A throw from onRow ends the loop and still resets the statement.
void Database::forEachRow(const std::string& sql, const Json& values,
                          const std::function<void(const RowView&)>& onRow) {
  sqlite3_stmt* statement = prepare(sql);
  if (!statement) return;
  StatementUse use(statement);
  bind(statement, values);
  RowView row(statement);
  int code;
  while ((code = sqlite3_step(statement)) == SQLITE_ROW) onRow(row);
  if (code != SQLITE_DONE) fail();
}

// sqlite3_exec stops at the first statement that fails; those before it stay done unless a
// transaction around them is rolled back. The message is memory SQLite allocated, so it is freed
// once the Error holds a copy.
void Database::executeScript(const std::string& sql) {
  char* message = nullptr;
  if (sqlite3_exec(connection_, sql.c_str(), nullptr, nullptr, &message) == SQLITE_OK) return;
  Error error =
      databaseError(sqlite3_extended_errcode(connection_), message ? message : sqlite3_errmsg(connection_));
  sqlite3_free(message);
  throw error;
}

}  // namespace korvella
