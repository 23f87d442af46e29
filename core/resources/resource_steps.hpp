#pragma once
// The steps every resource service shares: the name checks made before any file is touched,
// the ignore mark set right after a file step, and the quiet removal of the delete services.
// Run on the core loop.

#include "core/context/core_context.hpp"
#include "core/files/data_folder.hpp"

#include <exception>
#include <filesystem>
#include <string>

namespace korvella {

class Database;

// Refuses an empty name ("Name is required"), a name no new file with that extension may take
// (checkNewResourceName) and one that a block, tool, response format, RAG space or CSV table
// holds ("Name already in use"): a second resource of one name would write over the first one's
// file, or split the shared name space.
void checkNameAvailable(Database& db, const std::string& name, const char* extension);
// The same for a tool (a ".json" file), whose name comes from its pasted definition, with the
// tool dialog's texts.
void checkToolNameAvailable(Database& db, const std::string& name);

// Refuses with refusal when the resource's file is on disk already: a file the scan could not
// read has no row, so the name checks over rows alone would let a create replace it.
void checkNoFile(CoreContext& core, ResourceKind kind, const std::string& name, const char* extension,
                 const std::string& refusal);

// Marks the path that a file step has just written or removed.
inline void markWritten(CoreContext& core, const std::filesystem::path& path) {
  core.ignoreMarks().ignoreNextChange(path);
}

// Runs a delete service's file step: marks the path it returns; any failure is ignored, since
// the row goes in any case.
template <typename FileStep>
void removeQuietly(CoreContext& core, FileStep step) {
  try {
    markWritten(core, step());
  } catch (const std::exception&) {
  }
}

}  // namespace korvella
