#pragma once
// Standard Base64 (RFC 4648 alphabet, "=" padding): images' data URLs are encoded, the bytes of a
// file the page sends are decoded.

#include <optional>
#include <string>
#include <string_view>

namespace korvella {

// No line breaks.
std::string encodeBase64(std::string_view bytes);

// The bytes, or nullopt unless text is canonical padded Base64: a length that is a multiple of
// 4, alphabet characters only, and at most two "=" at the very end. No white space.
std::optional<std::string> decodeBase64(std::string_view text);

}  // namespace korvella
