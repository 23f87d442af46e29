#pragma once
// What a reconciliation did: one tag per inserted, changed and deleted resource ("block:notes",
// "rag-doc:docs/intro", ...) and the texts of what it could not do, each list in the order met.

#include "core/util/json.hpp"

#include <string>
#include <vector>

namespace korvella {

struct SyncResult {
  std::vector<std::string> created;
  std::vector<std::string> updated;
  std::vector<std::string> deleted;
  std::vector<std::string> errors;
};

// {created, updated, deleted, errors}, as the page receives it.
inline Json toJson(const SyncResult& result) {
  return Json{{"created", result.created},
              {"updated", result.updated},
              {"deleted", result.deleted},
              {"errors", result.errors}};
}

}  // namespace korvella
