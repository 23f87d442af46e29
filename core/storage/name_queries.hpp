#pragma once
// Name tests. Blocks, tools, response formats, RAG spaces and CSV tables share one name space;
// compositions have their own; images are outside both. Names compare exactly.

#include <string>

namespace korvella {

class Database;

bool isNameAvailable(Database& database, const std::string& name);
bool isCompositionNameAvailable(Database& database, const std::string& name);

}  // namespace korvella
