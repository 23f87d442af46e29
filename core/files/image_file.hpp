#pragma once
// Library images "images/<file name>": the bytes as added, unaltered. A library image reference
// is KORVELLA_IMAGE_PREFIX followed by the file name; resolving one gives a data: URI.

#include "core/files/data_folder.hpp"

#include <array>
#include <filesystem>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace korvella {

inline constexpr std::string_view KORVELLA_IMAGE_PREFIX = "korvella-image:";

// MIME type by lower-case extension.
inline constexpr std::array<std::pair<std::string_view, std::string_view>, 5> MIME_TYPES{{
    {"png", "image/png"},
    {"jpg", "image/jpeg"},
    {"jpeg", "image/jpeg"},
    {"gif", "image/gif"},
    {"webp", "image/webp"},
}};
inline constexpr std::array<std::string_view, 5> IMAGE_EXTENSIONS{"png", "jpg", "jpeg", "gif", "webp"};

bool isKorvellaImage(std::string_view url);
std::string toKorvellaImageUrl(std::string_view fileName);

// The text after the last ".", lower-cased; a name without "." is its own extension.
std::string imageExtension(std::string_view fileName);
bool isImageFile(std::string_view fileName);
// The table's MIME type, or "application/octet-stream".
std::string getImageMimeType(std::string_view fileName);

// SHA-256 of the bytes as 64 lower-case hexadecimal digits.
std::string computeImageHash(std::string_view bytes);

std::filesystem::path getImagesDir(const DataFolder& folder);
// Throws Error "Image not found: <name>" when the name is no safe file name or the file is missing.
std::string readImageBytes(const DataFolder& folder, std::string_view fileName);
// Writes the bytes (through a temporary file) and returns the path.
std::filesystem::path saveImageBytes(const DataFolder& folder, std::string_view fileName,
                                     std::string_view bytes);
// Removes the file; unlike the other deleters this fails when the file is missing.
std::filesystem::path deleteImageFile(const DataFolder& folder, std::string_view fileName);
// File names of the image files directly in "images"; fails when the folder is missing.
std::vector<std::string> listImageFiles(const DataFolder& folder);

// A library image reference becomes "data:<mime>;base64,<bytes>", read afresh; any other URL is
// returned unchanged. Throws Error when the referenced image cannot be read.
std::string resolveImageUrl(const DataFolder& folder, std::string_view url);

}  // namespace korvella
