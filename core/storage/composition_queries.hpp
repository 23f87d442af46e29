#pragma once
// Queries of table composition and its messages. Compositions list newest updated_at first;
// messages by position. Only the settings updates touch updated_at: adding, editing or deleting
// messages leaves a composition's place in the list. Deleting a composition removes its
// messages, variables, tool links, selections, CSV output formats and chat sessions (cascade).

#include "core/util/json.hpp"

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

namespace korvella {

class Database;
class RowView;

// The settings columns of a composition, with the schema's defaults.
struct CompositionRowSettings {
  std::string model;
  double temperature = 1.0;
  std::optional<std::int64_t> maxTokens{};
  double topP = 1.0;
  std::optional<std::string> responseFormat{};  // a response format's name
};

Json getCompositions(Database& database);
// The rows of getCompositions as the JSON text stringifyJs gives for them.
std::string getCompositionsText(Database& database);
// The rows of getCompositions, in its order, without building them (for readers of a few columns).
void forEachCompositionRow(Database& database, const std::function<void(const RowView&)>& onRow);
// Each row's id and name (columns 0 and 1), in no set order.
void forEachCompositionIdAndName(Database& database, const std::function<void(const RowView&)>& onRow);
std::optional<Json> getCompositionById(Database& database, const std::string& id);
std::optional<Json> getCompositionByName(Database& database, const std::string& name);
void insertComposition(Database& database, const std::string& id, const std::string& name,
                       const CompositionRowSettings& settings, const std::string& createdAt,
                       const std::string& updatedAt);
// The query updateComposition: sets the columns of the members that changes holds, of name,
// model, temperature, max_tokens, top_p and response_format (null sets NULL), and updated_at.
// With none of them nothing runs and updated_at stays.
void updateComposition(Database& database, const std::string& id, const Json& changes,
                       const std::string& updatedAt);
// Sets every setting and updated_at; never the name.
void updateCompositionFields(Database& database, const std::string& id,
                             const CompositionRowSettings& settings, const std::string& updatedAt);
void deleteCompositionById(Database& database, const std::string& id);
void deleteCompositionByName(Database& database, const std::string& name);

// Each message with `content` parsed from its JSON text; throws the parse error on a broken one.
Json getCompositionMessages(Database& database, const std::string& compositionId);
// contentText is the ContentPart list's JSON text, stored unchanged.
void insertCompositionMessage(Database& database, const std::string& id, const std::string& compositionId,
                              std::int64_t position, const std::string& role, const std::string& contentText);
void updateCompositionMessageContent(Database& database, const std::string& id,
                                     const std::string& contentText);
void deleteCompositionMessageById(Database& database, const std::string& id);
void deleteCompositionMessagesByCompId(Database& database, const std::string& compositionId);
// The highest message position plus 1, or 0 without messages; freed positions are not reused.
std::int64_t getMaxMessagePosition(Database& database, const std::string& compositionId);
std::optional<std::string> getMessageCompositionId(Database& database, const std::string& messageId);

}  // namespace korvella
