// Queries of compositions and their messages, variables and tool links.

#include "core/storage/queries.hpp"
#include "core/util/error.hpp"
#include "tests/core/support/storage_fixture.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace korvella {
namespace {

using ::testing::ElementsAre;

// Gathers one field of every row in row order, so a test can check order and content together with
// ElementsAre. The implicit conversion to std::string needs text in that field, so it suits ids
// and names but not numeric columns.
std::vector<std::string> column(const Json& rows, const char* name) {
  std::vector<std::string> found;
  for (const Json& row : rows) found.push_back(row[name]);
  return found;
}

class CompositionQueriesTest : public test::StorageTest {
 protected:
  // Every setting differs from its CompositionRowSettings default (0.7 against 1.0, 1000 against
  // null), so an update that resets a column by mistake shows up. The times are plain labels: the
  // queries store the text they are given.
  CompositionQueriesTest() {
    CompositionRowSettings settings;
    settings.model = "openai/gpt-4o";
    settings.temperature = 0.7;
    settings.maxTokens = 1000;
    settings.topP = 0.9;
    settings.responseFormat = "answer";
    insertComposition(db(), "c", "draft", settings, "created", "u0");
  }
  // Reads the row afresh on each call, and value() throws if the row is gone.
  Json composition() { return getCompositionById(db(), "c").value(); }
};

TEST_F(CompositionQueriesTest, InsertStoresEverySetting) {
  // Comparing the dump pins the order of the columns and their number types as well as their
  // values.
  EXPECT_EQ(
      composition().dump(),
      R"({"id":"c","name":"draft","model":"openai/gpt-4o","temperature":0.7,"max_tokens":1000,"top_p":0.9,)"
      R"("created_at":"created","updated_at":"u0","response_format":"answer"})");
  // With default settings the token limit and response format come back as null, while the model
  // is an empty string.
  insertComposition(db(), "d", "plain", CompositionRowSettings{}, "t", "t");
  EXPECT_EQ(getCompositionByName(db(), "plain")->dump(),
            R"({"id":"d","name":"plain","model":"","temperature":1.0,"max_tokens":null,"top_p":1.0,)"
            R"("created_at":"t","updated_at":"t","response_format":null})");
}

TEST_F(CompositionQueriesTest, PartialUpdateSetsOnlyTheGivenKeys) {
  struct Case {
    Json changes;
    const char* expected;  // the settings columns and updated_at after the update
  };
  // An empty object and an unknown key both leave updated_at at "u0", so only a recognised key
  // counts as a change. A key given as null clears its column, whereas a missing key leaves it
  // alone.
  const std::vector<Case> cases = {
      {Json::object(), R"(["draft","openai/gpt-4o",0.7,1000,0.9,"answer","u0"])"},
      {{{"unknown", 1}}, R"(["draft","openai/gpt-4o",0.7,1000,0.9,"answer","u0"])"},
      {{{"max_tokens", nullptr}}, R"(["draft","openai/gpt-4o",0.7,null,0.9,"answer","u1"])"},
      {{{"model", "x/y"}, {"max_tokens", 50}}, R"(["draft","x/y",0.7,50,0.9,"answer","u1"])"},
      {{{"response_format", nullptr}, {"temperature", 0}},
       R"(["draft","openai/gpt-4o",0.0,1000,0.9,null,"u1"])"},
      {{{"top_p", 0.5}, {"name", "renamed"}}, R"(["renamed","openai/gpt-4o",0.7,1000,0.5,"answer","u1"])"},
  };
  for (const Case& c : cases) {
    // The savepoint gives each case the constructor's row again. ROLLBACK TO undoes the update but
    // keeps the savepoint open, so the RELEASE is needed to end it before the next case opens its
    // own.
    db().execute("SAVEPOINT probe");
    updateComposition(db(), "c", c.changes, "u1");
    Json row = composition();
    Json values = Json::array({row["name"], row["model"], row["temperature"], row["max_tokens"], row["top_p"],
                               row["response_format"], row["updated_at"]});
    EXPECT_EQ(values.dump(), c.expected) << c.changes.dump();
    db().execute("ROLLBACK TO probe");
    db().execute("RELEASE probe");
  }
}

TEST_F(CompositionQueriesTest, FieldUpdateSetsEverySettingButTheName) {
  CompositionRowSettings settings;
  settings.model = "m";
  // Unlike the partial update, this replaces all settings: fields left unset here fall back to
  // defaults, so 0.7 becomes 1.0 and 1000 becomes null.
  updateCompositionFields(db(), "c", settings, "u2");
  EXPECT_EQ(composition().dump(),
            R"({"id":"c","name":"draft","model":"m","temperature":1.0,"max_tokens":null,"top_p":1.0,)"
            R"("created_at":"created","updated_at":"u2","response_format":null})");
}

TEST_F(CompositionQueriesTest, CompositionsListByLastChangeAndMessageEditsDoNotMoveThem) {
  // "u5" sorts after "u0", so this row leads the list until "c" is stamped "u9" below.
  insertComposition(db(), "newer", "newer", CompositionRowSettings{}, "t", "u5");
  insertCompositionMessage(db(), "m", "c", 0, "user", "[]");
  EXPECT_THAT(column(getCompositions(db()), "id"), ElementsAre("newer", "c"));
  updateCompositionMessageContent(db(), "m", R"([{"type":"text","text":"hi"}])");
  deleteCompositionMessageById(db(), "m");
  EXPECT_EQ(composition()["updated_at"], "u0");
  updateComposition(db(), "c", {{"model", "x"}}, "u9");
  EXPECT_THAT(column(getCompositions(db()), "id"), ElementsAre("c", "newer"));
}

TEST_F(CompositionQueriesTest, MessagesComeByPositionWithTheirContentParsed) {
  // Inserted in reverse, with position 1 left out, so insertion order cannot pass for position
  // order.
  insertCompositionMessage(db(), "m2", "c", 2, "assistant", R"([{"type":"text","text":"b"}])");
  insertCompositionMessage(db(), "m0", "c", 0, "system", "[]");
  Json messages = getCompositionMessages(db(), "c");
  EXPECT_THAT(column(messages, "id"), ElementsAre("m0", "m2"));
  // Content goes in as JSON text and comes out as a parsed array.
  EXPECT_TRUE(messages[1]["content"].is_array());
  EXPECT_EQ(messages[1]["content"][0]["text"], "b");
  EXPECT_EQ(*getMessageCompositionId(db(), "m2"), "c");
  EXPECT_EQ(getMessageCompositionId(db(), "none"), std::nullopt);
  // The position is free and the content valid, so the role "tool" is what gets refused.
  EXPECT_THROW(insertCompositionMessage(db(), "bad", "c", 3, "tool", "[]"), Error);
}

TEST_F(CompositionQueriesTest, ABrokenStoredContentRejectsTheWholeRead) {
  insertCompositionMessage(db(), "m0", "c", 0, "user", "[]");
  // The insert takes the malformed text without parsing it; the error comes on reading, and the
  // intact m0 is not returned either.
  insertCompositionMessage(db(), "m1", "c", 1, "user", "[{");
  EXPECT_THROW(getCompositionMessages(db(), "c"), Error);
}

TEST_F(CompositionQueriesTest, TheNextMessagePositionFollowsTheHighestAndNeverFillsGaps) {
  // Despite its name, the query returns the next free position: the highest plus one, or 0 when
  // there are no messages.
  EXPECT_EQ(getMaxMessagePosition(db(), "c"), 0);
  for (int position : {0, 1, 5})
    insertCompositionMessage(db(), "m" + std::to_string(position), "c", position, "user", "[]");
  // With positions 0, 1 and 5 the answer is 6, not the unused 2. Once m5 is deleted the highest is
  // 1, so 2 comes next.
  EXPECT_EQ(getMaxMessagePosition(db(), "c"), 6);
  deleteCompositionMessageById(db(), "m5");
  EXPECT_EQ(getMaxMessagePosition(db(), "c"), 2);
  deleteCompositionMessagesByCompId(db(), "c");
  EXPECT_EQ(getMaxMessagePosition(db(), "c"), 0);
  // An unknown composition gives the same answer as an empty one, so 0 does not prove that it
  // exists.
  EXPECT_EQ(getMaxMessagePosition(db(), "unknown"), 0);
}

TEST_F(CompositionQueriesTest, VariablesListByNameInByteOrder) {
  for (const char* name : {"b", "B", "a", "_x"}) insertVariable(db(), std::string("v") + name, "c", name, "");
  // The byte values are B 66, _ 95, a 97 and b 98; a sort that ignored case would put "a" before
  // "B".
  EXPECT_THAT(column(getVariables(db(), "c"), "name"), ElementsAre("B", "_x", "a", "b"));
  // The id is new, so the refusal comes from the name being taken within this composition.
  EXPECT_THROW(insertVariable(db(), "dup", "c", "a", ""), Error);
  deleteVariablesByCompId(db(), "c");
  EXPECT_TRUE(getVariables(db(), "c").empty());
}

TEST_F(CompositionQueriesTest, UpsertVariableKeepsTheOldIdAndTakesTheNewValue) {
  Json first = upsertVariable(db(), "id1", "c", "city", "Paris");
  EXPECT_EQ(first.dump(), R"({"id":"id1","composition_id":"c","name":"city","value":"Paris"})");
  // The match is on composition and name, so the offered "id2" is dropped. Callers must take the
  // id from the returned row.
  Json second = upsertVariable(db(), "id2", "c", "city", "Rome");
  EXPECT_EQ(second.dump(), R"({"id":"id1","composition_id":"c","name":"city","value":"Rome"})");
  EXPECT_EQ(getVariables(db(), "c").size(), 1u);
  EXPECT_TRUE(db().select("SELECT * FROM composition_variable WHERE id = 'id2'").empty());
}

TEST_F(CompositionQueriesTest, ToolLinksInsertUpsertAndGoWithTheirTool) {
  insertTool(db(), "t1", "one", "", "{}", "t", "t");
  insertTool(db(), "t2", "two", "", "{}", "t", "t");
  insertToolLink(db(), "c", "t1", true);
  // A plain insert refuses an existing pair, even with another enabled value; the upsert below
  // switches t1 off and adds t2.
  EXPECT_THROW(insertToolLink(db(), "c", "t1", false), Error);
  upsertToolLink(db(), "c", "t1", false);
  upsertToolLink(db(), "c", "t2", true);
  Json links = db().select("SELECT tool_id, enabled FROM composition_tool_link ORDER BY tool_id");
  EXPECT_EQ(links.dump(), R"([{"tool_id":"t1","enabled":0},{"tool_id":"t2","enabled":1}])");
  EXPECT_EQ(getCompositionToolLinks(db(), "c").size(), 2u);
  // Deleting the tool removes its link too, leaving t2 alone.
  deleteToolById(db(), "t1");
  EXPECT_THAT(column(getCompositionToolLinks(db(), "c"), "tool_id"), ElementsAre("t2"));
  deleteToolLinksByCompId(db(), "c");
  EXPECT_TRUE(getCompositionToolLinks(db(), "c").empty());
}

TEST_F(CompositionQueriesTest, DeletingAFormatLeavesTheCompositionsNameOfIt) {
  insertResponseFormat(db(), "f", "answer", "{}", "t", "t");
  deleteResponseFormatByName(db(), "answer");
  // The composition holds the format's name as plain text, which outlives the format itself.
  EXPECT_EQ(composition()["response_format"], "answer");
}

TEST_F(CompositionQueriesTest, DeletingByNameTakesTheChildren) {
  insertCompositionMessage(db(), "m", "c", 0, "user", "[]");
  insertVariable(db(), "v", "c", "x", "1");
  // The messages and variables refer to the id "c", yet deleting by the name "draft" removes them
  // as well.
  deleteCompositionByName(db(), "draft");
  EXPECT_EQ(getCompositionById(db(), "c"), std::nullopt);
  EXPECT_TRUE(getCompositionMessages(db(), "c").empty());
  EXPECT_TRUE(getVariables(db(), "c").empty());
}

}  // namespace
}  // namespace korvella
