#pragma once
// What the tool and response-format files share: a JSON object written with two spaces of
// indentation, read back with defaults for missing members. Values are re-serialised compactly
// on read; parseJson bounds their depth first (the writer recurses, and a hostile file must give
// an error, not a stack overflow).

#include "core/files/data_folder.hpp"
#include "core/util/json.hpp"

#include <filesystem>
#include <string>
#include <string_view>

namespace korvella::files {

// Deeper JSON values are refused (real schemas stay far below this).
using korvella::MAX_JSON_DEPTH;

// Parses JSON text handed to a writer; throws Error ("Invalid JSON in <what>: ...") before anything
// is written.
Json parseJsonArgument(std::string_view text, const std::string& what);

// Reads the file at path as one JSON object; throws Error when it is unreadable, not JSON, not
// an object or nested too deeply.
Json readJsonObjectFile(const DataFolder& folder, const std::filesystem::path& path);

// Writes value as JSON with two spaces of indentation and no final line end.
void writeJsonFile(const DataFolder& folder, const std::filesystem::path& path, const Json& value);

// The member as compact JSON, or "{}" when it is missing, null or false.
std::string compactJsonOrEmptyObject(const Json& object, const char* key);
// A text member as it stands; missing or falsy values give "", other values their compact JSON.
std::string textOrEmpty(const Json& object, const char* key);
// A text member when it is a non-empty text, otherwise the current time.
std::string timeTextOrNow(const Json& object, const char* key);

}  // namespace korvella::files
