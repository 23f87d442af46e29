#include "core/files/rag_doc_file.hpp"

#include "core/files/file_io.hpp"
#include "core/files/file_removal.hpp"
#include "core/files/front_matter.hpp"
#include "core/util/js_text.hpp"

#include <cmath>

namespace korvella {
namespace {

std::optional<std::int64_t> headerChunkSize(const Json& header) {
  auto it = header.find("chunk_size");
  if (it == header.end() || !it->is_number()) return std::nullopt;
  if (it->is_number_integer() || it->is_number_unsigned()) {
    if (it->is_number_unsigned() && it->get<std::uint64_t>() > INT64_MAX) return std::nullopt;
    auto value = it->get<std::int64_t>();
    return value > 0 ? std::optional(value) : std::nullopt;
  }
  double value = it->get<double>();
  if (!(value > 0) || std::trunc(value) != value || value >= 9.2e18) return std::nullopt;
  return static_cast<std::int64_t>(value);
}

}  // namespace

RagDocFile readRagDocFile(const std::filesystem::path& path) {
  FrontMatter file = parseFrontMatter(files::readTextFile(path));
  return {fileNameToResourceName(path.filename().string(), ".md"), trimJs(file.body),
          headerTimeText(file.header, "created"), headerChunkSize(file.header)};
}

std::filesystem::path writeRagDocFile(const DataFolder& folder, std::string_view space, std::string_view name,
                                      const RagDocFileData& data) {
  std::filesystem::path path = folder.ragDocumentPath(space, name);
  Json header = {{"created", data.created}};
  if (data.chunk_size && *data.chunk_size > 0) header["chunk_size"] = *data.chunk_size;
  files::writeFileAtomic(path, stringifyFrontMatter(data.content, header), folder.tempDir());
  return path;
}

std::filesystem::path deleteRagDocFile(const DataFolder& folder, std::string_view space,
                                       std::string_view name) {
  std::filesystem::path path = folder.ragDocumentPath(space, name);
  files::removeFileIfPresent(path);
  return path;
}

std::vector<std::string> listRagDocFiles(const DataFolder& folder, std::string_view space) {
  std::filesystem::path dir = folder.resourcePath(ResourceKind::Rag, space, "");
  std::vector<std::string> names;
  if (!files::isDirectory(dir)) return names;
  for (const auto& entry : files::listDirectory(dir)) {
    if (entry.isFile && entry.name.size() >= 3 && entry.name.compare(entry.name.size() - 3, 3, ".md") == 0) {
      names.push_back(entry.name);
    }
  }
  return names;
}

}  // namespace korvella
