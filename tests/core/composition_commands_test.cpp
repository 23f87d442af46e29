// The composition commands as the page calls them: argument names, defaults, and calls refused
// before anything is stored.

#include "core/app/commands.hpp"
#include "core/compositions/composition_writer.hpp"
#include "core/context/command_registry.hpp"
#include "core/files/composition_file.hpp"
#include "core/storage/queries.hpp"
#include "tests/core/support/run_awaitable.hpp"
#include "tests/core/support/services_fixture.hpp"

#include <gtest/gtest.h>

namespace korvella {
namespace {

class CompositionCommandsTest : public test::CommandsTest {
 protected:
  // A short delay lets the waits for pending writes end quickly, while edits still go through the
  // delayed writer.
  CompositionCommandsTest() { core.compositionWriter().setDelay(std::chrono::milliseconds(20)); }
};

TEST_F(CompositionCommandsTest, EveryServiceByItsNamedArguments) {
  Json composition = call("createComposition", {{"name", "Draft One"}});
  std::string id = composition["id"];
  // The name is normalised when the composition is created, and the file read further down is
  // found under this form.
  EXPECT_EQ(composition["name"], "draft-one");
  EXPECT_EQ(composition["model"], "");
  call("updateComposition",
       {{"compositionId", id}, {"changes", {{"model", "m"}, {"response_format", "answer"}}}});
  Json message = call("createCompositionMessage", {{"compositionId", id}, {"role", "user"}});
  // The call passed no parts, so the message starts with a single empty text part instead of an
  // empty list.
  EXPECT_EQ(message["content"], Json::array({Json{{"type", "text"}, {"text", ""}}}));
  Json parts = Json::array({Json{{"type", "image_url"}, {"image_url", {{"url", "korvella-image:a.png"}}}}});
  call("updateCompositionMessage", {{"messageId", message["id"]}, {"parts", parts}});
  Json tool = call("createTool", {{"name", "search"}, {"description", ""}, {"parameters", "{}"}});
  call("setToolLink", {{"compositionId", id}, {"toolId", tool["id"]}, {"enabled", true}});
  EXPECT_EQ(call("upsertVariable", {{"compositionId", id}, {"name", "who"}, {"value", "Ada"}})["value"],
            "Ada");
  // The edits reach the file through the delayed writer, so reading it before nothing is pending
  // could show an older state.
  ASSERT_TRUE(runUntil([&] { return core.compositionWriter().pendingCount() == 0; }));
  ParsedComposition file = readCompositionFile(dir(ResourceKind::Composition) / "draft-one.md").parsed;
  EXPECT_EQ(file.settings.model, "m");
  EXPECT_EQ(file.settings.response_format, "answer");
  // The link was made with the tool's id, but the file records the tool by its name.
  EXPECT_EQ(file.settings.tools, (Json{{"search", true}}));
  EXPECT_EQ(file.messages.at(0).content, parts);
  call("deleteCompositionMessage", {{"messageId", message["id"]}});
  call("deleteComposition", {{"compositionId", id}});
  EXPECT_TRUE(call("getCompositions").empty());
  // The message was deleted just before its composition, with no wait between the two; no write
  // may be left over for a composition that is gone.
  EXPECT_EQ(core.compositionWriter().pendingCount(), 0u);
}

TEST_F(CompositionCommandsTest, MalformedCallsAreRefusedBeforeAnythingIsStored) {
  Json composition = call("createComposition", {{"name", "c"}});
  std::string id = composition["id"];
  EXPECT_EQ(refusal("createCompositionMessage", {{"compositionId", id}, {"role", "tool"}}),
            "Invalid argument \"role\": expected \"system\", \"user\" or \"assistant\"");
  // A name among the changes is refused with an error rather than silently skipped.
  EXPECT_EQ(refusal("updateComposition", {{"compositionId", id}, {"changes", {{"name", "other"}}}}),
            "A composition's name cannot be changed");
  EXPECT_EQ(refusal("updateComposition", {{"id", id}, {"changes", Json::object()}}),
            "Missing argument \"compositionId\"");
  // A number does not pass for a boolean: 1 is refused, not taken as true.
  EXPECT_EQ(refusal("setToolLink", {{"compositionId", id}, {"toolId", "t"}, {"enabled", 1}}),
            "Invalid argument \"enabled\": expected true or false");
  EXPECT_EQ(refusal("upsertVariable", {{"compositionId", id}, {"name", "x"}}), "Missing argument \"value\"");
  EXPECT_TRUE(getCompositionMessages(db(), id).empty());
  EXPECT_TRUE(getVariables(db(), id).empty());
  // Together with the empty rows above, this shows that the refused calls neither stored anything
  // nor left a file write waiting.
  EXPECT_EQ(core.compositionWriter().pendingCount(), 0u);
}

}  // namespace
}  // namespace korvella
