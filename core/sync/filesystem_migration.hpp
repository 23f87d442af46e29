#pragma once
// The one-time export of a database from before the data folder existed: every block, tool,
// response format, RAG space with its documents, and composition that the database holds is
// written to its file, unless that file exists already; then the setting "filesystem_migrated"
// is "1" and later calls return at once. Runs on the core loop at start-up, before the watch.

#include <asio/awaitable.hpp>

namespace korvella {

class CoreContext;

// Each item that fails to export is a console warning and the next one follows; a failing list
// query or marker write rejects (the marker is then not written).
asio::awaitable<void> migrateToFilesystem(CoreContext& core);

}  // namespace korvella
