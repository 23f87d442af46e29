#pragma once
// Shared by the query files: the one-row rule and nullable values. Queries bind every value as
// a parameter; SQL texts hold fixed words only.

#include "core/storage/database.hpp"
#include "core/util/json.hpp"

#include <optional>
#include <string>

namespace korvella::query {

// The first row, or nullopt when none matches.
inline std::optional<Json> firstRow(Database& database, const std::string& sql, const Json& values) {
  Json rows = database.select(sql, values);
  if (rows.empty()) return std::nullopt;
  return std::move(rows[0]);
}

template <typename T>
Json nullable(const std::optional<T>& value) {
  return value ? Json(*value) : Json(nullptr);
}

}  // namespace korvella::query
