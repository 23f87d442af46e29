#pragma once
// Opening the application database, on the page's request only: nothing opens it before.

namespace korvella {

class CoreContext;

// Opens <configDir>/korvella.db (creating the folder and the file when missing), applies the
// pending migrations, sets the busy time-out to 3000 ms and keeps the handle in core. A file
// that is not a database, or a refused migration, throws the refusal's text and leaves the file
// as it is: the database is never overwritten or repaired. Once open, a further call changes
// nothing. Runs on the core loop.
void initDb(CoreContext& core);

}  // namespace korvella
