// The schema's constraints as the migrations create them: cascades, CHECKs, UNIQUEs, defaults.

#include "core/util/error.hpp"
#include "tests/core/support/storage_fixture.hpp"

#include <gtest/gtest.h>

#include <map>

namespace korvella {
namespace {

// emptied() looks at these tables alone, so a table missing here could lose rows unnoticed. A
// table added here needs a row in kSeed as well, or it would count as emptied in each cascade
// case.
const std::vector<std::string> kTables = {"block",
                                          "tool",
                                          "response_format",
                                          "rag_space",
                                          "rag_document",
                                          "rag_chunk",
                                          "image",
                                          "csv",
                                          "csv_row",
                                          "composition",
                                          "composition_message",
                                          "composition_tool_link",
                                          "composition_variable",
                                          "composition_rag_selection",
                                          "composition_csv_selection",
                                          "composition_csv_format",
                                          "chat_session",
                                          "chat_message"};

// One row in every table, every reference pointing inside the graph.
const char* const kSeed = R"sql(
INSERT INTO block (id, name, created_at, updated_at) VALUES ('b', 'block', 't', 't');
INSERT INTO tool (id, name, created_at, updated_at) VALUES ('t', 'tool', 't', 't');
INSERT INTO response_format (id, name, created_at, updated_at) VALUES ('f', 'format', 't', 't');
INSERT INTO rag_space (id, name, created_at) VALUES ('s', 'space', 't');
INSERT INTO rag_document (id, space_id, name, original_content, created_at) VALUES ('d', 's', 'doc', 'x', 't');
INSERT INTO rag_chunk (id, document_id, position, content) VALUES ('k', 'd', 0, 'x');
INSERT INTO image (id, name, filename, content_hash, mime_type, size_bytes, created_at)
  VALUES ('i', 'img', 'a.png', 'h', 'image/png', 1, 't');
INSERT INTO csv (id, name, created_at, updated_at) VALUES ('v', 'table', 't', 't');
INSERT INTO csv_row (id, csv_id, position, cells) VALUES ('r', 'v', 0, 'a');
INSERT INTO composition (id, name, created_at, updated_at, response_format) VALUES ('c', 'comp', 't', 't', 'format');
INSERT INTO composition_message (id, composition_id, position, role) VALUES ('m', 'c', 0, 'user');
INSERT INTO composition_tool_link (composition_id, tool_id) VALUES ('c', 't');
INSERT INTO composition_variable (id, composition_id, name) VALUES ('x', 'c', 'var');
INSERT INTO composition_rag_selection (composition_id, rag_space_id, chunk_id) VALUES ('c', 's', 'k');
INSERT INTO composition_csv_selection (composition_id, csv_id, row_id) VALUES ('c', 'v', 'r');
INSERT INTO composition_csv_format (composition_id, csv_id) VALUES ('c', 'v');
INSERT INTO chat_session (id, composition_id, model, resolved_messages, temperature, started_at)
  VALUES ('cs', 'c', 'm', '[]', 1, 't');
INSERT INTO chat_message (id, session_id, position, role, created_at) VALUES ('cm', 'cs', 0, 'assistant', 't');
)sql";

// Starts each test from the seeded graph. With exactly one row per table, a count of zero is
// enough to tell that a delete reached a table.
class SchemaTest : public test::StorageTest {
 protected:
  // Foreign keys are enforced while the script runs, so the seed inserts a row before those that
  // refer to it: the space, then its document, then the chunk, and the selection after all three.
  SchemaTest() { db().executeScript(kSeed); }

  // The tables that lost their row.
  std::vector<std::string> emptied() {
    std::vector<std::string> empty;
    for (const auto& table : kTables) {
      if (scalar("SELECT COUNT(*) FROM " + table) == 0) empty.push_back(table);
    }
    // The names come in the order of kTables, which is not the order in which the cascade removed
    // the rows.
    return empty;
  }

