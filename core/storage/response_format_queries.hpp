#pragma once
// Queries of table response_format. `content` is the JSON text of the schema. Compositions name
// a format by text, so deleting one changes no composition.

#include "core/util/json.hpp"

#include <functional>
#include <optional>
#include <string>

namespace korvella {

class Database;
class RowView;

Json getResponseFormats(Database& database);
// The rows of getResponseFormats as the JSON text stringifyJs gives for them.
std::string getResponseFormatsText(Database& database);
// The rows of getResponseFormats, in its order, without building them (for readers of a few columns).
void forEachResponseFormatRow(Database& database, const std::function<void(const RowView&)>& onRow);
// Each row's id and name (columns 0 and 1), in no set order.
void forEachResponseFormatIdAndName(Database& database, const std::function<void(const RowView&)>& onRow);
std::optional<Json> getResponseFormatById(Database& database, const std::string& id);
std::optional<Json> getResponseFormatByName(Database& database, const std::string& name);
void insertResponseFormat(Database& database, const std::string& id, const std::string& name,
                          const std::string& content, const std::string& createdAt,
                          const std::string& updatedAt);
void updateResponseFormatContent(Database& database, const std::string& id, const std::string& content,
                                 const std::string& updatedAt);
void deleteResponseFormatById(Database& database, const std::string& id);
void deleteResponseFormatByName(Database& database, const std::string& name);

}  // namespace korvella
