#include "core/files/response_format_file.hpp"

#include "core/files/json_file.hpp"

namespace korvella {
namespace fs = std::filesystem;

ResponseFormatFile readResponseFormatFile(const DataFolder& folder, const fs::path& path) {
  Json object = files::readJsonObjectFile(folder, path);
  return ResponseFormatFile{
      fileNameToResourceName(path.filename().string(), ".json"),
      files::compactJsonOrEmptyObject(object, "content"),
      files::timeTextOrNow(object, "created"),
      files::timeTextOrNow(object, "updated"),
  };
}

fs::path writeResponseFormatFile(const DataFolder& folder, std::string_view name,
                                 const ResponseFormatFileData& data) {
  Json content = files::parseJsonArgument(data.content, "the response format's schema");
  fs::path path = folder.resourcePath(ResourceKind::ResponseFormat, name, ".json");
  Json object = Json::object();
  object["content"] = std::move(content);
  object["created"] = data.created;
  object["updated"] = data.updated;
  files::writeJsonFile(folder, path, object);
  return path;
}

fs::path deleteResponseFormatFile(const DataFolder& folder, std::string_view name) {
  fs::path path = folder.resourcePath(ResourceKind::ResponseFormat, name, ".json");
  folder.removeFileIfExists(path);
  return path;
}

Json toJson(const ResponseFormatFile& file) {
  return Json{
      {"name", file.name}, {"content", file.content}, {"created", file.created}, {"updated", file.updated}};
}

}  // namespace korvella
