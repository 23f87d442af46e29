/*
 * Maps leading bytes and extensions to one set of image formats, so that what a file holds can be
 * compared with what its name claims.
 */
#include "core/files/image_signature.hpp"

namespace korvella {

std::optional<ImageFormat> sniffImageFormat(std::string_view bytes) {
  using namespace std::string_view_literals;
  if (bytes.starts_with("\x89PNG\r\n\x1a\n"sv)) return ImageFormat::Png;
  if (bytes.starts_with("\xff\xd8\xff"sv)) return ImageFormat::Jpeg;
  if (bytes.starts_with("GIF87a"sv) || bytes.starts_with("GIF89a"sv)) return ImageFormat::Gif;
  // RIFF is a container that other kinds of file use too, WAV among them, so bytes 8 to 11 decide;
  // the four between hold a size and are not compared.
  if (bytes.size() >= 12 && bytes.starts_with("RIFF"sv) && bytes.substr(8, 4) == "WEBP"sv)
    return ImageFormat::Webp;
  return std::nullopt;
}

const char* imageFormatName(ImageFormat format) {
  switch (format) {
    case ImageFormat::Png:
      return "PNG";
    case ImageFormat::Jpeg:
      return "JPEG";
    case ImageFormat::Gif:
      return "GIF";
    case ImageFormat::Webp:
      return "WebP";
  }
  return "";
}

// Expects lower case without the dot, as imageExtension gives it: "PNG" matches nothing.
std::optional<ImageFormat> formatOfExtension(std::string_view extension) {
  if (extension == "png") return ImageFormat::Png;
  if (extension == "jpg" || extension == "jpeg") return ImageFormat::Jpeg;
  if (extension == "gif") return ImageFormat::Gif;
  if (extension == "webp") return ImageFormat::Webp;
  return std::nullopt;
}

}  // namespace korvella
