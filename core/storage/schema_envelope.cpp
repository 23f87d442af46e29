#include "core/storage/schema_envelope.hpp"

#include "core/util/error.hpp"
#include "core/util/json.hpp"

namespace korvella {
namespace {

const Json* member(const Json& object, const char* name) {
  if (!object.is_object()) return nullptr;
  auto it = object.find(name);
  return it == object.end() ? nullptr : &*it;
}

// A non-null JavaScript object: arrays count.
bool isObjectValue(const Json* value) { return value && (value->is_object() || value->is_array()); }

// JavaScript's falsiness for a member read: absent, null, false, 0 or "".
bool isFalsy(const Json* value) {
  if (!value || value->is_null()) return true;
  if (value->is_boolean()) return !value->get<bool>();
  if (value->is_number()) return value->get<double>() == 0;
  if (value->is_string()) return value->get_ref<const std::string&>().empty();
  return false;
}

const Json* requestFormSchema(const Json& value) {
  const Json* type = member(value, "type");
  if (!type || *type != "json_schema") return nullptr;
  const Json* inner = member(value, "json_schema");
  const Json* schema = inner ? member(*inner, "schema") : nullptr;
  return isObjectValue(schema) ? schema : nullptr;
}

const Json* namedFormSchema(const Json& value) {
  const Json* schema = member(value, "schema");
  const Json* name = member(value, "name");
  if (!isObjectValue(schema) || !name || !name->is_string()) return nullptr;
  return isFalsy(member(value, "type")) ? schema : nullptr;
}

}  // namespace

UnwrappedSchema unwrapSchemaEnvelope(const std::string& text) {
  UnwrappedSchema unchanged{text, false};
  // JSON.parse refuses a byte-order mark, which the C++ parser would skip.
  if (text.rfind("\xEF\xBB\xBF", 0) == 0) return unchanged;
  if (nestedDeeperThan(text)) throw Error("Invalid JSON: " + tooDeepText());
  Json value = tryParseJson(text);
  // An array is an object to JavaScript but has none of the members tested below.
  if (value.is_discarded() || !value.is_object()) return unchanged;
  const Json* schema = requestFormSchema(value);
  if (!schema) schema = namedFormSchema(value);
  if (!schema) return unchanged;
  return {stringifyJs(*schema, 2), true};
}

}  // namespace korvella
