/*
 * Reads and writes one setting at a time, choosing by key between the credential store and the
 * app_settings table. The store reports through completion callbacks, which two helpers turn into
 * awaitables; the database calls are synchronous. An ordinary key touches the table alone. The
 * service key can touch both places: a read tries the store and then the row, a write fills the
 * store and then deletes the row.
 */
#include "core/storage/settings.hpp"

#include "core/context/core_context.hpp"
#include "core/storage/database.hpp"
#include "core/util/async.hpp"
#include "core/util/error.hpp"

namespace korvella {
namespace {

bool isServiceKey(const std::string& key) { return key == kServiceKeySetting; }

// Null becomes nullopt, a string stays as it is, binary gives its bytes unchanged, and what
// remains, such as a number, becomes its stringifyJs text.
std::optional<std::string> settingText(const Json& value) {
  if (value.is_null()) return std::nullopt;
  if (value.is_string()) return value.get<std::string>();
  if (value.is_binary()) return std::string(value.get_binary().begin(), value.get_binary().end());
  return stringifyJs(value);
}

std::optional<std::string> storedSetting(Database& database, const std::string& key) {
  Json rows = database.select("SELECT * FROM app_settings WHERE key = $1", Json::array({key}));
  if (rows.empty()) return std::nullopt;
  return settingText(rows[0]["value"]);
}

// This is a plain function whose awaitable may start after it has returned, so the lambda holds
// its own copy of key. The store is held by reference and must outlive the wait.
asio::awaitable<OptionalText> readCredential(CredentialStore& store, const std::string& key) {
  return awaitCompletion<OptionalText>(
      [&store, key](Completion<OptionalText> done) { store.get(key, std::move(done)); });
}

asio::awaitable<void> writeCredential(CredentialStore& store, const std::string& key, OptionalText value) {
  return awaitCompletion([&store, key, value = std::move(value)](VoidCompletion done) {
    store.set(key, value, std::move(done));
  });
}

// Arrays and objects are refused for every key. The number 5 passes for an ordinary key but throws
// for the service key.
void checkSettingValue(const std::string& key, const Json& value) {
  bool allowed = isServiceKey(key)
                     ? (value.is_null() || value.is_string())
                     : (value.is_null() || value.is_string() || value.is_number() || value.is_boolean());
  if (!allowed) {
    throw Error(isServiceKey(key) ? "Invalid argument \"value\": expected a text"
                                  : "Invalid argument \"value\": expected a text or a number");
  }
}

}  // namespace

asio::awaitable<std::optional<std::string>> getSetting(CoreContext& core, std::string key) {
  if (isServiceKey(key)) {
    OptionalText stored = co_await readCredential(core.credentials, key);
    if (stored && !stored->empty()) co_return stored;
  }
  co_return storedSetting(core.db(), key);
}

asio::awaitable<void> setSetting(CoreContext& core, std::string key, Json value) {
  checkSettingValue(key, value);
  Database& database = core.db();  // before the store is touched: a closed database changes nothing
  if (isServiceKey(key)) {
    OptionalText text = settingText(value);
    co_await writeCredential(core.credentials, key, std::move(text));
    database.execute("DELETE FROM app_settings WHERE key = $1", Json::array({key}));
    co_return;
  }
  database.execute(
      "INSERT INTO app_settings (key, value) VALUES ($1, $2) ON CONFLICT(key) DO UPDATE SET value = $2",
      Json::array({key, value}));
}

}  // namespace korvella
