/*
 * Turns a composition's settings and messages into the text of a Markdown file with a front-matter
 * header, and back. Writing drops settings that equal their defaults and reading puts those
 * defaults back, so settingsHeader and settingsFrom must change together. The body goes through
 * the functions of composition_body.hpp. The disk functions add the path: the writer and the
 * deleter build it from the name through the DataFolder, while the reader derives the name from
 * the path.
 */
#include "core/files/composition_file.hpp"

#include "core/files/composition_body.hpp"
#include "core/files/file_io.hpp"
#include "core/files/file_removal.hpp"
#include "core/files/front_matter.hpp"

#include <cmath>

namespace korvella {
namespace {

// JavaScript's falsy values, which the header's model treats as "no model".
bool isFalsy(const Json& value) {
  // The order matters little here, but an empty object or array reaches the last line and counts
  // as a value, as in JavaScript.
  if (value.is_null()) return true;
  if (value.is_boolean()) return !value.get<bool>();
  if (value.is_string()) return value.get_ref<const std::string&>().empty();
  if (value.is_number()) {
    double number = value.get<double>();
    return number == 0 || std::isnan(number);
  }
  return false;
}

// Compares as a double, so 1 and 1.0 both match, while the string "1" does not and is written out.
bool isOne(const Json& value) { return value.is_number() && value.get<double>() == 1; }

Json settingsHeader(const CompositionSettings& settings) {
  Json header = Json::object();
  if (!isFalsy(settings.model)) header["model"] = settings.model;
  // A null is left out like a 1, so it reads back as 1 rather than null.
  if (!settings.temperature.is_null() && !isOne(settings.temperature))
    header["temperature"] = settings.temperature;
  if (!settings.top_p.is_null() && !isOne(settings.top_p)) header["top_p"] = settings.top_p;
  if (!settings.max_tokens.is_null()) header["max_tokens"] = settings.max_tokens;
  if (!settings.response_format.is_null()) header["response_format"] = settings.response_format;
  if (settings.tools.is_object() && !settings.tools.empty()) header["tools"] = settings.tools;
  if (settings.variables.is_object() && !settings.variables.empty()) header["variables"] = settings.variables;
  header["created"] = settings.created;
  header["updated"] = settings.updated;
  return header;
}

// A key present with a null value gives the fallback too, just like a missing key.
Json valueOr(const Json& header, const char* key, Json fallback) {
  auto it = header.find(key);
  return it == header.end() || it->is_null() ? fallback : *it;
}

// A mapping when the header holds one under key; anything else there is ignored.
Json mappingOf(const Json& header, const char* key) {
  auto it = header.find(key);
  return it != header.end() && it->is_object() ? *it : Json::object();
}

CompositionSettings settingsFrom(const Json& header) {
  CompositionSettings settings;
  Json model = valueOr(header, "model", "");
  // Any falsy model, such as false or 0, becomes the empty string; 123 stays a number.
  settings.model = isFalsy(model) ? Json("") : model;
  settings.temperature = valueOr(header, "temperature", 1);
  settings.top_p = valueOr(header, "top_p", 1);
  settings.max_tokens = valueOr(header, "max_tokens", nullptr);
  settings.response_format = valueOr(header, "response_format", nullptr);
  settings.tools = mappingOf(header, "tools");
  settings.variables = mappingOf(header, "variables");
  settings.created = headerTimeText(header, "created");
  settings.updated = headerTimeText(header, "updated");
  return settings;
}

}  // namespace

std::string serializeCompositionFile(const CompositionSettings& settings,
                                     const std::vector<ParsedMessage>& messages) {
  return stringifyFrontMatter(composition::serializeMessages(messages), settingsHeader(settings));
}

ParsedComposition parseCompositionFile(std::string_view text) {
  FrontMatter file = parseFrontMatter(text);
  return {settingsFrom(file.header), composition::parseMessages(file.body)};
}

CompositionFile readCompositionFile(const std::filesystem::path& path) {
  // One ".md" is taken off the end: "a.md.md" gives the name "a.md".
  std::string name = fileNameToResourceName(path.filename().string(), ".md");
  return {name, parseCompositionFile(files::readTextFile(path))};
}

std::filesystem::path writeCompositionFile(const DataFolder& folder, std::string_view name,
                                           const CompositionSettings& settings,
                                           const std::vector<ParsedMessage>& messages) {
  // Throws on a name that is refused, before anything is staged or replaced.
  std::filesystem::path path = folder.resourcePath(ResourceKind::Composition, name, ".md");
  files::writeFileAtomic(path, serializeCompositionFile(settings, messages), folder.tempDir());
  return path;
}

std::filesystem::path deleteCompositionFile(const DataFolder& folder, std::string_view name) {
  std::filesystem::path path = folder.resourcePath(ResourceKind::Composition, name, ".md");
  // An absent file is no error, so deleting twice gives the same path both times.
  files::removeFileIfPresent(path);
  return path;
}

}  // namespace korvella
