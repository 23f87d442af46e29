/*
 * Gives command handlers typed access to one JSON object of named arguments. The required getters
 * look a name up, test its JSON type and end in refuse when it does not fit; the optional ones
 * treat a missing or null value as absent and otherwise apply the required getter, so a wrong type
 * still throws.
 */
#include "core/context/command_args.hpp"

#include "core/util/error.hpp"

#include <cmath>

namespace korvella {

CommandArgs::CommandArgs(Json args) : args_(std::move(args)) {
  // A command called without arguments counts as one with an empty object.
  if (args_.is_null()) args_ = Json::object();
  if (!args_.is_object()) throw Error("Invalid arguments: expected an object of named arguments");
}

// Both paths throw, and the getters rely on it: they dereference their iterator right after a
// refusal would have happened. An argument that is present but null is reported as invalid, not as
// missing.
void CommandArgs::refuse(const char* name, const char* expected) const {
  if (!args_.contains(name)) throw Error(std::string("Missing argument \"") + name + "\"");
  throw Error(std::string("Invalid argument \"") + name + "\": expected " + expected);
}

bool CommandArgs::has(const char* name) const {
  auto it = args_.find(name);
  return it != args_.end() && !it->is_null();
}

const Json& CommandArgs::raw(const char* name) const {
  auto it = args_.find(name);
  // Unlike has, this accepts a null that is present.
  if (it == args_.end()) refuse(name, "a value");
  return *it;
}

std::string CommandArgs::text(const char* name) const {
  auto it = args_.find(name);
  if (it == args_.end() || !it->is_string()) refuse(name, "a text");
  return it->get<std::string>();
}

std::optional<std::string> CommandArgs::optionalText(const char* name) const {
  if (!has(name)) return std::nullopt;
  return text(name);
}

std::int64_t CommandArgs::integer(const char* name) const {
  auto it = args_.find(name);
  if (it != args_.end()) {
    if (it->is_number_integer()) return it->get<std::int64_t>();
    if (it->is_number_float()) {
      double value = it->get<double>();
      // A float passes only when it is whole and below 2^53 in size, the range in which doubles
      // hold each whole number exactly: 3.0 gives 3, while 3.5 is refused.
      if (std::isfinite(value) && std::floor(value) == value && std::fabs(value) < 9.007199254740992e15) {
        return static_cast<std::int64_t>(value);
      }
    }
  }
  refuse(name, "a whole number");
}

std::optional<std::int64_t> CommandArgs::optionalInteger(const char* name) const {
  if (!has(name)) return std::nullopt;
  return integer(name);
}

double CommandArgs::number(const char* name) const {
  auto it = args_.find(name);
  if (it == args_.end() || !it->is_number()) refuse(name, "a number");
  return it->get<double>();
}

std::optional<double> CommandArgs::optionalNumber(const char* name) const {
  if (!has(name)) return std::nullopt;
  return number(name);
}

bool CommandArgs::boolean(const char* name) const {
  auto it = args_.find(name);
  if (it == args_.end() || !it->is_boolean()) refuse(name, "true or false");
  return it->get<bool>();
}

// The reference points into args_, so it must not outlive this object.
const Json& CommandArgs::object(const char* name) const {
  auto it = args_.find(name);
  if (it == args_.end() || !it->is_object()) refuse(name, "an object");
  return *it;
}

const Json& CommandArgs::array(const char* name) const {
  auto it = args_.find(name);
  if (it == args_.end() || !it->is_array()) refuse(name, "a list");
  return *it;
}

}  // namespace korvella
