// Runs against the real Secret Service: under `dbus-run-session -- scripts/with-keyring.sh`, which
// starts a private, unlocked GNOME Keyring. Without it the keyring tests are skipped; the test of
// a missing Secret Service runs everywhere.
#include "src/platform/linux/secret_store.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <future>
#include <iostream>

namespace korvella {
namespace {

using namespace std::chrono_literals;

// When ok is true and value is empty after a read, the store answered that there is no entry; that
// is not an error. A write leaves value empty in either case.
struct Outcome {
  bool ok = false;
  OptionalText value;
  std::string error;
};

// An exception_ptr can be read only by rethrowing it. It must not be null, and an exception that
// does not derive from std::exception passes on to the caller.
std::string textOf(std::exception_ptr error) {
  try {
    std::rethrow_exception(error);
  } catch (const std::exception& e) {
    return e.what();
  }
}

// Turns the callback interface into a blocking call. A null error pointer means success.
Outcome getNow(CredentialStore& store, const std::string& key) {
  std::promise<Outcome> result;
  store.get(key, [&](std::exception_ptr error, OptionalText value) {
    result.set_value(error ? Outcome{false, {}, textOf(error)} : Outcome{true, std::move(value), {}});
  });
  // Taking the future after the call is fine: a result set earlier stays in the state the two
  // share.
  auto future = result.get_future();
  // A store that does not answer becomes an ordinary failed outcome, so the test fails instead of
  // hanging.
  if (future.wait_for(10s) != std::future_status::ready) return Outcome{false, {}, "timed out"};
  return future.get();
}

Outcome setNow(CredentialStore& store, const std::string& key, OptionalText value) {
  std::promise<Outcome> result;
  store.set(key, value, [&](std::exception_ptr error) {
    result.set_value(error ? Outcome{false, {}, textOf(error)} : Outcome{true, {}, {}});
  });
  auto future = result.get_future();
  if (future.wait_for(10s) != std::future_status::ready) return Outcome{false, {}, "timed out"};
  return future.get();
}

class KeyringSecretStoreTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The skip leaves SetUp and the test body is not run, but gtest still calls TearDown.
    if (!std::getenv("GNOME_KEYRING_CONTROL")) GTEST_SKIP() << "needs scripts/with-keyring.sh";
    // Starts each test without an entry, even if an earlier run ended before its cleanup.
    ASSERT_TRUE(setNow(store, kServiceKeySetting, std::nullopt).ok);
  }
  // The outcome is ignored on purpose here, as this also runs after a skip, when there may be no
  // keyring to answer.
  void TearDown() override { setNow(store, kServiceKeySetting, std::nullopt); }
  SecretServiceStore store;
};

TEST_F(KeyringSecretStoreTest, StoresReplacesAndDeletesTheServiceKey) {
  Outcome missing = getNow(store, kServiceKeySetting);
  ASSERT_TRUE(missing.ok) << missing.error;
  EXPECT_EQ(missing.value, std::nullopt);

  ASSERT_TRUE(setNow(store, kServiceKeySetting, "sk-or-first").ok);
  EXPECT_EQ(getNow(store, kServiceKeySetting).value, "sk-or-first");
  // Replaces the first value and checks that text beyond ASCII comes back unchanged.
  ASSERT_TRUE(setNow(store, kServiceKeySetting, "sk-or-zweiter-Schlüssel ✓").ok);
  EXPECT_EQ(getNow(store, kServiceKeySetting).value, "sk-or-zweiter-Schlüssel ✓");

  ASSERT_TRUE(setNow(store, kServiceKeySetting, "").ok);
  Outcome deleted = getNow(store, kServiceKeySetting);
  ASSERT_TRUE(deleted.ok) << deleted.error;
  EXPECT_EQ(deleted.value, std::nullopt);
}

TEST_F(KeyringSecretStoreTest, DeletingAMissingEntrySucceeds) {
  EXPECT_TRUE(setNow(store, kServiceKeySetting, std::nullopt).ok);
  EXPECT_TRUE(setNow(store, kServiceKeySetting, "").ok);
}

TEST_F(KeyringSecretStoreTest, AStoreSeesWhatAnotherStoreSaved) {
  ASSERT_TRUE(setNow(store, kServiceKeySetting, "sk-or-shared").ok);
  // A second object has no memory of the first one's write, so the value must come from the
  // service.
  SecretServiceStore other;
  EXPECT_EQ(getNow(other, kServiceKeySetting).value, "sk-or-shared");
}

TEST_F(KeyringSecretStoreTest, RefusesKeysItDoesNotServe) {
  ASSERT_TRUE(setNow(store, kServiceKeySetting, "sk-or-kept").ok);
  Outcome get = getNow(store, "github_token");
  EXPECT_FALSE(get.ok);
  EXPECT_NE(get.error.find("\"github_token\""), std::string::npos) << get.error;
  // The key ends in a space, and the error must quote it with that space kept.
  Outcome set = setNow(store, "openrouter_api_key ", "sk-or-other");
  EXPECT_FALSE(set.ok);
  EXPECT_NE(set.error.find("\"openrouter_api_key \""), std::string::npos) << set.error;
  // The refused write must not have touched the stored value.
  EXPECT_EQ(getNow(store, kServiceKeySetting).value, "sk-or-kept");
}

TEST_F(KeyringSecretStoreTest, ErrorTextsNeverCarryTheSecret) {
  // A refused key must not echo the value it came with.
  Outcome set = setNow(store, "other", "sk-or-very-secret");
  // Needed for the next check to mean anything: a successful call has no error text, and the
  // secret would be absent from it anyway.
  EXPECT_FALSE(set.ok);
  EXPECT_EQ(set.error.find("sk-or-very-secret"), std::string::npos);
}

// In a fresh process (the session bus connection is cached per process), with the session bus
// pointing nowhere: the call must fail within a moment, with a text that says what is missing.
TEST(SecretStoreWithoutServiceDeathTest, FailsFastWithAClearText) {
  // In this style the child runs the test program anew instead of continuing from a fork, which
  // gives it a process without a cached connection.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // The child exits with 0 only if both calls fail, the read takes under 2 s and the write's error
  // omits the secret. The 2 s lie below the 10 s of getNow, so a timeout counts as a failure. The
  // pattern is matched against what the child prints to stderr.
  EXPECT_EXIT(
      {
        setenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/korvella-no-bus", 1);
        SecretServiceStore store;
        auto started = std::chrono::steady_clock::now();
        Outcome get = getNow(store, kServiceKeySetting);
        auto took = std::chrono::steady_clock::now() - started;
        Outcome set = setNow(store, kServiceKeySetting, "sk-or-unsaved");
        std::cerr << get.error << "\n" << set.error << "\n";
        bool fast = took < 2s;
        std::exit(!get.ok && !set.ok && fast && set.error.find("sk-or-unsaved") == std::string::npos ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "no Secret Service .*available");
}

}  // namespace
}  // namespace korvella
