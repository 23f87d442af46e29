/*
 * Guards that throw before a resource is created: the checks on the name's text run before the
 * database query, and the disk is asked separately.
 */
#include "core/resources/resource_steps.hpp"

#include "core/files/data_folder.hpp"
#include "core/files/file_io.hpp"
#include "core/storage/name_queries.hpp"
#include "core/util/error.hpp"

namespace korvella {

void checkNameAvailable(Database& db, const std::string& name, const char* extension) {
  if (name.empty()) throw Error("Name is required");
  checkNewResourceName(name, extension);
  if (!isNameAvailable(db, name)) throw Error("Name already in use");
}

void checkToolNameAvailable(Database& db, const std::string& name) {
  if (name.empty()) throw Error("Tool definition must include a \"name\" field");
  checkNewResourceName(name, ".json");
  if (!isNameAvailable(db, name)) throw Error("Name \"" + name + "\" is already in use");
}

// The path depends on kind, name and extension together, so a block "a" with ".md" is looked up
// apart from a tool "a" with ".json".
void checkNoFile(CoreContext& core, ResourceKind kind, const std::string& name, const char* extension,
                 const std::string& refusal) {
  if (files::exists(core.dataFolder().resourcePath(kind, name, extension))) throw Error(refusal);
}

}  // namespace korvella
