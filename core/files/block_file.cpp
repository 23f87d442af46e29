/*
 * Maps a block to its Markdown file and back. Writing and deleting build the path from the name in
 * the same way, so they reach the same file, while reading takes the name back from the path it is
 * given.
 */
#include "core/files/block_file.hpp"

#include "core/files/file_io.hpp"
#include "core/files/file_removal.hpp"
#include "core/files/front_matter.hpp"
#include "core/util/js_text.hpp"

namespace korvella {

BlockFile readBlockFile(const std::filesystem::path& path) {
  FrontMatter file = parseFrontMatter(files::readTextFile(path));
  // The body is trimmed, so white space around the content does not survive a write and a read.
  return {fileNameToResourceName(path.filename().string(), ".md"), trimJs(file.body),
          headerTimeText(file.header, "created"), headerTimeText(file.header, "updated")};
}

std::filesystem::path writeBlockFile(const DataFolder& folder, std::string_view name,
                                     const BlockFileData& data) {
  // The name is checked here, before the file is touched.
  std::filesystem::path path = folder.resourcePath(ResourceKind::Block, name, ".md");
  Json header = {{"created", data.created}, {"updated", data.updated}};
  files::writeFileAtomic(path, stringifyFrontMatter(data.content, header), folder.tempDir());
  return path;
}

std::filesystem::path deleteBlockFile(const DataFolder& folder, std::string_view name) {
  std::filesystem::path path = folder.resourcePath(ResourceKind::Block, name, ".md");
  files::removeFileIfPresent(path);
  return path;
}

}  // namespace korvella
