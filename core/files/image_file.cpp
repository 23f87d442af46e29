/*
 * Names, reads, writes and lists the library's image files and turns references to them into data:
 * URIs. Resolving runs from the prefix test through the name check and the file read to base64,
 * with the MIME type taken from the extension and not from the bytes. A refused name and an absent
 * file give the same error when an image is read.
 */
#include "core/files/image_file.hpp"

#include "core/files/file_io.hpp"
#include "core/util/base64.hpp"
#include "core/util/error.hpp"
#include "core/util/sha2.hpp"

#include <algorithm>
#include <vector>

namespace korvella {
namespace fs = std::filesystem;

namespace {

Error imageNotFound(std::string_view fileName) {
  std::string shown;
  // A NUL would end the message early for a reader of what() as a C string, so it is shown as a
  // backslash and a zero.
  for (char c : fileName) shown += c == '\0' ? std::string("\\0") : std::string(1, c);
  return Error("Image not found: " + shown);
}

}  // namespace

bool isKorvellaImage(std::string_view url) { return url.starts_with(KORVELLA_IMAGE_PREFIX); }

std::string toKorvellaImageUrl(std::string_view fileName) {
  return std::string(KORVELLA_IMAGE_PREFIX) + std::string(fileName);
}

std::string imageExtension(std::string_view fileName) {
  auto dot = fileName.rfind('.');
  std::string extension(dot == std::string_view::npos ? fileName : fileName.substr(dot + 1));
  // ASCII lower-casing suffices: no other character lower-cases to a letter of the table.
  std::transform(extension.begin(), extension.end(), extension.begin(), [](unsigned char c) {
    // "photo.JPG" gives "jpg"; the bytes of a non-ASCII character lie outside A to Z and pass
    // unchanged.
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : static_cast<char>(c);
  });
  return extension;
}

// A file named just "png" counts as an image, since its whole name is taken as the extension.
bool isImageFile(std::string_view fileName) {
  std::string extension = imageExtension(fileName);
  return std::find(IMAGE_EXTENSIONS.begin(), IMAGE_EXTENSIONS.end(), extension) != IMAGE_EXTENSIONS.end();
}

std::string getImageMimeType(std::string_view fileName) {
  std::string extension = imageExtension(fileName);
  for (const auto& [ext, mime] : MIME_TYPES) {
    if (ext == extension) return std::string(mime);
  }
  return "application/octet-stream";
}

std::string computeImageHash(std::string_view bytes) {
  static const char* digits = "0123456789abcdef";
  std::string hex;
  for (std::uint8_t byte : sha256(bytes)) {
    // The high four bits come first: the byte 0xAF adds "af", and a small one such as 0x05 keeps
    // its leading zero as "05".
    hex += digits[byte >> 4];
    hex += digits[byte & 0xF];
  }
  return hex;
}

fs::path getImagesDir(const DataFolder& folder) { return folder.getResourceDir(ResourceKind::Image); }

std::string readImageBytes(const DataFolder& folder, std::string_view fileName) {
  // A reference is text from a composition: one that is no plain file name names no image.
  if (!isSafeResourceName(fileName)) throw imageNotFound(fileName);
  fs::path path = folder.resourcePath(ResourceKind::Image, fileName, "");
  if (!files::exists(path)) throw imageNotFound(fileName);
  return folder.readBytes(path);
}

fs::path saveImageBytes(const DataFolder& folder, std::string_view fileName, std::string_view bytes) {
  fs::path path = folder.resourcePath(ResourceKind::Image, fileName, "");
  folder.writeFile(path, bytes);
  return path;
}

fs::path deleteImageFile(const DataFolder& folder, std::string_view fileName) {
  fs::path path = folder.resourcePath(ResourceKind::Image, fileName, "");
  files::removeFile(path);
  return path;
}

std::vector<std::string> listImageFiles(const DataFolder& folder) {
  std::vector<std::string> names;
  for (const auto& entry : files::listDirectory(getImagesDir(folder))) {
    // The isFile test leaves out a folder that is named like an image, such as "old.png".
    if (entry.isFile && isImageFile(entry.name)) names.push_back(entry.name);
  }
  return names;
}

std::string resolveImageUrl(const DataFolder& folder, std::string_view url) {
  if (!isKorvellaImage(url)) return std::string(url);
  // "korvella-image:cat.png" leaves "cat.png", and the result begins "data:image/png;base64,".
  std::string_view fileName = url.substr(KORVELLA_IMAGE_PREFIX.size());
  std::string bytes = readImageBytes(folder, fileName);
  return "data:" + getImageMimeType(fileName) + ";base64," + encodeBase64(bytes);
}

}  // namespace korvella
