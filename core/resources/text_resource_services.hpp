#pragma once
// The services of blocks, tools and response formats. Each writes or removes the resource's file
// first, marks that path for the watcher, and only then changes the row, so a failing file step
// leaves the database untouched; a failing database step after it leaves the file, which the next
// start-up reads like any other. Names are checked before any file is touched, and a create
// never replaces a file that is on disk already. Updates write the file under the row's own name;
// an id that no row has is refused ("Block not found"), so a dialog never closes as if saved
// after its resource was deleted elsewhere. Run on the core loop.
//
// Records come back as rows keyed by column name, with the fields as the caller gave them.

#include "core/util/json.hpp"

#include <string>

namespace korvella {

class CoreContext;

Json createBlock(CoreContext& core, const std::string& name, const std::string& content = "");
void updateBlock(CoreContext& core, const std::string& id, const std::string& content);
void deleteBlock(CoreContext& core, const std::string& id);

// parameters is the JSON text of the parameters schema; text that is not JSON is refused before
// anything is written.
Json createTool(CoreContext& core, const std::string& name, const std::string& description,
                const std::string& parameters);
void updateTool(CoreContext& core, const std::string& id, const std::string& description,
                const std::string& parameters);
void deleteTool(CoreContext& core, const std::string& id);

// content is the schema's JSON text, stored in the row as given; the file holds it re-indented.
Json createResponseFormat(CoreContext& core, const std::string& name, const std::string& content);
void updateResponseFormat(CoreContext& core, const std::string& id, const std::string& content);
void deleteResponseFormat(CoreContext& core, const std::string& id);

}  // namespace korvella
