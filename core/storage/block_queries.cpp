/*
 * Reads and writes table block through the Database passed in, keeping nothing between calls. The
 * list readers share one statement, so they agree on rows and order and differ only in form: JSON
 * values, JSON text or a callback per row. Values are bound by position, the first array element
 * to $1, so array and placeholders must change together.
 */
#include "core/storage/block_queries.hpp"

#include "core/storage/query_support.hpp"

namespace korvella {

namespace {
// Blocks with an equal created_at come in no set order among themselves.
constexpr const char* kBlockList = "SELECT * FROM block ORDER BY created_at DESC";
}  // namespace

Json getBlocks(Database& database) { return database.select(kBlockList); }

std::string getBlocksText(Database& database) { return database.selectJsonText(kBlockList); }

void forEachBlockRow(Database& database, const std::function<void(const RowView&)>& onRow) {
  database.forEachRow(kBlockList, Json::array(), onRow);
}

void forEachBlockIdAndName(Database& database, const std::function<void(const RowView&)>& onRow) {
  database.forEachRow("SELECT id, name FROM block", Json::array(), onRow);
}

std::optional<Json> getBlockById(Database& database, const std::string& id) {
  return query::firstRow(database, "SELECT * FROM block WHERE id = $1", Json::array({id}));
}

std::optional<Json> getBlockByName(Database& database, const std::string& name) {
  return query::firstRow(database, "SELECT * FROM block WHERE name = $1", Json::array({name}));
}

// The id and both times come from the caller; nothing is generated here.
void insertBlock(Database& database, const std::string& id, const std::string& name,
                 const std::string& content, const std::string& createdAt, const std::string& updatedAt) {
  database.execute(
      "INSERT INTO block (id, name, content, created_at, updated_at) VALUES ($1, $2, $3, $4, $5)",
      Json::array({id, name, content, createdAt, updatedAt}));
}

// Name and created_at stay as they are, so an edited block keeps its place in the list.
void updateBlockContent(Database& database, const std::string& id, const std::string& content,
                        const std::string& updatedAt) {
  database.execute("UPDATE block SET content = $1, updated_at = $2 WHERE id = $3",
                   Json::array({content, updatedAt, id}));
}

void deleteBlockById(Database& database, const std::string& id) {
  database.execute("DELETE FROM block WHERE id = $1", Json::array({id}));
}

void deleteBlockByName(Database& database, const std::string& name) {
  database.execute("DELETE FROM block WHERE name = $1", Json::array({name}));
}

}  // namespace korvella
