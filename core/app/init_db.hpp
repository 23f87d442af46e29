#pragma once
// Opening the application database with every subsystem's own tables, on the page's request
// only (the initDb command): nothing opens it before.

namespace korvella {

class CoreContext;

// Opens <configDir>/korvella.db as openDatabase does (migrations, then the chat history's list
// index and the composition file states, then the busy time-out of 3000 ms) and keeps the handle
// in core. A file that is not a database, or a refused migration, throws the refusal's text and
// leaves the file as it is. Once open, a further call changes nothing. Runs on the core loop.
void initDb(CoreContext& core);

}  // namespace korvella
