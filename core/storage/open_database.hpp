#pragma once
// Opening the application database, on the page's request only: nothing opens it before.

#include <initializer_list>

namespace korvella {

class CoreContext;
class Database;

// A subsystem's own tables or indexes beside the migrated schema, whose texts are fixed by their
// checksums. Steps run at every opening, so each must change nothing the second time.
using SchemaStep = void (*)(Database& database);

// Opens <configDir>/korvella.db (creating the folder and the file when missing), applies the
// pending migrations, runs the steps in their order, sets the busy time-out to 3000 ms and keeps
// the handle in core. A file that is not a database, or a refused migration, throws the refusal's
// text and leaves the file as it is: the database is never overwritten or repaired. Once open, a
// further call changes nothing. Runs on the core loop.
void openDatabase(CoreContext& core, std::initializer_list<SchemaStep> steps);

}  // namespace korvella