  // Gives the error text, or "accepted" when the statement ran. A statement that should have been
  // refused then fails the comparison with a readable word, and the same helper can prove that
  // something is allowed. An accepted statement keeps its effect for the rest of the test.
  std::string refusal(const std::string& sql) {
    try {
      db().execute(sql);
    } catch (const Error& error) {
      return error.what();
    }
    return "accepted";
  }
};

// Compares the full set of emptied tables, so a cascade that goes too far fails just as one that
// stops short.
TEST_F(SchemaTest, DeletesCascadeToExactlyTheDependentRows) {
  // Deleting the space empties four tables, because the cascade runs from space to document to
  // chunk to selection. Deleting the chunk reaches the selection but leaves its document and
  // space. The response format goes alone, although the composition names it: that column holds a
  // plain name, and the composition survives.
  const std::map<std::string, std::vector<std::string>> cases = {
      {"DELETE FROM composition",
       {"composition", "composition_message", "composition_tool_link", "composition_variable",
        "composition_rag_selection", "composition_csv_selection", "composition_csv_format", "chat_session",
        "chat_message"}},
      {"DELETE FROM tool", {"tool", "composition_tool_link"}},
      {"DELETE FROM rag_space", {"rag_space", "rag_document", "rag_chunk", "composition_rag_selection"}},
      {"DELETE FROM rag_chunk", {"rag_chunk", "composition_rag_selection"}},
      {"DELETE FROM csv", {"csv", "csv_row", "composition_csv_selection", "composition_csv_format"}},
      {"DELETE FROM csv_row", {"csv_row", "composition_csv_selection"}},
      {"DELETE FROM chat_session", {"chat_session", "chat_message"}},
      {"DELETE FROM block", {"block"}},
      {"DELETE FROM response_format", {"response_format"}},
      {"DELETE FROM image", {"image"}},
  };
  for (const auto& [statement, expected] : cases) {
    // Each delete runs inside its own savepoint and is undone afterwards, so the next case finds
    // the whole graph again without a new database.
    db().execute("SAVEPOINT probe");
    db().execute(statement);
    std::vector<std::string> sorted = expected;
    std::vector<std::string> actual = emptied();
    // The expected lists are grouped by meaning and emptied() follows kTables, so both sides are
    // sorted before they are compared.
    std::sort(sorted.begin(), sorted.end());
    std::sort(actual.begin(), actual.end());
    EXPECT_EQ(actual, sorted) << statement;
    db().execute("ROLLBACK TO probe");
    // ROLLBACK TO undoes the delete but leaves the savepoint open; without RELEASE, one more would
    // stay on the stack with each case.
    db().execute("RELEASE probe");
  }
  EXPECT_EQ(scalar("SELECT response_format FROM composition"), "format");
}

TEST_F(SchemaTest, ConstraintsRefuseWhatTheSchemaForbids) {
  // Each statement breaks a single rule, so the message can have one cause: the second image has a
  // new id and repeats only the filename 'a.png'. The whole text is compared, with SQLite's
  // extended code. A repeated primary key also reads "UNIQUE constraint failed", and just its
  // code, 1555 instead of 2067, tells it from a UNIQUE column.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"INSERT INTO composition_message (id, composition_id, position, role) VALUES ('m2', 'c', 1, 'tool')",
       "error returned from database: (code: 275) CHECK constraint failed: role IN ('system', 'user', "
       "'assistant')"},
      {"INSERT INTO chat_message (id, session_id, position, role, created_at) VALUES ('m2', 'cs', 1, 'user', "
       "'t')",
       "error returned from database: (code: 275) CHECK constraint failed: role IN ('assistant', 'tool')"},
      {"INSERT INTO composition_variable (id, composition_id, name) VALUES ('x2', 'c', 'var')",
       "error returned from database: (code: 2067) UNIQUE constraint failed: "
       "composition_variable.composition_id, "
       "composition_variable.name"},
      {"INSERT INTO block (id, name, created_at, updated_at) VALUES ('b2', 'block', 't', 't')",
       "error returned from database: (code: 2067) UNIQUE constraint failed: block.name"},
      {"INSERT INTO image (id, name, filename, content_hash, mime_type, size_bytes, created_at) "
       "VALUES ('i2', 'img', 'a.png', 'h', 'image/png', 1, 't')",
       "error returned from database: (code: 2067) UNIQUE constraint failed: image.filename"},
      {"INSERT INTO composition_tool_link (composition_id, tool_id) VALUES ('c', 't')",
       "error returned from database: (code: 1555) UNIQUE constraint failed: "
       "composition_tool_link.composition_id, "
       "composition_tool_link.tool_id"},
      {"INSERT INTO composition_message (id, composition_id, position, role) VALUES ('m3', 'gone', 0, "
       "'user')",
       "error returned from database: (code: 787) FOREIGN KEY constraint failed"},
      {"INSERT INTO block (id, name, updated_at) VALUES ('b3', 'other', 't')",
       "error returned from database: (code: 1299) NOT NULL constraint failed: block.created_at"},
  };
  // SQLite undoes a statement that breaks a constraint, so a refused case leaves the seed as it
  // was for the next one.
  for (const auto& [statement, message] : cases) EXPECT_EQ(refusal(statement), message) << statement;
}

