#pragma once
// Looks a placeholder's name up among the resources that "{{...}}" may name, in the database
// (the page's resource lists mirror it). Blocks, response formats, RAG spaces and CSV tables
// share one name space, but should two rows carry a name anyway, the first kind in that order
// wins. Names compare exactly, letter case included. Runs on the core loop.

#include "core/util/json.hpp"

#include <optional>
#include <string>
#include <string_view>

namespace korvella {

class Database;

struct ResourceRef {
  std::string type;  // "block", "response-format", "rag" or "csv"
  Json resource;     // the row that carries the name
};

// The name is trimmed first; nullopt when no row carries it.
std::optional<ResourceRef> findResource(Database& database, std::string_view name);

}  // namespace korvella
