/*
 * Turns a requested address into an embedded file's bytes in three steps: the address is reduced
 * to a decoded path, the path is looked up in the table, and the entry found is decompressed. The
 * first two steps report a miss by an empty result or null, while a failed decompression throws.
 */
#include "src/page/page_files.hpp"

#include "config/app_config.hpp"
#include "core/util/error.hpp"

#include <brotli/decode.h>

namespace korvella {

namespace {

int hexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

std::optional<std::string> percentDecode(std::string_view text) {
  std::string out;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '%') {
      out += text[i];
      continue;
    }
    // Both digits must exist: "%41" passes with i + 2 = 2 below size 3 and gives "A", while "%4"
    // is rejected.
    if (i + 2 >= text.size() || hexValue(text[i + 1]) < 0 || hexValue(text[i + 2]) < 0) return std::nullopt;
    out += static_cast<char>(hexValue(text[i + 1]) * 16 + hexValue(text[i + 2]));
    i += 2;
  }
  return out;
}

}  // namespace

std::optional<std::string> pagePathOf(std::string_view uri) {
  std::string origin = config::kPageOrigin;
  if (uri.substr(0, origin.size()) != origin) return std::nullopt;
  std::string_view rest = uri.substr(origin.size());
  if (!rest.empty() && rest[0] != '/' && rest[0] != '?' && rest[0] != '#')
    return std::nullopt;  // another host
  // Cut before decoding, so an encoded "%3F" stays part of the path instead of starting a query.
  rest = rest.substr(0, rest.find_first_of("?#"));
  auto path = percentDecode(rest);
  if (!path) return std::nullopt;
  if (path->empty() || *path == "/") return std::string("/") + config::kStartPage;
  return path;
}

const PageFile* findPageFile(const PageTable& table, std::string_view path) {
  for (const auto& file : table.files) {
    if (path == file.path) return &file;
  }
  return nullptr;
}

std::string readPageFile(const PageFile& file) {
  std::string bytes(file.size, '\0');
  size_t decodedSize = bytes.size();
  auto* out = reinterpret_cast<uint8_t*>(bytes.data());
  // decodedSize goes in as the buffer's capacity and comes back as the bytes written, so a stream
  // shorter than the recorded size fails too.
  if (BrotliDecoderDecompress(file.compressedSize, file.compressed, &decodedSize, out) !=
          BROTLI_DECODER_RESULT_SUCCESS ||
      decodedSize != file.size) {
    throw Error(std::string("The embedded page file ") + file.path + " is damaged");
  }
  return bytes;
}

}  // namespace korvella
