/*
 * Checks how settings are saved and read back through `setSetting` and `getSetting`. Ordinary keys
 * live as rows of `app_settings`, while the service key goes to the credential store and falls
 * back to a table row only on reading. The tests write through the public calls, then look at the
 * table and at `memoryStore` directly, so a value kept in the wrong place shows even when reading
 * it back works.
 */
#include "core/storage/settings.hpp"

#include "core/context/credential_store.hpp"
#include "core/storage/database.hpp"
#include "core/util/error.hpp"
#include "tests/core/support/core_fixture.hpp"

#include <gtest/gtest.h>

namespace korvella {
namespace {

using Text = std::optional<std::string>;

class SettingsTest : public test::CoreTest {
 protected:
  SettingsTest() { initDb(core); }

  Text get(const std::string& key) { return run(getSetting(core, key)); }
  void set(const std::string& key, const Json& value) { run(setSetting(core, key, value)); }
  Json rows(const std::string& key) {
    return core.db().select("SELECT * FROM app_settings WHERE key = $1", Json::array({key}));
  }
  // Writes the table directly, past `setSetting`, which is how a service key row can exist here at
  // all.
  void putLegacyRow(const std::string& key, const Json& value) {
    core.db().execute("INSERT INTO app_settings (key, value) VALUES ($1, $2)", Json::array({key, value}));
  }
  // Returns "succeeded" when nothing is thrown, so a missing failure shows up as a text mismatch.
  // Other exception types pass through to the test runner.
  std::string failureOf(asio::awaitable<void> call) {
    try {
      run(std::move(call));
    } catch (const Error& error) {
      return error.what();
    }
    return "succeeded";
  }
};

const std::string kKey = kServiceKeySetting;

TEST_F(SettingsTest, MissingAndNullRowsReadAsNothing) {
  EXPECT_EQ(get("theme"), std::nullopt);
  putLegacyRow("default_model", nullptr);
  EXPECT_EQ(get("default_model"), std::nullopt);
}

TEST_F(SettingsTest, SettingTwiceLeavesOneRowWithTheSecondValue) {
  set("theme", "dark");
  set("theme", "light");
  Json stored = rows("theme");
  ASSERT_EQ(stored.size(), 1u);
  EXPECT_EQ(stored[0]["value"], "light");
  EXPECT_EQ(get("theme"), "light");
}

TEST_F(SettingsTest, ValuesAreStoredUnchangedAndNumbersComeBackAsText) {
  // An empty text stays an empty text and only null reads as nothing; 512 is saved as a number and
  // read as "512".
  const std::vector<std::pair<Json, Text>> cases = {
      {"\n---\n", "\n---\n"}, {"", ""}, {512, "512"}, {1.5, "1.5"}, {nullptr, std::nullopt}};
  for (const auto& [value, expected] : cases) {
    set("chunk_separator", value);
    EXPECT_EQ(get("chunk_separator"), expected) << value.dump();
  }
  EXPECT_THROW(set("theme", Json::object()), Error);
}

TEST_F(SettingsTest, TheServiceKeyLivesInTheCredentialStoreOnly) {
  set(kKey, "sk-new");
  EXPECT_EQ(memoryStore.entry(kKey), "sk-new");
  EXPECT_TRUE(rows(kKey).empty());
  EXPECT_EQ(get(kKey), "sk-new");
}

TEST_F(SettingsTest, ALegacyRowIsReadUntilTheNextSaveMovesIt) {
  putLegacyRow(kKey, "sk-legacy");
  EXPECT_EQ(get(kKey), "sk-legacy");
  set(kKey, "sk-new");
  EXPECT_EQ(memoryStore.entry(kKey), "sk-new");
  EXPECT_TRUE(rows(kKey).empty());
  EXPECT_EQ(get(kKey), "sk-new");
}

TEST_F(SettingsTest, SavingAnEmptyKeyClearsStoreAndLegacyRow) {
  // Both places are filled again in each round, so the null round proves its own removal.
  for (const Json& empty : {Json(""), Json(nullptr)}) {
    memoryStore.put(kKey, "sk-old");
    putLegacyRow(kKey, "sk-legacy");
    set(kKey, empty);
    EXPECT_EQ(memoryStore.entry(kKey), std::nullopt);
    EXPECT_TRUE(rows(kKey).empty());
    EXPECT_EQ(get(kKey), std::nullopt);
  }
}

TEST_F(SettingsTest, TheStoreWinsOverADifferentLegacyRow) {
  memoryStore.put(kKey, "sk-store");
  putLegacyRow(kKey, "sk-legacy");
  EXPECT_EQ(get(kKey), "sk-store");
}

TEST_F(SettingsTest, AFailingStoreRejectsWithItsTextAndKeepsTheLegacyRow) {
  // With this row present, a read that fell back on a store error would return "sk-legacy" instead
  // of throwing.
  putLegacyRow(kKey, "sk-legacy");
  memoryStore.failWith("Secret Service is not available");
  EXPECT_EQ(failureOf(setSetting(core, kKey, "sk-secret-value")), "Secret Service is not available");
  EXPECT_EQ(rows(kKey)[0]["value"], "sk-legacy");
  try {
    get(kKey);
    ADD_FAILURE() << "read through a failing store";
  } catch (const Error& error) {
    EXPECT_STREQ(error.what(), "Secret Service is not available");
  }
}

TEST_F(SettingsTest, TheServiceKeyMustBeText) {
  // Other keys accept numbers, as 512 above; this one is refused before anything reaches the
  // store.
  std::string failure = failureOf(setSetting(core, kKey, 12345));
  EXPECT_EQ(failure, "Invalid argument \"value\": expected a text");
  EXPECT_EQ(memoryStore.entry(kKey), std::nullopt);
}

TEST_F(SettingsTest, OtherKeysNeverTouchTheStore) {
  memoryStore.failWith("store down");
  set("theme", "dark");
  EXPECT_EQ(get("theme"), "dark");
}

// Leaves out `initDb`, so the save must fail before the store is written.
class SettingsWithoutDatabaseTest : public test::CoreTest {};

TEST_F(SettingsWithoutDatabaseTest, NothingIsWrittenBeforeTheDatabaseIsOpen) {
  EXPECT_THROW(run(setSetting(core, kKey, "sk-new")), Error);
  EXPECT_EQ(memoryStore.entry(kKey), std::nullopt);
}

}  // namespace
}  // namespace korvella
