/*
 * Exports compositions and checks the resulting JSON record, which holds each message both as
 * written and as resolved, next to the settings, variables and tools. Images, blocks and tools are
 * stored first, because the export looks them up while it resolves the messages of a composition
 * built in memory. Some tests call exportComposition directly, others go through the command
 * registry, whose reply pairs the record with its text from exportText. Failures are compared by
 * their full message.
 */
#include "core/export/export_composition.hpp"

#include "core/app/commands.hpp"
#include "core/context/command_registry.hpp"
#include "core/files/image_file.hpp"
#include "tests/core/support/send_fixture.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>

namespace korvella {
namespace {

using ::testing::MatchesRegex;

class ExportCompositionTest : public test::SendFixture {
 protected:
  // For exports that are expected to succeed; the failing ones are handed to failureOf unawaited,
  // which yields the message.
  Json exported(std::optional<ActiveComposition> active) {
    return await(exportComposition(*core, std::move(active)));
  }
};

TEST_F(ExportCompositionTest, WritesTheRecordInItsOrderWithJavaScriptNumbers) {
  saveImage("cat.png", "meow");
  block("greeting", "Hello [[name]]");
  auto weather = tool("get_weather", "Weather of a city", R"({"type":"object","required":["city"]})");
  // These parameters are not JSON, and the record gives an empty object in their place instead of
  // failing.
  auto muted = tool("muted", "Off for now", "not json");
  Json image = {{"type", "image_url"},
                {"image_url", {{"url", toKorvellaImageUrl("cat.png")}, {"detail", "high"}}}};
  // Resolution nests: {{greeting}} brings in the block "Hello [[name]]", whose variable is then
  // filled with Ann. [[unset]] has an empty value, so the text becomes "Hello Ann, !".
  Json messages = Json::array({textMessage("system", "{{greeting}}, [[unset]]!"),
                               Json{{"id", "m2"}, {"role", "user"}, {"content", Json::array({image})}}});
  // deleted-tool belongs to no stored tool and is left out of the record, whereas muted is stored
  // and stays, with enabled false.
  auto active = composition(messages, {{"name", "Ann"}, {"unset", ""}},
                            {{weather, true}, {"deleted-tool", true}, {muted, false}});
  active.settings.model = "";
  // Expected as 1, without a fraction, as JavaScript writes it. max_tokens is not set here and
  // comes out as null.
  active.settings.temperature = 1.0;
  active.settings.topP = 0.9;
  // The record has no member for the response format, so this text must appear nowhere.
  active.settings.responseFormat = "ignored";
  Json record = exported(active);

  EXPECT_THAT(record["exported_at"].get<std::string>(),
              MatchesRegex("[0-9]{4}-[0-9]{2}-[0-9]{2}T[0-9]{2}:[0-9]{2}:[0-9]{2}\\.[0-9]{3}Z"));
  // The time differs on each run, so it is checked by pattern first and then replaced by a fixed
  // text for the comparison below.
  record["exported_at"] = "T";
  EXPECT_EQ(exportText(record), R"({
  "name": "comp",
  "model": "",
  "temperature": 1,
  "max_tokens": null,
  "top_p": 0.9,
  "messages": [
    {
      "role": "system",
      "content_source": [
        {
          "type": "text",
          "text": "{{greeting}}, [[unset]]!"
        }
      ],
      "content_resolved": [
        {
          "type": "text",
          "text": "Hello Ann, !"
        }
      ]
    },
    {
      "role": "user",
      "content_source": [
        {
          "type": "image_url",
          "image_url": {
            "url": "korvella-image:cat.png",
            "detail": "high"
          }
        }
      ],
      "content_resolved": [
        {
          "type": "image_url",
          "image_url": {
            "url": "data:image/png;base64,bWVvdw==",
            "detail": "high"
          }
        }
      ]
    }
  ],
  "variables": [
    {
      "name": "name",
      "value": "Ann"
    },
    {
      "name": "unset",
      "value": ""
    }
  ],
  "tools": [
    {
      "name": "get_weather",
      "description": "Weather of a city",
      "parameters": {
        "type": "object",
        "required": [
          "city"
        ]
      },
      "enabled": true
    },
    {
      "name": "muted",
      "description": "Off for now",
      "parameters": {},
      "enabled": false
    }
  ],
  "exported_at": "T"
})");
}

TEST_F(ExportCompositionTest, FailsWithoutACompositionOrWithAResolutionFailure) {
  EXPECT_EQ(failureOf(exportComposition(*core, std::nullopt)), "No active composition");
  // No image of this name was saved, so resolving the message fails; the error gives the bare file
  // name without the korvella-image: prefix.
  Json image = {{"type", "image_url"}, {"image_url", {{"url", "korvella-image:gone.png"}}}};
  auto active = composition(Json::array({Json{{"role", "user"}, {"content", Json::array({image})}}}));
  EXPECT_EQ(failureOf(exportComposition(*core, active)),
            R"(Image not found: "gone.png". It may have been deleted.)");
  active = composition(Json::array({textMessage("user", "{{nope}}")}));
  EXPECT_EQ(
      failureOf(exportComposition(*core, active)),
      R"(Unresolved resource: "{{nope}}". No block, response format, RAG space, or CSV with that name.)");
}

TEST_F(ExportCompositionTest, TheCommandGivesTheClipboardTextAndTheRecord) {
  CommandRegistry registry;
  registerCoreCommands(registry, *core);
  Json row = getCompositionById(db(), compositionId).value();
  // Changes only the local copy, not the stored row, so finding 512 and 0.7 in the export shows
  // that the command works from its arguments.
  row["max_tokens"] = 512;
  row["temperature"] = 0.7;
  Json args = {{"composition", row},
               {"messages", Json::array({textMessage("user", "Hi")})},
               {"variables", Json::array()},
               {"toolLinks",
                Json::array({Json{{"composition_id", compositionId}, {"tool_id", "x"}, {"enabled", 1}}})}};
  Json reply = await(registry.call("plugin:core|exportComposition", args));
  EXPECT_EQ(reply["text"], exportText(reply["record"]));
  EXPECT_EQ(reply["record"]["max_tokens"], 512);
  // The link points to a tool "x" that was never stored, so no tool is listed.
  EXPECT_EQ(reply["record"]["tools"], Json::array());
  // The space after the colon and the line break show the indented form, and 0.7 must not grow
  // extra digits.
  EXPECT_NE(reply["text"].get<std::string>().find("\"temperature\": 0.7,\n"), std::string::npos);
  // A null composition has to fail just as a missing one does in the direct call.
  args["composition"] = nullptr;
  EXPECT_EQ(failureOf(registry.call("plugin:core|exportComposition", args)), "No active composition");
}

// A member nested as deep as a text may be (an 8,000-deep one took 109 s) is exported at once.
TEST_F(ExportCompositionTest, ExportsAMemberNestedToTheDepthBoundQuickly) {
  CommandRegistry registry;
  registerCoreCommands(registry, *core);
  // Starts from a valid text part and adds a member that a text part does not need, to see that it
  // is carried along.
  Json part = textMessage("user", "Hi")["content"][0];
  // Gives 990 arrays, each inside the next, with the innermost empty.
  part["deep"] = parseJson(std::string(990, '[') + std::string(990, ']'));
  Json args = {{"composition", getCompositionById(db(), compositionId).value()},
               {"messages", Json::array({Json{{"role", "user"}, {"content", Json::array({part})}}})},
               {"variables", Json::array()},
               {"toolLinks", Json::array()}};
  // The clock starts after the arguments are built, so only the command itself is timed.
  auto start = std::chrono::steady_clock::now();
  Json reply = await(registry.call("plugin:core|exportComposition", args));
  auto took = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start);
  EXPECT_LT(took.count(), 2000);
  // Puts the measured time into the test report, where a slow drift shows before the two-second
  // bound is hit.
  RecordProperty("export_ms", static_cast<int>(took.count()));
  EXPECT_EQ(reply["record"]["messages"][0]["content_source"][0]["deep"], part["deep"]);
}

}  // namespace
}  // namespace korvella
