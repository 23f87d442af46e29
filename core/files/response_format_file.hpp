#pragma once
// Response-format files "response-formats/<name>.json": a JSON object of "content" (the schema
// as a JSON value), "created" and "updated", written like a tool file.

#include "core/files/data_folder.hpp"
#include "core/util/json.hpp"

#include <filesystem>
#include <string>
#include <string_view>

namespace korvella {

struct ResponseFormatFile {
  std::string name;
  std::string content;  // compact JSON text
  std::string created;
  std::string updated;
};

struct ResponseFormatFileData {
  std::string content;  // JSON text; must parse
  std::string created;
  std::string updated;
};

// content is "{}" when missing, null or false; missing times take the current time. Throws
// Error when the file is unreadable or no JSON object.
ResponseFormatFile readResponseFormatFile(const DataFolder& folder, const std::filesystem::path& path);
// Returns the path written. Throws Error before writing when content is not JSON.
std::filesystem::path writeResponseFormatFile(const DataFolder& folder, std::string_view name,
                                              const ResponseFormatFileData& data);
// Removes the file when it exists; returns its path either way.
std::filesystem::path deleteResponseFormatFile(const DataFolder& folder, std::string_view name);

Json toJson(const ResponseFormatFile& file);

}  // namespace korvella
