/*
 * Creates, updates and deletes three kinds of text resource, each held as a file and a database
 * row. A create checks the name against the rows and then the disk, takes a new id and one
 * timestamp, writes the file and inserts the row. An update loads the row first, because the
 * file's name and creation time come from there. A delete uses the same lookup, but goes on when
 * it finds nothing. The three groups follow the same steps and differ in fields, extension and
 * error texts.
 */
#include "core/resources/text_resource_services.hpp"

#include "core/files/block_file.hpp"
#include "core/files/response_format_file.hpp"
#include "core/files/tool_file.hpp"
#include "core/resources/resource_steps.hpp"
#include "core/storage/identifiers.hpp"
#include "core/storage/queries.hpp"
#include "core/util/error.hpp"

namespace korvella {
namespace {

// Throws when the column holds no string, a null included.
std::string textOf(const Json& row, const char* column) { return row[column].get<std::string>(); }

}  // namespace

Json createBlock(CoreContext& core, const std::string& name, const std::string& content) {
  Database& db = core.db();
  checkNameAvailable(db, name, ".md");
  checkNoFile(core, ResourceKind::Block, name, ".md", "Name already in use");
  std::string id = uuid();
  // One reading of the clock serves file, row and returned record, so their times agree and
  // created_at equals updated_at until the first update.
  std::string t = now();
  // The write is the argument, so it finishes before the mark is set; if it throws, neither the
  // mark nor the insert below happens.
  markWritten(core, writeBlockFile(core.dataFolder(), name, {content, t, t}));
  insertBlock(db, id, name, content, t, t);
  return Json{{"id", id}, {"name", name}, {"content", content}, {"created_at", t}, {"updated_at", t}};
}

void updateBlock(CoreContext& core, const std::string& id, const std::string& content) {
  Database& db = core.db();
  std::string t = now();
  std::optional<Json> row = getBlockById(db, id);
  if (!row) throw Error("Block not found");
  // The row's created_at is carried over: a block made at t1 and saved at t2 is written with t1
  // and t2.
  markWritten(core, writeBlockFile(core.dataFolder(), textOf(*row, "name"),
                                   {content, textOf(*row, "created_at"), t}));
  updateBlockContent(db, id, content, t);
}

void deleteBlock(CoreContext& core, const std::string& id) {
  Database& db = core.db();
  if (std::optional<Json> row = getBlockById(db, id)) {
    // The name is read inside the lambda, so a failure there is swallowed as well and the row is
    // still deleted.
    removeQuietly(core, [&] { return deleteBlockFile(core.dataFolder(), textOf(*row, "name")); });
  }
  // Runs even when the lookup found no row; this method itself raises no "not found" error, unlike
  // updateBlock.
  deleteBlockById(db, id);
}

Json createTool(CoreContext& core, const std::string& name, const std::string& description,
                const std::string& parameters) {
  Database& db = core.db();
  checkToolNameAvailable(db, name);
  checkNoFile(core, ResourceKind::Tool, name, ".json", "Name \"" + name + "\" is already in use");
  std::string id = uuid();
  std::string t = now();
  // The parameters text is not parsed in this method, so text that writeToolFile refuses never
  // reaches insertTool.
  markWritten(core, writeToolFile(core.dataFolder(), name, {description, parameters, t, t}));
  insertTool(db, id, name, description, parameters, t, t);
  return Json{{"id", id},        {"name", name},   {"description", description}, {"parameters", parameters},
              {"created_at", t}, {"updated_at", t}};
}

void updateTool(CoreContext& core, const std::string& id, const std::string& description,
                const std::string& parameters) {
  Database& db = core.db();
  std::string t = now();
  std::optional<Json> row = getToolById(db, id);
  if (!row) throw Error("Tool not found");
  markWritten(core, writeToolFile(core.dataFolder(), textOf(*row, "name"),
                                  {description, parameters, textOf(*row, "created_at"), t}));
  updateToolFields(db, id, description, parameters, t);
}

void deleteTool(CoreContext& core, const std::string& id) {
  Database& db = core.db();
  if (std::optional<Json> row = getToolById(db, id)) {
    removeQuietly(core, [&] { return deleteToolFile(core.dataFolder(), textOf(*row, "name")); });
  }
  deleteToolById(db, id);
}

Json createResponseFormat(CoreContext& core, const std::string& name, const std::string& content) {
  Database& db = core.db();
  checkNameAvailable(db, name, ".json");
  checkNoFile(core, ResourceKind::ResponseFormat, name, ".json", "Name already in use");
  std::string id = uuid();
  std::string t = now();
  markWritten(core, writeResponseFormatFile(core.dataFolder(), name, {content, t, t}));
  insertResponseFormat(db, id, name, content, t, t);
  return Json{{"id", id}, {"name", name}, {"content", content}, {"created_at", t}, {"updated_at", t}};
}

void updateResponseFormat(CoreContext& core, const std::string& id, const std::string& content) {
  Database& db = core.db();
  std::string t = now();
  std::optional<Json> row = getResponseFormatById(db, id);
  if (!row) throw Error("Response format not found");
  // No name or file check comes before this write, since the name is the row's own and its file is
  // expected to exist.
  markWritten(core, writeResponseFormatFile(core.dataFolder(), textOf(*row, "name"),
                                            {content, textOf(*row, "created_at"), t}));
  updateResponseFormatContent(db, id, content, t);
}

void deleteResponseFormat(CoreContext& core, const std::string& id) {
  Database& db = core.db();
  if (std::optional<Json> row = getResponseFormatById(db, id)) {
    removeQuietly(core, [&] { return deleteResponseFormatFile(core.dataFolder(), textOf(*row, "name")); });
  }
  deleteResponseFormatById(db, id);
}

}  // namespace korvella
