#include "core/resources/image_services.hpp"

#include "core/files/image_file.hpp"
#include "core/resources/resource_steps.hpp"
#include "core/storage/identifiers.hpp"
#include "core/storage/queries.hpp"
#include "core/util/error.hpp"

#include <algorithm>

namespace korvella {
namespace {

std::string pickedExtension(const std::string& name) {
  auto dot = name.rfind('.');
  if (dot == std::string::npos || dot + 1 == name.size()) return "png";
  std::string extension = imageExtension(name);
  if (!isImageFile(name)) {
    throw Error("Unsupported image type \"" + extension + "\": use png, jpg, jpeg, gif or webp");
  }
  return extension;
}

// The picked name less a final "." and the characters after it; a name ending in "." stays whole.
std::string nameWithoutExtension(const std::string& name) {
  auto dot = name.rfind('.');
  return dot == std::string::npos || dot + 1 == name.size() ? name : name.substr(0, dot);
}

}  // namespace

AddImageResult addImage(CoreContext& core, const PickedImage& file) {
  Database& db = core.db();
  std::string hash = computeImageHash(file.bytes);
  if (std::optional<Json> existing = getImageByHash(db, hash)) {
    return {*existing, toKorvellaImageUrl((*existing)["filename"].get<std::string>()), true};
  }
  std::string extension = pickedExtension(file.name);
  std::string fileName = uuid() + "." + extension;
  std::string name = nameWithoutExtension(file.name);
  markWritten(core, saveImageBytes(core.dataFolder(), fileName, file.bytes));
  std::string id = uuid();
  std::string t = now();
  // From the stored file, as the scan gives it: the caller's type could be anything (text/html).
  std::string mimeType = getImageMimeType(fileName);
  auto size = static_cast<std::int64_t>(file.bytes.size());
  insertImage(db, id, name, fileName, hash, mimeType, size, t);
  Json row{{"id", id},
           {"name", name},
           {"filename", fileName},
           {"content_hash", hash},
           {"mime_type", mimeType},
           {"size_bytes", size},
           {"created_at", t}};
  return {row, toKorvellaImageUrl(fileName), false};
}

void deleteImage(CoreContext& core, const std::string& id) {
  Database& db = core.db();
  if (std::optional<Json> row = getImageById(db, id)) {
    removeQuietly(core,
                  [&] { return deleteImageFile(core.dataFolder(), (*row)["filename"].get<std::string>()); });
  }
  deleteImageById(db, id);
}

Json toJson(const AddImageResult& result) {
  return Json{
      {"imageResource", result.imageResource}, {"url", result.url}, {"deduplicated", result.deduplicated}};
}

}  // namespace korvella
