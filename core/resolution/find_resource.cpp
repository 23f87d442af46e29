/*
 * Finds the database row a name stands for by asking one lookup per kind of resource, in a fixed
 * order, until one answers.
 */
#include "core/resolution/find_resource.hpp"

#include "core/storage/queries.hpp"
#include "core/util/js_text.hpp"

#include <array>
#include <utility>

namespace korvella {

std::optional<ResourceRef> findResource(Database& database, std::string_view name) {
  using Lookup = std::optional<Json> (*)(Database&, const std::string&);
  // The order of this table is the precedence: for a name held by both a block and a CSV table,
  // the block is returned and the later lookups do not run.
  static const std::array<std::pair<const char*, Lookup>, 4> kinds{{
      {"block", getBlockByName},
      {"response-format", getResponseFormatByName},
      {"rag", getRagSpaceByName},
      {"csv", getCsvByName},
  }};
  const std::string trimmed = trimJs(name);
  for (const auto& [type, lookup] : kinds) {
    if (auto row = lookup(database, trimmed)) return ResourceRef{type, std::move(*row)};
  }
  return std::nullopt;
}

}  // namespace korvella
