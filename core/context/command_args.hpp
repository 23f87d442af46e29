#pragma once
// Typed access to a command's arguments. Handlers read every argument before they act, so a
// missing or wrongly typed one refuses the call with a clear text before anything runs.

#include "core/util/json.hpp"

#include <cstdint>
#include <optional>
#include <string>

namespace korvella {

class CommandArgs {
 public:
  // args must be an object (null counts as an empty one).
  explicit CommandArgs(Json args);

  bool has(const char* name) const;         // present and not null
  const Json& raw(const char* name) const;  // required, any type
  std::string text(const char* name) const;
  std::optional<std::string> optionalText(const char* name) const;  // absent or null: nullopt
  std::int64_t integer(const char* name) const;
  std::optional<std::int64_t> optionalInteger(const char* name) const;
  double number(const char* name) const;
  std::optional<double> optionalNumber(const char* name) const;
  bool boolean(const char* name) const;
  const Json& object(const char* name) const;
  const Json& array(const char* name) const;

  const Json& json() const { return args_; }

 private:
  [[noreturn]] void refuse(const char* name, const char* expected) const;
  Json args_;
};

}  // namespace korvella
