#pragma once
// Takes the envelope off a pasted response format: the service's request form
// {"type": "json_schema", "json_schema": {"name", "schema"}} or the bare {"name", "schema"} gives
// the inner schema, which is what a response format stores.

#include <string>

namespace korvella {

struct UnwrappedSchema {
  std::string content;     // what to store as the format's schema
  bool unwrapped = false;  // an envelope was taken off
};

// Text that is not a JSON object, or an object that is no envelope, comes back unchanged. An
// unwrapped schema is written as JSON.stringify(schema, null, 2) writes it. A text nested deeper
// than MAX_JSON_DEPTH throws Error ("Invalid JSON: nested more than 1000 levels deep").
UnwrappedSchema unwrapSchemaEnvelope(const std::string& text);

}  // namespace korvella
