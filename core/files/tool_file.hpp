#pragma once
// Tool files "tools/<name>.json": a JSON object of "description", "parameters" (the schema as a
// JSON value), "created" and "updated", written with two spaces of indentation. The tool's name
// is the file's name and is not in the file.

#include "core/files/data_folder.hpp"
#include "core/util/json.hpp"

#include <filesystem>
#include <string>
#include <string_view>

namespace korvella {

struct ToolFile {
  std::string name;
  std::string description;
  std::string parameters;  // compact JSON text
  std::string created;
  std::string updated;
};

struct ToolFileData {
  std::string description;
  std::string parameters;  // JSON text; must parse
  std::string created;
  std::string updated;
};

// Missing values take defaults: "" for description, "{}" for parameters (also for null and
// false), the current time for the times. Throws Error when the file is unreadable or no JSON
// object.
ToolFile readToolFile(const DataFolder& folder, const std::filesystem::path& path);
// Returns the path written. Throws Error before writing when parameters is not JSON.
std::filesystem::path writeToolFile(const DataFolder& folder, std::string_view name,
                                    const ToolFileData& data);
// Removes the file when it exists; returns its path either way.
std::filesystem::path deleteToolFile(const DataFolder& folder, std::string_view name);

Json toJson(const ToolFile& file);

}  // namespace korvella
