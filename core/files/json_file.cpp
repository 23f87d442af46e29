/*
 * Reads and writes JSON files through DataFolder and picks single members out of objects with
 * defaults. Text that does not parse and a file that is not an object throw, while the member
 * readers answer a missing or unsuitable value with a fallback.
 */
#include "core/files/json_file.hpp"

#include "core/util/error.hpp"
#include "core/util/time_text.hpp"

namespace korvella::files {
namespace {

// Follows JavaScript's falsy values: an empty object or array does not count as one.
bool isFalsy(const Json& value) {
  if (value.is_null()) return true;
  if (value.is_boolean()) return !value.get<bool>();
  if (value.is_number()) return value.get<double>() == 0;
  if (value.is_string()) return value.get_ref<const std::string&>().empty();
  return false;
}

// The pointer leads into object and must not outlive it.
const Json* member(const Json& object, const char* key) {
  auto it = object.find(key);
  return it == object.end() ? nullptr : &*it;
}

}  // namespace

Json parseJsonArgument(std::string_view text, const std::string& what) {
  try {
    return parseJson(text);
  } catch (const Error& error) {
    // "Invalid JSON: <detail>" becomes "Invalid JSON in <what>: <detail>".
    std::string message = error.what();
    const std::string prefix = "Invalid JSON";
    // A message with another opening is kept whole and follows the new one directly.
    if (message.rfind(prefix, 0) == 0) message.erase(0, prefix.size());
    throw Error(prefix + " in " + what + message);
  }
}

Json readJsonObjectFile(const DataFolder& folder, const std::filesystem::path& path) {
  Json value = parseJson(folder.readText(path));
  if (!value.is_object()) throw Error("The file does not hold a JSON object");
  return value;
}

void writeJsonFile(const DataFolder& folder, const std::filesystem::path& path, const Json& value) {
  folder.writeFile(path, stringifyJs(value, 2));
}

std::string compactJsonOrEmptyObject(const Json& object, const char* key) {
  const Json* value = member(object, key);
  // Narrower than isFalsy: 0 gives "0" and an empty text gives a pair of quotes, not "{}".
  if (!value || value->is_null() || (value->is_boolean() && !value->get<bool>())) return "{}";
  return stringifyJs(*value);
}

std::string textOrEmpty(const Json& object, const char* key) {
  const Json* value = member(object, key);
  if (!value || isFalsy(*value)) return "";
  if (value->is_string()) return value->get<std::string>();
  return stringifyJs(*value);
}

std::string timeTextOrNow(const Json& object, const char* key) {
  const Json* value = member(object, key);
  // Unlike headerTimeText, this converts no number or true: both give the current time.
  if (value && value->is_string() && !value->get_ref<const std::string&>().empty())
    return value->get<std::string>();
  return currentTimeText();
}

}  // namespace korvella::files