// The second document repeats the name within the same space. The second image repeats both name
// and content hash, and needs 'b.png' because the filename is the column that must differ.
TEST_F(SchemaTest, NamesOfDocumentsAndImagesMayRepeat) {
  EXPECT_EQ(refusal("INSERT INTO rag_document (id, space_id, name, original_content, created_at) "
                    "VALUES ('d2', 's', 'doc', 'y', 't')"),
            "accepted");
  EXPECT_EQ(refusal("INSERT INTO image (id, name, filename, content_hash, mime_type, size_bytes, created_at) "
                    "VALUES ('i2', 'img', 'b.png', 'h', 'image/png', 1, 't')"),
            "accepted");
}

TEST_F(SchemaTest, ColumnsLeftOutTakeTheirDefaults) {
  // The seed gives the composition neither model nor settings, so these are the schema's values.
  // Comparing the dump also checks types: temperature is the real number 1.0, and max_tokens is
  // null, not zero. The response format is the one column here that the seed did set.
  EXPECT_EQ(db().select("SELECT model, temperature, max_tokens, top_p, response_format FROM composition "
                        "WHERE id = 'c'")[0]
                .dump(),
            R"({"model":"","temperature":1.0,"max_tokens":null,"top_p":1.0,"response_format":"format"})");
  // The seeded composition names a format, so a second, bare one is needed to see that the column
  // is null when left out. From here on the table has two rows, which is why the query below picks
  // its row by id.
  db().execute("INSERT INTO composition (id, name, created_at, updated_at) VALUES ('c2', 'bare', 't', 't')");
  EXPECT_TRUE(scalar("SELECT response_format FROM composition WHERE id = 'c2'").is_null());
  // The default is an empty text and not null, so a reader of the column need not handle a missing
  // value.
  EXPECT_EQ(db().select("SELECT content FROM block")[0]["content"], "");
  EXPECT_EQ(db().select("SELECT description, parameters FROM tool")[0].dump(),
            R"({"description":"","parameters":"{}"})");
  EXPECT_EQ(scalar("SELECT content FROM response_format"), "{}");
  EXPECT_EQ(scalar("SELECT is_chunked FROM rag_document"), 0);
  EXPECT_EQ(scalar("SELECT content FROM composition_message"), "[]");
  // Flags are stored as 0 or 1. A link is enabled unless told otherwise, while is_chunked and
  // is_tool_call start at 0.
  EXPECT_EQ(scalar("SELECT enabled FROM composition_tool_link"), 1);
  EXPECT_EQ(scalar("SELECT value FROM composition_variable"), "");
  EXPECT_EQ(scalar("SELECT position FROM composition_rag_selection"), 0);
  EXPECT_EQ(scalar("SELECT is_tool_call FROM chat_message"), 0);
  EXPECT_EQ(scalar("SELECT headers FROM csv"), "");
  // This default applies to a row inserted without a format. A composition that has no row for the
  // table has no format at all, which is a different state.
  EXPECT_EQ(scalar("SELECT format FROM composition_csv_format"), "csv");
}

}  // namespace
}  // namespace korvella
