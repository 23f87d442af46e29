#pragma once
// The desktop credential store as the core sees it: one named entry read and written
// asynchronously. A locked keyring may ask the user to unlock it, so neither call may block the
// caller; the completion runs on any thread (see awaitCompletion).

#include "core/util/async.hpp"

#include <optional>
#include <string>

namespace korvella {

using OptionalText = std::optional<std::string>;

class CredentialStore {
 public:
  virtual ~CredentialStore() = default;

  // Gives the stored text, or nullopt when there is no entry. Fails with a text to show.
  virtual void get(const std::string& key, Completion<OptionalText> done) = 0;
  // A non-empty value creates or replaces the entry; nullopt or "" deletes it (a missing entry
  // is no error).
  virtual void set(const std::string& key, const OptionalText& value, VoidCompletion done) = 0;
};

// The credential keys the store serves, and the entry each maps to.
inline constexpr const char* kServiceKeySetting = "openrouter_api_key";
inline constexpr const char* kServiceKeyTarget = "korvella/openrouter_api_key";

}  // namespace korvella
