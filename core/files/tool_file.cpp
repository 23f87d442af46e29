#include "core/files/tool_file.hpp"

#include "core/files/json_file.hpp"

namespace korvella {
namespace fs = std::filesystem;

ToolFile readToolFile(const DataFolder& folder, const fs::path& path) {
  Json object = files::readJsonObjectFile(folder, path);
  return ToolFile{
      fileNameToResourceName(path.filename().string(), ".json"),
      files::textOrEmpty(object, "description"),
      files::compactJsonOrEmptyObject(object, "parameters"),
      files::timeTextOrNow(object, "created"),
      files::timeTextOrNow(object, "updated"),
  };
}

fs::path writeToolFile(const DataFolder& folder, std::string_view name, const ToolFileData& data) {
  Json parameters = files::parseJsonArgument(data.parameters, "the tool's parameters");
  fs::path path = folder.resourcePath(ResourceKind::Tool, name, ".json");
  Json object = Json::object();
  object["description"] = data.description;
  object["parameters"] = std::move(parameters);
  object["created"] = data.created;
  object["updated"] = data.updated;
  files::writeJsonFile(folder, path, object);
  return path;
}

fs::path deleteToolFile(const DataFolder& folder, std::string_view name) {
  fs::path path = folder.resourcePath(ResourceKind::Tool, name, ".json");
  folder.removeFileIfExists(path);
  return path;
}

Json toJson(const ToolFile& file) {
  return Json{{"name", file.name},
              {"description", file.description},
              {"parameters", file.parameters},
              {"created", file.created},
              {"updated", file.updated}};
}

}  // namespace korvella
