/*
 * Reads and writes compositions and their messages. Settings pass through settingsValues for a
 * full insert or update, while updateComposition builds its statement from the members it is
 * given. Message content is written as JSON text and parsed when the messages are listed, so
 * callers get values back from text they stored. Message positions are chosen by the caller, with
 * getMaxMessagePosition giving the one to append at.
 */
#include "core/storage/composition_queries.hpp"

#include "core/storage/query_support.hpp"
#include "core/util/error.hpp"

#include <array>

namespace korvella {
namespace {

// The settings that updateComposition may change, in the order their assignments are made.
constexpr std::array<const char*, 6> kCompositionSettingColumns = {"name",       "model", "temperature",
                                                                   "max_tokens", "top_p", "response_format"};

// The order here is a contract with the placeholders of insertComposition ($3 to $7) and
// updateCompositionFields ($1 to $5). Moving or adding a value without renumbering both would put
// values in the wrong columns. The name is left out because only the insert writes it alongside
// these.
Json settingsValues(const CompositionRowSettings& settings) {
  return Json::array({settings.model, settings.temperature, query::nullable(settings.maxTokens),
                      settings.topP, query::nullable(settings.responseFormat)});
}

// Shared by the three list readers, so their rows and order agree. Equal updated_at values leave
// the order between those rows open.
constexpr const char* kCompositionList = "SELECT * FROM composition ORDER BY updated_at DESC";

}  // namespace

Json getCompositions(Database& database) { return database.select(kCompositionList); }

std::string getCompositionsText(Database& database) { return database.selectJsonText(kCompositionList); }

void forEachCompositionRow(Database& database, const std::function<void(const RowView&)>& onRow) {
  database.forEachRow(kCompositionList, Json::array(), onRow);
}

void forEachCompositionIdAndName(Database& database, const std::function<void(const RowView&)>& onRow) {
  database.forEachRow("SELECT id, name FROM composition", Json::array(), onRow);
}

std::optional<Json> getCompositionById(Database& database, const std::string& id) {
  return query::firstRow(database, "SELECT * FROM composition WHERE id = $1", Json::array({id}));
}

std::optional<Json> getCompositionByName(Database& database, const std::string& name) {
  return query::firstRow(database, "SELECT * FROM composition WHERE name = $1", Json::array({name}));
}

void insertComposition(Database& database, const std::string& id, const std::string& name,
                       const CompositionRowSettings& settings, const std::string& createdAt,
                       const std::string& updatedAt) {
  Json values = Json::array({id, name});
  // Five settings follow id and name, which puts createdAt at $8 and updatedAt at $9.
  for (auto& value : settingsValues(settings)) values.push_back(value);
  values.push_back(createdAt);
  values.push_back(updatedAt);
  database.execute(
      "INSERT INTO composition (id, name, model, temperature, max_tokens, top_p, response_format, "
      "created_at, "
      "updated_at) VALUES ($1, $2, $3, $4, $5, $6, $7, $8, $9)",
      values);
}

// Builds the SET list from the known columns present in changes. For {"top_p": 0.5, "model": "m"}
// it becomes "model = $1, top_p = $2, updated_at = $3" with the id as $4: the column array sets
// the order, not the object. Other members are ignored without notice.
void updateComposition(Database& database, const std::string& id, const Json& changes,
                       const std::string& updatedAt) {
  if (!changes.is_object()) throw Error("Invalid argument \"changes\": expected an object");
  std::string assignments;
  Json values = Json::array();
  for (const char* column : kCompositionSettingColumns) {
    auto change = changes.find(column);
    if (change == changes.end()) continue;
    values.push_back(*change);
    // The value is pushed first, so the size of values is already its placeholder number. Column
    // names come from the fixed array, and no text from changes enters the statement.
    assignments +=
        (assignments.empty() ? "" : ", ") + std::string(column) + " = $" + std::to_string(values.size());
  }
  // Must come before updated_at is added, or a call that changes nothing would still move the
  // composition up the list.
  if (values.empty()) return;
  values.push_back(updatedAt);
  assignments += ", updated_at = $" + std::to_string(values.size());
  values.push_back(id);
  database.execute("UPDATE composition SET " + assignments + " WHERE id = $" + std::to_string(values.size()),
                   values);
}

// Unlike updateComposition this overwrites all five settings, so an unset maxTokens or
// responseFormat clears the stored one.
void updateCompositionFields(Database& database, const std::string& id,
                             const CompositionRowSettings& settings, const std::string& updatedAt) {
  Json values = settingsValues(settings);
  values.push_back(updatedAt);
  values.push_back(id);
  database.execute(
      "UPDATE composition SET model = $1, temperature = $2, max_tokens = $3, top_p = $4, response_format = "
      "$5, "
      "updated_at = $6 WHERE id = $7",
      values);
}

void deleteCompositionById(Database& database, const std::string& id) {
  database.execute("DELETE FROM composition WHERE id = $1", Json::array({id}));
}

void deleteCompositionByName(Database& database, const std::string& name) {
  database.execute("DELETE FROM composition WHERE name = $1", Json::array({name}));
}

Json getCompositionMessages(Database& database, const std::string& compositionId) {
  Json rows =
      database.select("SELECT * FROM composition_message WHERE composition_id = $1 ORDER BY position ASC",
                      Json::array({compositionId}));
  for (Json& row : rows) {
    // Content that is not text, such as NULL, is passed through unparsed. One broken message makes
    // the whole call throw, so no partial list is returned.
    if (row["content"].is_string()) row["content"] = parseJson(row["content"].get<std::string>());
  }
  return rows;
}

// The position is stored as given; existing messages are not shifted to make room.
void insertCompositionMessage(Database& database, const std::string& id, const std::string& compositionId,
                              std::int64_t position, const std::string& role,
                              const std::string& contentText) {
  database.execute(
      "INSERT INTO composition_message (id, composition_id, position, role, content) VALUES ($1, $2, $3, $4, "
      "$5)",
      Json::array({id, compositionId, position, role, contentText}));
}

// Role and position stay, so the message keeps its place in the conversation.
void updateCompositionMessageContent(Database& database, const std::string& id,
                                     const std::string& contentText) {
  database.execute("UPDATE composition_message SET content = $1 WHERE id = $2",
                   Json::array({contentText, id}));
}

void deleteCompositionMessageById(Database& database, const std::string& id) {
  database.execute("DELETE FROM composition_message WHERE id = $1", Json::array({id}));
}

void deleteCompositionMessagesByCompId(Database& database, const std::string& compositionId) {
  database.execute("DELETE FROM composition_message WHERE composition_id = $1", Json::array({compositionId}));
}

// Despite the name this is the next position to use, not the highest in use: positions 0, 1 and 4
// give 5.
std::int64_t getMaxMessagePosition(Database& database, const std::string& compositionId) {
  Json rows =
      database.select("SELECT MAX(position) as max_pos FROM composition_message WHERE composition_id = $1",
                      Json::array({compositionId}));
  // MAX without GROUP BY gives one row even when no message matches, so at(0) exists; its value is
  // then NULL, and -1 + 1 yields 0.
  const Json& highest = rows.at(0)["max_pos"];
  return (highest.is_null() ? -1 : highest.get<std::int64_t>()) + 1;
}

// Leads from a message back to its composition; nullopt means that no message has this id.
std::optional<std::string> getMessageCompositionId(Database& database, const std::string& messageId) {
  auto row = query::firstRow(database, "SELECT composition_id FROM composition_message WHERE id = $1",
                             Json::array({messageId}));
  if (!row) return std::nullopt;
  return (*row)["composition_id"].get<std::string>();
}

}  // namespace korvella
