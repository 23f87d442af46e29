#include "core/resolution/resolution.hpp"

#include "core/app/commands.hpp"
#include "core/context/command_registry.hpp"
#include "core/files/image_file.hpp"
#include "core/resolution/find_resource.hpp"
#include "core/storage/settings.hpp"
#include "tests/core/support/case_table.hpp"
#include "tests/core/support/send_fixture.hpp"

#include <gtest/gtest.h>

namespace korvella {
namespace {

class ResolutionTest : public test::SendFixture {
 protected:
  ResolveInput input(const std::string& text, std::vector<VariableValue> variables = {}) {
    return ResolveInput{Json::array({textMessage("user", text)}), std::move(variables), compositionId};
  }
  std::string resolve(const std::string& text, std::vector<VariableValue> variables = {}) {
    auto in = input(text, std::move(variables));
    auto messages = await(resolveComposition(*core, in));
    return messages.at(0).content.at(0)["text"].get<std::string>();
  }
  std::string failure(ResolveInput in) { return failureOf(resolveComposition(*core, in)); }
  std::string failure(const std::string& text) { return failure(input(text)); }
};

struct TextCase {
  const char* text;
  const char* expected;
};

TEST_F(ResolutionTest, BlocksNestAndRepeatWithoutBeingCycles) {
  block("a", "A");
  block("b", "B({{a}})");
  block("b1", "1{{b2}}");
  block("b2", "2{{ b3 }}");
  block("b3", "3{{b4}}");
  block("b4", "4");
  block("greet", "Hello [[name]]");
  block("wrap", "<[[v]]>");
  responseFormat("answer", R"({"type":"object","x":"[[name]]","y":"{{a}}"})");
  TextCase cases[] = {
      {"{{a}}{{a}} {{ a }}", "AA A"},
      {"{{a}} {{b}}", "A B(A)"},
      {"{{b}}{{b}}", "B(A)B(A)"},
      {"{{b1}}", "1234"},
      {"{{greet}}, [[name]]!", "Hello Ann, Ann!"},
      {"[[missing]]|[[empty]]", "|"},
      {"[[code]]", "{{a}}"},
      // A value is inserted literally, but each enclosing block's text is searched once more.
      {"{{wrap}}", "<Ann>"},
      {"{{answer}}", R"({"type":"object","x":"Ann","y":"{{a}}"})"},
      {"{a}} {{a} [[name]", "{a}} {{a} [[name]"},
  };
  std::vector<VariableValue> variables = {
      {"name", "Ann"}, {"empty", ""}, {"code", "{{a}}"}, {"v", "[[name]]"}, {"name", "second"}};
  for (const auto& c : cases) EXPECT_EQ(resolve(c.text, variables), c.expected) << c.text;
}

TEST_F(ResolutionTest, FailuresNameThePlaceholder) {
  block("self", "x{{self}}");
  block("ping", "{{pong}}");
  block("pong", "{{ping}}");
  block("c1", "{{c2}}");
  block("c2", "{{c3}}");
  block("c3", "{{c4}}");
  block("c4", "{{c5}}");
  block("c5", "five");
  block("d1", "{{d2}}");
  block("d2", "{{d3}}");
  block("d3", "{{d4}}");
  block("d4", "{{nothing-carries-this}}");
  block("deep-missing", "{{absent}}");
  TextCase cases[] = {
      {"{{self}}", R"(Circular reference detected: "{{self}}")"},
      {"{{ping}}", R"(Circular reference detected: "{{ping}}")"},
      {"{{c1}}", R"(Nesting limit exceeded (3 levels) for resource "{{c5}}")"},
      // Depth is tested before the lookup.
      {"{{d1}}", R"(Nesting limit exceeded (3 levels) for resource "{{nothing-carries-this}}")"},
      {"{{ }}",
       R"(Unresolved resource: "{{}}". No block, response format, RAG space, or CSV with that name.)"},
      {"{{Self}}",
       R"(Unresolved resource: "{{Self}}". No block, response format, RAG space, or CSV with that name.)"},
      // Siblings are looked up before an earlier block is opened.
      {"{{deep-missing}} {{gone}}",
       R"(Unresolved resource: "{{gone}}". No block, response format, RAG space, or CSV with that name.)"},
  };
  for (const auto& c : cases) EXPECT_EQ(failure(c.text), c.expected) << c.text;
}

TEST_F(ResolutionTest, FindResourceLooksInItsOrderByExactName) {
  block("shared", "block");
  responseFormat("format", "{}");
  ragSpace("space");
  csvTable("table", {"a"}, {});
  EXPECT_EQ(findResource(db(), " shared ")->type, "block");
  EXPECT_EQ(findResource(db(), "format")->type, "response-format");
  EXPECT_EQ(findResource(db(), "space")->type, "rag");
  EXPECT_EQ(findResource(db(), "table")->type, "csv");
  EXPECT_EQ(findResource(db(), "table")->resource["name"], "table");
  EXPECT_FALSE(findResource(db(), "Shared"));
  EXPECT_FALSE(findResource(db(), ""));
}

TEST_F(ResolutionTest, RagTakesTheSelectionInDocumentAndPositionOrder) {
  auto space = ragSpace("kb");
  auto old = ragDocument(space, "2024-01-01T00:00:00.000Z", {"old-0", "old-1"});
  auto recent = ragDocument(space, "2024-02-01T00:00:00.000Z", {"new-0", "new-1"});
  ragSpace("empty");
  EXPECT_EQ(resolve("{{kb}}"), "new-0\n---\nnew-1\n---\nold-0\n---\nold-1");
  EXPECT_EQ(resolve("{{empty}}"), "(no chunks available)");

  setCompositionRagSelections(db(), compositionId, space, {old[1], recent[0]});
  EXPECT_EQ(resolve("{{kb}}|{{kb}}"), "new-0\n---\nold-1|new-0\n---\nold-1");

  // The separator is read at each use; a stored empty text joins the chunks directly.
  await(setSetting(*core, "chunk_separator", " / "));
  EXPECT_EQ(resolve("{{kb}}"), "new-0 / old-1");
  await(setSetting(*core, "chunk_separator", ""));
  EXPECT_EQ(resolve("{{kb}}"), "new-0old-1");
}

TEST_F(ResolutionTest, VariablesInsideChunksAreReplacedButPlaceholdersStay) {
  auto space = ragSpace("kb");
  ragDocument(space, now(), {"for [[who]] see {{kb}}"});
  EXPECT_EQ(resolve("{{kb}}", {{"who", "Bo"}}), "for Bo see {{kb}}");
}

TEST_F(ResolutionTest, CsvRendersItsSelectionInTheChosenFormat) {
  auto table = csvTable("t", {"a", "b"}, {{"1", "2"}, {"3"}, {"x,y", "z"}});
  csvTable("empty", {"a"}, {});
  struct Case {
    const char* format;
    std::vector<std::string> selection;  // ids of table rows; none selects every row
    const char* expected;
  };
  const Case cases[] = {
      {"csv", {}, "a,b\r\n1,2\r\n3\r\n\"x,y\",z"},
      {"markdown", {table[1], table[2]}, "| a | b |\n| --- | --- |\n| 1 | 2 |\n| 3 |"},
      {"json",
       {table[2], table[1]},
       "[\n  {\n    \"a\": \"1\",\n    \"b\": \"2\"\n  },\n  {\n    \"a\": \"3\",\n    \"b\": \"\"\n  }\n]"},
      {"unknown", {table[3]}, "a,b\r\n\"x,y\",z"},
  };
  for (const auto& c : cases) {
    setCompositionCsvFormat(db(), compositionId, table[0], c.format);
    setCompositionCsvSelections(db(), compositionId, table[0], c.selection);
    EXPECT_EQ(resolve("{{t}}"), c.expected) << c.format;
    EXPECT_EQ(resolve("{{empty}}"), "(no rows available)") << c.format;
  }
}

TEST_F(ResolutionTest, CsvJsonKeepsJavaScriptObjectRules) {
  // A repeated header keeps its first place and the later value; index-like keys come first.
  EXPECT_EQ(renderCsvRows({"k", "2", "k", "1"}, {{"a", "b", "c", "d", "dropped"}}, "json"),
            "[\n  {\n    \"1\": \"d\",\n    \"2\": \"b\",\n    \"k\": \"c\"\n  }\n]");
  EXPECT_EQ(renderCsvRows({}, {{"a"}}, "markdown"), "|  |\n|  |\n| a |");
}

TEST_F(ResolutionTest, RagAndCsvNeedAComposition) {
  ragSpace("kb");
  csvTable("t", {"a"}, {{"1"}});
  auto noComposition = [&](const std::string& text) {
    auto in = input(text);
    in.compositionId = "";
    return failure(in);
  };
  EXPECT_EQ(noComposition("{{kb}}"), "No active composition for RAG resolution");
  EXPECT_EQ(noComposition("{{t}}"), "No active composition for CSV resolution");
}

TEST_F(ResolutionTest, ImagePartsBecomeSendableUrls) {
  saveImage("cat.png", "\x89PNG-bytes");
  const std::string catUri = "data:image/png;base64," + encodeBase64("\x89PNG-bytes");
  struct Case {
    std::string url;
    std::string expected;  // the URL sent, or the failure
  };
  const Case cases[] = {
      {"korvella-image:cat.png", catUri},
      {"HTTPS://example.com/a.png", "HTTPS://example.com/a.png"},
      {"http://example.com/a.png", "http://example.com/a.png"},
      {"DATA:image/gif;base64,R0lG", "DATA:image/gif;base64,R0lG"},
      {"korvella-image:gone.png", R"(Image not found: "gone.png". It may have been deleted.)"},
      {"korvella-image:../korvella.db", R"(Image not found: "../korvella.db". It may have been deleted.)"},
      {"ftp://example.com/a.png",
       R"(Invalid image URL: "ftp://example.com/a.png". Must be an http/https URL, a data URI, or a library image.)"},
      {"", R"(Invalid image URL: "". Must be an http/https URL, a data URI, or a library image.)"},
      {"file:///etc/passwd",
       R"(Invalid image URL: "file:///etc/passwd". Must be an http/https URL, a data URI, or a library image.)"},
  };
  for (const auto& c : cases) {
    Json part = {{"type", "image_url"}, {"image_url", {{"url", c.url}, {"detail", "low"}}}};
    ResolveInput in{
        Json::array({Json{{"role", "user"}, {"content", Json::array({part})}}}), {}, compositionId};
    try {
      auto messages = await(resolveComposition(*core, in));
      Json expected = {{"type", "image_url"}, {"image_url", {{"url", c.expected}, {"detail", "low"}}}};
      EXPECT_EQ(messages[0].content[0], expected) << c.url;
    } catch (const std::exception& error) {
      EXPECT_EQ(error.what(), c.expected) << c.url;
    }
  }
}

TEST_F(ResolutionTest, MessagesKeepTheirRolesPartsAndOrder) {
  block("a", "A");
  Json messages = Json::array({
      textMessage("system", "{{a}}"),
      Json{{"role", "user"},
           {"content", Json::array({Json{{"type", "text"}, {"text", "[[x]]"}},
                                    Json{{"type", "image_url"}, {"image_url", {{"url", "https://e/x.png"}}}},
                                    Json{{"type", "input_audio"}, {"input_audio", {{"data", "..."}}}}})}},
      Json{{"role", "assistant"}, {"content", Json::array()}},
  });
  ResolveInput in{messages, {{"x", "1"}}, compositionId};
  auto resolved = toJson(await(resolveComposition(*core, in)));
  EXPECT_EQ(resolved, Json::parse(R"([
    {"role": "system", "content": [{"type": "text", "text": "A"}]},
    {"role": "user", "content": [{"type": "text", "text": "1"},
                                 {"type": "image_url", "image_url": {"url": "https://e/x.png"}},
                                 {"type": "input_audio", "input_audio": {"data": "..."}}]},
    {"role": "assistant", "content": []}
  ])"));
}

TEST_F(ResolutionTest, ValidateVariablesListsDirectNamesFirstThenThroughBlocks) {
  block("blk", "[[c]] [[a]] {{inner}}");
  block("inner", "[[d]] {{blk}}");
  block("v1", "[[n1]]{{v2}}");
  block("v2", "[[n2]]{{v3}}");
  block("v3", "[[n3]]{{v4}}");
  block("v4", "[[n4]]{{v5}}");
  block("v5", "[[n5]]");
  responseFormat("fmt", "[[only-in-format]]");
  auto space = ragSpace("kb");
  ragDocument(space, now(), {"[[only-in-chunk]]"});
  Json messages = Json::array({textMessage("system", "[[b]] {{blk}} {{fmt}} {{kb}}"),
                               textMessage("user", "[[ a ]] [[e]] [[b]] {{v1}} {{nothing}}")});
  ResolveInput in{messages, {{"a", "1"}, {"e", ""}, {"n2", std::nullopt}}, compositionId};
  EXPECT_EQ(validateVariables(db(), in),
            (std::vector<std::string>{"b", "e", "c", "d", "n1", "n2", "n3", "n4"}));
}

// The page lists the same names in its variables dialog: both follow one case table.
TEST_F(ResolutionTest, ValidateVariablesWalksBlocksAsTheSharedCaseTableSays) {
  Json table = test::loadCaseTable("variable_walk.json");
  ASSERT_FALSE(table["cases"].empty());
  for (const Json& c : table["cases"]) {
    db().execute("DELETE FROM block");
    for (const auto& [name, content] : c["blocks"].items()) block(name, content.get<std::string>());
    Json messages = Json::array();
    for (const Json& text : c["messages"]) messages.push_back(textMessage("user", text.get<std::string>()));
    EXPECT_EQ(Json(validateVariables(db(), ResolveInput{messages, {}, compositionId})), c["expected"])
        << c["note"];
  }
}

TEST_F(ResolutionTest, CommandsReadTheirArgumentsFirst) {
  block("a", "A [[x]]");
  CommandRegistry registry;
  registerCoreCommands(registry, *core);
  Json args = {{"messages", Json::array({textMessage("user", "{{a}}")})},
               {"variables", Json::array({Json{{"name", "x"}, {"value", ""}}})},
               {"compositionId", compositionId}};
  EXPECT_EQ(await(registry.call("plugin:core|resolveComposition", args)),
            Json::parse(R"([{"role": "user", "content": [{"type": "text", "text": "A "}]}])"));
  EXPECT_EQ(await(registry.call("plugin:core|validateVariables", args)), Json::array({"x"}));
  args["compositionId"] = nullptr;
  EXPECT_EQ(await(registry.call("plugin:core|validateVariables", args)), Json::array({"x"}));

  const std::pair<const char*, Json> malformed[] = {
      {"messages", Json("text")},
      {"messages", Json::array({Json{{"role", "user"}, {"content", "not a list"}}})},
      {"variables", Json::array({Json{{"name", 3}}})},
  };
  for (const auto& [member, value] : malformed) {
    Json bad = args;
    bad[member] = value;
    EXPECT_EQ(failureOf(registry.call("plugin:core|resolveComposition", bad)).rfind("Invalid argument \"", 0),
              0u)
        << value.dump();
  }
}

}  // namespace
}  // namespace korvella
