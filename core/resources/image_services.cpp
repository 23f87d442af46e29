#include "core/resources/image_services.hpp"

#include "core/files/image_file.hpp"
#include "core/files/image_signature.hpp"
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

// Refuses what the library cannot show or send: a file over the size limit, or bytes of no image
// format it knows. Gives the bytes' format.
ImageFormat checkImageBytes(const PickedImage& file) {
  if (file.bytes.size() > MAX_IMAGE_BYTES) {
    throw Error("\"" + file.name + "\" is over the 20 MB limit for images");
  }
  std::optional<ImageFormat> format = sniffImageFormat(file.bytes);
  if (!format) throw Error("\"" + file.name + "\" is not a PNG, JPEG, GIF or WebP image");
  return *format;
}

// The stored file's extension, which decides the MIME type the image is sent with: the picked
// name's, which must name the format of the bytes; a name without one takes the bytes' format.
std::string checkedExtension(const PickedImage& file, ImageFormat format) {
  auto dot = file.name.rfind('.');
  if (dot == std::string::npos || dot + 1 == file.name.size()) return imageExtension(imageFormatName(format));
  std::string extension = pickedExtension(file.name);
  std::optional<ImageFormat> named = formatOfExtension(extension);
  if (named != format) {
    throw Error("\"" + file.name + "\" holds a " + imageFormatName(format) + " image, not " +
                imageFormatName(*named));
  }
  return extension;
}

}  // namespace

AddImageResult addImage(CoreContext& core, const PickedImage& file) {
  Database& db = core.db();
  ImageFormat format = checkImageBytes(file);
  std::string hash = computeImageHash(file.bytes);
  if (std::optional<Json> existing = getImageByHash(db, hash)) {
    return {*existing, toKorvellaImageUrl((*existing)["filename"].get<std::string>()), true};
  }
  std::string extension = checkedExtension(file, format);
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
