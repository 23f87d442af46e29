// The credential commands as the page calls them, over the command table and a real core loop,
// against the real Secret Service (see secret_store_test.cpp).
#include "core/app/commands.hpp"
#include "core/context/command_registry.hpp"
#include "core/context/core_context.hpp"
#include "src/platform/linux/secret_store.hpp"

#include <gtest/gtest.h>

#include <cstdlib>

namespace korvella {
namespace {

// Runs the commands against the keyring of the session, which outlives a test. Each test therefore
// begins by deleting the entry and ends the same way.
class KeyringCredentialCommandsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The skip returns from SetUp, so without a keyring no command is registered and no test body
    // runs.
    if (!std::getenv("GNOME_KEYRING_CONTROL")) GTEST_SKIP() << "needs scripts/with-keyring.sh";
    registerCoreCommands(registry, core);
    // A null value deletes whatever an earlier run left behind; without this the first get could
    // find an old entry.
    ASSERT_TRUE(call("plugin:credentials|set", {{"key", kServiceKeySetting}, {"value", nullptr}}).first);
  }
  // googletest runs this after a failed or skipped SetUp too, so the result is not looked at.
  void TearDown() override { call("plugin:credentials|set", {{"key", kServiceKeySetting}, {"value", ""}}); }

  std::pair<bool, Json> call(const std::string& command, Json args) {
    // Stays as the result if no reply comes in time, so a comparison then fails with "no reply" in
    // its output.
    std::pair<bool, Json> result{false, Json("no reply")};
    registry.dispatch(loop, command, std::move(args), [&](bool ok, Json value) {
      result = {ok, std::move(value)};
    });
    // A loop that ran out of work stays stopped, and run_for would return at once on the second
    // call without this.
    loop.restart();
    // Ten seconds is the upper bound; the run ends as soon as no work is left.
    loop.run_for(std::chrono::seconds(10));
    return result;
  }

  asio::io_context loop;
  NullEventSink events;
  SecretServiceStore store;
  // Built from loop, events and store, so it must stay declared after them; it is then also
  // destroyed before them.
  CoreContext core{loop, CoreConfig{}, events, store};
  CommandRegistry registry;
};

TEST_F(KeyringCredentialCommandsTest, SetThenGetGivesTheTextAndEmptyDeletes) {
  // An entry that does not exist is a success with null, not an error.
  EXPECT_EQ(call("plugin:credentials|get", {{"key", kServiceKeySetting}}),
            std::make_pair(true, Json(nullptr)));
  EXPECT_EQ(call("plugin:credentials|set", {{"key", kServiceKeySetting}, {"value", "sk-or-abc"}}),
            std::make_pair(true, Json(nullptr)));
  EXPECT_EQ(call("plugin:credentials|get", {{"key", kServiceKeySetting}}),
            std::make_pair(true, Json("sk-or-abc")));
  EXPECT_TRUE(call("plugin:credentials|set", {{"key", kServiceKeySetting}, {"value", ""}}).first);
  EXPECT_EQ(call("plugin:credentials|get", {{"key", kServiceKeySetting}}),
            std::make_pair(true, Json(nullptr)));
  // A missing value counts as null: delete, and deleting nothing succeeds.
  EXPECT_TRUE(call("plugin:credentials|set", {{"key", kServiceKeySetting}}).first);
}

TEST_F(KeyringCredentialCommandsTest, MalformedCallsChangeNothing) {
  // A known value is stored first, so that the last check can tell whether a refused call touched
  // it.
  ASSERT_TRUE(call("plugin:credentials|set", {{"key", kServiceKeySetting}, {"value", "sk-or-kept"}}).first);
  struct Case {
    const char* command;
    Json args;
    const char* error;
  };
  // Three of the set calls carry an empty value, which deletes in a well-formed call. If one were
  // carried out on the kept entry despite its fault, the final get would give null.
  const Case cases[] = {
      {"plugin:credentials|set",
       {{"key", kServiceKeySetting}, {"value", 42}},
       "Invalid argument \"value\": expected a text"},
      {"plugin:credentials|set", {{"value", ""}}, "Missing argument \"key\""},
      {"plugin:credentials|get", {{"key", 7}}, "Invalid argument \"key\": expected a text"},
      {"plugin:credentials|set", Json::array({kServiceKeySetting, ""}),
       "Invalid arguments: expected an object of named arguments"},
      {"plugin:credentials|set",
       {{"key", "other_key"}, {"value", ""}},
       "The credential store serves no entry for the key \"other_key\""},
  };
  for (const auto& c : cases) {
    // call() takes its arguments by value, so c.args is still whole for the failure text.
    EXPECT_EQ(call(c.command, c.args), std::make_pair(false, Json(c.error))) << c.args.dump();
  }
  EXPECT_EQ(call("plugin:credentials|get", {{"key", kServiceKeySetting}}),
            std::make_pair(true, Json("sk-or-kept")));
}

}  // namespace
}  // namespace korvella
