#pragma once
// What a picked file's bytes are: the formats of the image library are told apart by their
// leading signature bytes, so a file is taken for what it holds, not for what its name says.

#include <cstddef>
#include <optional>
#include <string_view>

namespace korvella {

// The largest image the library takes, in bytes (the page refuses larger files before reading).
inline constexpr std::size_t MAX_IMAGE_BYTES = 20 * 1024 * 1024;

enum class ImageFormat { Png, Jpeg, Gif, Webp };

// The format whose signature the bytes begin with, or none.
std::optional<ImageFormat> sniffImageFormat(std::string_view bytes);
// "PNG", "JPEG", "GIF", "WebP".
const char* imageFormatName(ImageFormat format);
// The format an image extension of the library names ("jpg" and "jpeg" both JPEG), or none.
std::optional<ImageFormat> formatOfExtension(std::string_view extension);

}  // namespace korvella
