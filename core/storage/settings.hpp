#pragma once
// Settings: rows of app_settings, except the service key, which lives in the desktop credential
// store. A key that an earlier build kept in app_settings stays readable until the next save
// moves it to the store. Settings are read at each use, never cached. Runs on the core loop.
// The service key never appears in an error text or a log line.

#include "core/util/json.hpp"

#include <asio/awaitable.hpp>

#include <optional>
#include <string>

namespace korvella {

class CoreContext;

// The stored text, or nullopt when there is none (no row, or a row holding NULL). For the
// service key the credential store is asked first; a missing or empty entry falls back to the
// app_settings row. Fails with the credential store's text when the store fails.
asio::awaitable<std::optional<std::string>> getSetting(CoreContext& core, std::string key);

// Stores value (a text, a number, which lands as its text form, or null). For the service key
// (a text or null) the credential store is written (null or "" clears it) and only then the
// app_settings row of the key removed, so a failing store leaves the row in place.
asio::awaitable<void> setSetting(CoreContext& core, std::string key, Json value);

}  // namespace korvella
