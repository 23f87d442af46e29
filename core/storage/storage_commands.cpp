/*
 * Registers the commands through which the page reads settings and stored data. Most of them go
 * through addQuery, which wraps one synchronous query: it reads named arguments, calls the query
 * function and turns the result into JSON. Reads of the same shape are listed in tables and
 * registered in a loop, while those whose arguments or results differ have a lambda each. The
 * start-up lists are registered with a second function that gives text, and the settings are
 * coroutines because the credential store has to be awaited.
 */
#include "core/storage/storage_commands.hpp"

#include "core/context/command_registry.hpp"
#include "core/context/core_context.hpp"
#include "core/context/service_command.hpp"
#include "core/storage/queries.hpp"
#include "core/storage/schema_envelope.hpp"
#include "core/storage/settings.hpp"
#include "core/util/error.hpp"

#include <functional>
#include <tuple>
#include <utility>
#include <vector>

namespace korvella {
namespace {

using Query = std::function<Json(Database&, const CommandArgs&)>;

// A command that runs one synchronous query on the open database.
void addQuery(CommandRegistry& registry, CoreContext& core, const std::string& name, Query query) {
  // The database is looked up at each call and not at registration, so registering needs no open
  // database.
  addService(registry, core, name, [query = std::move(query)](CoreContext& core, const CommandArgs& args) {
    return query(core.db(), args);
  });
}

// A read that finds nothing reaches the page as JSON null and not as an error.
Json orNull(const std::optional<Json>& row) { return row ? *row : Json(nullptr); }
Json orNull(const std::optional<std::string>& text) { return text ? Json(*text) : Json(nullptr); }

// Throws at the first item that is not a text, so ["a", 3] is refused whole and the setter that
// was to receive the list is never entered. An empty list passes and gives an empty vector, which
// for a selection means storing no rows, that is, choosing everything.
std::vector<std::string> textList(const CommandArgs& args, const char* name) {
  std::vector<std::string> texts;
  for (const Json& item : args.array(name)) {
    if (!item.is_string())
      throw Error(std::string("Invalid argument \"") + name + "\": expected a list of texts");
    texts.push_back(item.get<std::string>());
  }
  return texts;
}

// The lists the page loads at start-up (10,000 rows and megabytes of text in a large library):
// the bridge gets their text written straight from the rows.
void addLists(CommandRegistry& registry, CoreContext& core) {
  using List = Json (*)(Database&);
  using ListText = std::string (*)(Database&);
  // Each entry names the command, the function that builds Json and the one that writes text. The
  // two functions of an entry have to describe the same rows, since either may answer the same
  // command.
  const std::vector<std::tuple<const char*, List, ListText>> lists = {
      {"getBlocks", getBlocks, getBlocksText},
      {"getTools", getTools, getToolsText},
      {"getResponseFormats", getResponseFormats, getResponseFormatsText},
      {"getRagSpaces", getRagSpaces, getRagSpacesText},
      {"getImages", getImages, getImagesText},
      {"getCsvs", getCsvs, getCsvsText},
      {"getCompositions", getCompositions, getCompositionsText},
  };
  // The function pointers are copied into the lambdas because the table is a local that is gone
  // when a command runs. The same holds for the tables in addResourceReads and addChildReads.
  for (const auto& [name, list, text] : lists) {
    registry.addWithText(
        std::string("plugin:core|") + name,
        [&core, list = list](CommandArgs) -> asio::awaitable<Json> { co_return list(core.db()); },
        [&core, text = text](CommandArgs) -> asio::awaitable<std::string> { co_return text(core.db()); });
  }
}

// Registers the reads that look up a single row by one text argument, answering null where there
// is no such row.
void addResourceReads(CommandRegistry& registry, CoreContext& core) {
  using Read = std::optional<Json> (*)(Database&, const std::string&);
  // The second column is the argument name the page has to send, and it is not always the column
  // name in the command: getImageByHash reads "contentHash". A new lookup of this shape needs just
  // another entry.
  const std::vector<std::tuple<const char*, const char*, Read>> reads = {
      {"getBlockById", "id", getBlockById},
      {"getBlockByName", "name", getBlockByName},
      {"getToolById", "id", getToolById},
      {"getToolByName", "name", getToolByName},
      {"getResponseFormatById", "id", getResponseFormatById},
      {"getResponseFormatByName", "name", getResponseFormatByName},
      {"getRagSpaceById", "id", getRagSpaceById},
      {"getRagSpaceByName", "name", getRagSpaceByName},
      {"getRagDocumentById", "id", getRagDocumentById},
      {"getImageById", "id", getImageById},
      {"getImageByFilename", "filename", getImageByFilename},
      {"getImageByHash", "contentHash", getImageByHash},
      {"getCsvById", "id", getCsvById},
      {"getCsvByName", "name", getCsvByName},
      {"getCompositionById", "id", getCompositionById},
      {"getCompositionByName", "name", getCompositionByName},
  };
  for (const auto& [name, argument, read] : reads) {
    addQuery(registry, core, name, [argument = argument, read = read](Database& db, const CommandArgs& args) {
      return orNull(read(db, args.text(argument)));
    });
  }
}

// Registers the reads that belong to a parent: the parent's id goes in as one text argument and
// the list comes back as the query gives it, without orNull.
void addChildReads(CommandRegistry& registry, CoreContext& core) {
  using List = Json (*)(Database&, const std::string&);
  const std::vector<std::tuple<const char*, const char*, List>> lists = {
      {"getRagDocuments", "spaceId", getRagDocuments},
      {"getRagChunks", "documentId", getRagChunks},
      {"getCsvRows", "csvId", getCsvRows},
      {"getCompositionMessages", "compositionId", getCompositionMessages},
      {"getVariables", "compositionId", getVariables},
      {"getCompositionToolLinks", "compositionId", getCompositionToolLinks},
  };
  for (const auto& [name, argument, list] : lists) {
    addQuery(registry, core, name, [argument = argument, list = list](Database& db, const CommandArgs& args) {
      return list(db, args.text(argument));
    });
  }
  // This read and the two below also take a single id, but their results still have to be wrapped
  // in Json or passed through orNull, so they do not fit the table of List pointers.
  addQuery(registry, core, "getCsvRowCells", [](Database& db, const CommandArgs& args) {
    return Json(getCsvRowCells(db, args.text("csvId")));
  });
  addQuery(registry, core, "getMaxMessagePosition", [](Database& db, const CommandArgs& args) {
    return Json(getMaxMessagePosition(db, args.text("compositionId")));
  });
  addQuery(registry, core, "getMessageCompositionId", [](Database& db, const CommandArgs& args) {
    return orNull(getMessageCompositionId(db, args.text("messageId")));
  });
}

// Compositions have a name test of their own, so the page has to pick the command that fits what
// it is naming.
void addNameTests(CommandRegistry& registry, CoreContext& core) {
  addQuery(registry, core, "isNameAvailable", [](Database& db, const CommandArgs& args) {
    return Json(isNameAvailable(db, args.text("name")));
  });
  addQuery(registry, core, "isCompositionNameAvailable", [](Database& db, const CommandArgs& args) {
    return Json(isCompositionNameAvailable(db, args.text("name")));
  });
}

void addSelections(CommandRegistry& registry, CoreContext& core) {
  addQuery(registry, core, "getCompositionRagSelections", [](Database& db, const CommandArgs& args) {
    return getCompositionRagSelections(db, args.text("compositionId"), args.text("ragSpaceId"));
  });
  addQuery(registry, core, "setCompositionRagSelections", [](Database& db, const CommandArgs& args) {
    // The ids are read into locals first because C++ leaves the order of evaluating call arguments
    // open. This way compositionId is read before ragSpaceId, and the list last, so the same bad
    // call fails on the same argument each time. The other setters do likewise.
    auto compositionId = args.text("compositionId");
    auto ragSpaceId = args.text("ragSpaceId");
    setCompositionRagSelections(db, compositionId, ragSpaceId, textList(args, "chunkIds"));
    return Json(nullptr);
  });
  addQuery(registry, core, "getCompositionCsvSelections", [](Database& db, const CommandArgs& args) {
    return getCompositionCsvSelections(db, args.text("compositionId"), args.text("csvId"));
  });
  addQuery(registry, core, "setCompositionCsvSelections", [](Database& db, const CommandArgs& args) {
    auto compositionId = args.text("compositionId");
    auto csvId = args.text("csvId");
    setCompositionCsvSelections(db, compositionId, csvId, textList(args, "rowIds"));
    return Json(nullptr);
  });
}

void addCsvFormats(CommandRegistry& registry, CoreContext& core) {
  addQuery(registry, core, "getCompositionCsvFormat", [](Database& db, const CommandArgs& args) {
    // The default is not filled in here: with no format stored the page gets null and has to take
    // it as "csv" itself.
    return orNull(getCompositionCsvFormat(db, args.text("compositionId"), args.text("csvId")));
  });
  addQuery(registry, core, "setCompositionCsvFormat", [](Database& db, const CommandArgs& args) {
    auto compositionId = args.text("compositionId");
    auto csvId = args.text("csvId");
    setCompositionCsvFormat(db, compositionId, csvId, args.text("format"));
    return Json(nullptr);
  });
}

// These commands are registered directly and not through addQuery, whose queries are synchronous
// and cannot wait for the credential store. Each coroutine takes args by value, so the arguments
// live in its own frame while it is suspended.
void addSettings(CommandRegistry& registry, CoreContext& core) {
  registry.add("plugin:core|getSetting", [&core](CommandArgs args) -> asio::awaitable<Json> {
    std::string key = args.text("key");
    std::optional<std::string> value = co_await getSetting(core, std::move(key));
    co_return orNull(value);
  });
  registry.add("plugin:core|setSetting", [&core](CommandArgs args) -> asio::awaitable<Json> {
    std::string key = args.text("key");
    // Taken raw to keep its JSON type: null has to arrive as null to clear the service key, and
    // setSetting does the type check.
    Json value = args.raw("value");
    co_await setSetting(core, std::move(key), std::move(value));
    co_return nullptr;
  });
  // Works on the text alone, so it captures nothing and runs without a database.
  registry.add("plugin:core|unwrapSchemaEnvelope", [](CommandArgs args) -> asio::awaitable<Json> {
    UnwrappedSchema result = unwrapSchemaEnvelope(args.text("text"));
    co_return Json{{"content", result.content}, {"unwrapped", result.unwrapped}};
  });
}

}  // namespace

// The registered commands keep a reference to core, so core has to outlive every call made through
// the registry.
void registerStorageCommands(CommandRegistry& registry, CoreContext& core) {
  addSettings(registry, core);
  addLists(registry, core);
  addResourceReads(registry, core);
  addChildReads(registry, core);
  addNameTests(registry, core);
  addSelections(registry, core);
  addCsvFormats(registry, core);
}

}  // namespace korvella
