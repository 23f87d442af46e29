/*
 * Writes the database's blocks, tools, response formats, RAG spaces and compositions out as files
 * in the data folder, guarded by a setting that marks the work as done. migrateToFilesystem runs
 * one export function per resource kind and sets the marker last. Rows go through exportItem,
 * which turns a failure into a console warning, and files through writeMissing, which leaves an
 * existing one alone. A run that broke off can therefore be repeated and adds only the files still
 * absent.
 */
#include "core/sync/filesystem_migration.hpp"

#include "core/context/core_context.hpp"
#include "core/files/block_file.hpp"
#include "core/files/composition_file.hpp"
#include "core/files/file_io.hpp"
#include "core/files/rag_doc_file.hpp"
#include "core/files/rag_space_dir.hpp"
#include "core/files/response_format_file.hpp"
#include "core/files/tool_file.hpp"
#include "core/storage/queries.hpp"
#include "core/storage/settings.hpp"

#include <exception>
#include <functional>
#include <map>

namespace korvella {
namespace {

// Throws when the column is null or not text. Within exportItem that costs one item and a warning;
// in the loops that read a name before calling exportItem, it ends the whole migration.
std::string textOf(const Json& row, const char* column) { return row[column].get<std::string>(); }

// Runs one export; a failure is logged with what was being exported, and the caller goes on.
void exportItem(CoreContext& core, const std::string& what, const std::function<void()>& work) {
  // Calls may nest: a failing RAG document is caught by its own call, so the other documents of
  // its space still follow.
  try {
    work();
  } catch (const std::exception& error) {
    core.events.console("warn", "Migration: failed to export " + what + ": " + error.what());
  }
}

std::string inQuotes(const std::string& name) { return "\"" + name + "\""; }

// Runs write unless a file is at the path already: an existing file is never overwritten.
void writeMissing(const std::filesystem::path& path, const std::function<void()>& write) {
  // The check is made per file and not per run, which is what lets a repeated migration pass over
  // the files it wrote before.
  if (!files::exists(path)) write();
}

void exportBlocks(CoreContext& core, Database& db, const DataFolder& folder) {
  for (const Json& row : getBlocks(db)) {
    std::string name = textOf(row, "name");
    exportItem(core, "block " + inQuotes(name), [&] {
      writeMissing(folder.resourcePath(ResourceKind::Block, name, ".md"), [&] {
        // The braces fill the file's fields by position, so the order of the columns matters:
        // content, created, updated.
        writeBlockFile(folder, name,
                       {textOf(row, "content"), textOf(row, "created_at"), textOf(row, "updated_at")});
      });
    });
  }
}

void exportTools(CoreContext& core, Database& db, const DataFolder& folder) {
  for (const Json& row : getTools(db)) {
    std::string name = textOf(row, "name");
    exportItem(core, "tool " + inQuotes(name), [&] {
      writeMissing(folder.resourcePath(ResourceKind::Tool, name, ".json"), [&] {
        writeToolFile(folder, name,
                      {textOf(row, "description"), textOf(row, "parameters"), textOf(row, "created_at"),
                       textOf(row, "updated_at")});
      });
    });
  }
}

void exportResponseFormats(CoreContext& core, Database& db, const DataFolder& folder) {
  for (const Json& row : getResponseFormats(db)) {
    std::string name = textOf(row, "name");
    exportItem(core, "response format " + inQuotes(name), [&] {
      writeMissing(folder.resourcePath(ResourceKind::ResponseFormat, name, ".json"), [&] {
        writeResponseFormatFile(
            folder, name, {textOf(row, "content"), textOf(row, "created_at"), textOf(row, "updated_at")});
      });
    });
  }
}

void exportRagSpace(CoreContext& core, Database& db, const DataFolder& folder, const Json& space) {
  std::string spaceName = textOf(space, "name");
  // Comes before the documents, so a space without any still gets its directory. A failure here is
  // caught around the whole space: one warning, and none of its documents is exported.
  createRagSpaceDir(folder, spaceName);
  for (const Json& row : getRagDocuments(db, textOf(space, "id"))) {
    std::string name = textOf(row, "name");
    exportItem(core, "RAG doc " + inQuotes(spaceName + "/" + name), [&] {
      writeMissing(folder.ragDocumentPath(spaceName, name), [&] {
        std::optional<std::int64_t> chunkSize;
        // A column that holds no integer, null included, leaves the chunk size absent instead of
        // throwing.
        if (row["chunk_size"].is_number_integer()) chunkSize = row["chunk_size"].get<std::int64_t>();
        writeRagDocFile(folder, spaceName, name,
                        {textOf(row, "original_content"), textOf(row, "created_at"), chunkSize});
      });
    });
  }
}

void exportRagSpaces(CoreContext& core, Database& db, const DataFolder& folder) {
  for (const Json& space : getRagSpaces(db)) {
    exportItem(core, "RAG space " + inQuotes(textOf(space, "name")),
               [&] { exportRagSpace(core, db, folder, space); });
  }
}

// Turns a composition's rows into the settings its file holds. The rows link tools by id while the
// file lists them by name, hence the toolNames map from id to name.
CompositionSettings fileSettingsOf(Database& db, const Json& row,
                                   const std::map<std::string, std::string>& toolNames) {
  CompositionSettings settings;
  settings.model = row["model"];
  settings.temperature = row["temperature"];
  settings.top_p = row["top_p"];
  settings.max_tokens = row["max_tokens"];
  settings.response_format = row["response_format"];
  std::string id = textOf(row, "id");
  for (const Json& link : getCompositionToolLinks(db, id)) {
    auto tool = toolNames.find(textOf(link, "tool_id"));
    // A link whose tool is not in the map is left out, as there is no name to write for it. A link
    // with enabled 1 becomes true, other values become false.
    if (tool != toolNames.end()) settings.tools[tool->second] = link["enabled"] == 1;
  }
  for (const Json& variable : getVariables(db, id))
    settings.variables[textOf(variable, "name")] = variable["value"];
  settings.created = textOf(row, "created_at");
  settings.updated = textOf(row, "updated_at");
  return settings;
}

void exportComposition(Database& db, const DataFolder& folder, const Json& row) {
  std::map<std::string, std::string> toolNames;
  for (const Json& tool : getTools(db)) toolNames[textOf(tool, "id")] = textOf(tool, "name");
  std::vector<ParsedMessage> messages;
  // Positions are not written: the order in which the query gives the messages becomes their order
  // in the file.
  for (const Json& message : getCompositionMessages(db, textOf(row, "id"))) {
    messages.push_back({textOf(message, "role"), message["content"]});
  }
  writeCompositionFile(folder, textOf(row, "name"), fileSettingsOf(db, row, toolNames), messages);
}

void exportCompositions(CoreContext& core, Database& db, const DataFolder& folder) {
  for (const Json& row : getCompositions(db)) {
    std::string name = textOf(row, "name");
    exportItem(core, "composition " + inQuotes(name), [&] {
      // The lambda runs only when the file is absent, so a composition that already has one costs
      // no queries for tools, messages or variables.
      writeMissing(folder.resourcePath(ResourceKind::Composition, name, ".md"),
                   [&] { exportComposition(db, folder, row); });
    });
  }
}

}  // namespace

asio::awaitable<void> migrateToFilesystem(CoreContext& core) {
  // Named locals, not temporaries, inside co_await (GCC 12 destroys those twice).
  std::string key = "filesystem_migrated";
  std::optional<std::string> marker = co_await getSetting(core, key);
  // A setting that was never stored is an empty optional, which is unequal to "1", so the first
  // run goes on.
  if (marker == "1") co_return;
  Database& db = core.db();
  const DataFolder& folder = core.dataFolder();
  // Nothing suspends from here until the marker is stored, so the exports run in one stretch on
  // the calling thread.
  exportBlocks(core, db, folder);
  exportTools(core, db, folder);
  exportResponseFormats(core, db, folder);
  exportRagSpaces(core, db, folder);
  exportCompositions(core, db, folder);
  // Set only after the exports: a run cut short leaves no marker and starts over next time. Items
  // that exportItem reported do not hold it back, while an exception from listing a kind, such as
  // getBlocks, leaves before this point.
  Json done = "1";
  co_await setSetting(core, std::move(key), std::move(done));
}

}  // namespace korvella
