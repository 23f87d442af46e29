#pragma once
// Text as JavaScript sees it, for the formats whose rules come from there: code points decoded
// from UTF-8, lengths in UTF-16 code units, and String.prototype.trim's idea of white space
// (which counts U+FEFF and not U+0085, unlike ICU).

#include <string>
#include <string_view>

namespace korvella {

// The code points of UTF-8 text. The text is assumed valid (the file reader sanitises it); a
// stray byte decodes as U+FFFD.
std::u32string decodeUtf8(std::string_view text);
void appendUtf8(std::string& out, char32_t codePoint);
std::string encodeUtf8(std::u32string_view text);

// Length in UTF-16 code units (a code point beyond U+FFFF counts two).
std::size_t utf16Length(std::string_view text);

bool isJsWhitespace(char32_t codePoint);
// String.prototype.trim.
std::string trimJs(std::string_view text);

}  // namespace korvella
