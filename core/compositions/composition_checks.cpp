// Checks of what the page hands to the composition services, made before anything is stored, so
// that nothing reaches the database that the file writer or a later send cannot take.

#include "core/compositions/composition_services.hpp"
#include "core/util/error.hpp"

#include <array>
#include <string_view>

namespace korvella {
namespace {

bool hasText(const Json& object, const char* key) {
  auto it = object.find(key);
  return it != object.end() && it->is_string();
}

bool isContentPart(const Json& part) {
  if (!part.is_object() || !hasText(part, "type")) return false;
  const std::string& type = part["type"].get_ref<const std::string&>();
  if (type == "text") return hasText(part, "text");
  if (type != "image_url") return false;
  auto image = part.find("image_url");
  if (image == part.end() || !image->is_object() || !hasText(*image, "url")) return false;
  auto detail = image->find("detail");
  return detail == image->end() || detail->is_string();
}

// The type each setting's column takes; null is allowed where the column is nullable.
bool fitsColumn(std::string_view key, const Json& value) {
  if (key == "model") return value.is_string();
  if (key == "temperature" || key == "top_p") return value.is_number();
  if (key == "max_tokens") return value.is_null() || value.is_number_integer() || value.is_number_unsigned();
  return value.is_null() || value.is_string();  // response_format, a format's name
}

constexpr std::array<std::string_view, 5> kSettingKeys{"model", "temperature", "max_tokens", "top_p",
                                                       "response_format"};

}  // namespace

Json defaultMessageParts() { return Json::array({Json{{"type", "text"}, {"text", ""}}}); }

void checkContentParts(const Json& parts) {
  if (!parts.is_array()) throw Error("Invalid argument \"parts\": expected a list of content parts");
  for (const Json& part : parts) {
    if (!isContentPart(part)) {
      throw Error(
          "Invalid content part: expected {type \"text\", text} or {type \"image_url\", image_url {url}}");
    }
  }
}

void checkCompositionChanges(const Json& changes) {
  if (!changes.is_object()) throw Error("Invalid argument \"changes\": expected an object");
  for (const auto& [key, value] : changes.items()) {
    if (key == "name") throw Error("A composition's name cannot be changed");
    bool known = false;
    for (std::string_view setting : kSettingKeys) known = known || key == setting;
    if (!known) throw Error("Unknown composition setting \"" + key + "\"");
    if (!fitsColumn(key, value)) throw Error("Invalid value for the composition setting \"" + key + "\"");
  }
}

}  // namespace korvella
