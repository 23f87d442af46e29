#include "core/storage/names.hpp"

#include <algorithm>
#include <iterator>

#include <unicode/locid.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>

namespace korvella {
namespace {

// JavaScript's \s: its WhiteSpace and LineTerminator sets. Unlike ICU's white space, it counts
// U+FEFF and not U+0085.
bool isJsWhiteSpace(UChar32 c) {
  static constexpr UChar32 kListed[] = {0x09,   0x0A,   0x0B,   0x0C,   0x0D,   0x20,   0xA0,
                                        0x1680, 0x2028, 0x2029, 0x202F, 0x205F, 0x3000, 0xFEFF};
  return std::find(std::begin(kListed), std::end(kListed), c) != std::end(kListed) ||
         (c >= 0x2000 && c <= 0x200A) || u_charType(c) == U_SPACE_SEPARATOR;
}

bool isNameCharacter(UChar32 c) {
  return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '_';
}

// White-space runs become one "-" and every other character outside the name set goes. A
// removed character ends a run, so " é " gives "--" (collapsed afterwards).
std::string hyphenateAndFilter(const icu::UnicodeString& lowered) {
  std::string kept;
  bool inWhiteSpace = false;
  for (int32_t i = 0; i < lowered.length(); i = lowered.moveIndex32(i, 1)) {
    UChar32 c = lowered.char32At(i);
    if (isJsWhiteSpace(c)) {
      if (!inWhiteSpace) kept += '-';
      inWhiteSpace = true;
      continue;
    }
    inWhiteSpace = false;
    if (isNameCharacter(c)) kept += static_cast<char>(c);
  }
  return kept;
}

std::string collapseHyphens(const std::string& text) {
  std::string collapsed;
  for (char c : text) {
    if (c == '-' && !collapsed.empty() && collapsed.back() == '-') continue;
    collapsed += c;
  }
  return collapsed;
}

}  // namespace

std::string normalizeName(std::string_view text) {
  auto lowered =
      icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<int32_t>(text.size())));
  // The root locale gives the locale-independent full mapping that JavaScript's toLowerCase uses.
  lowered.toLower(icu::Locale::getRoot());
  return collapseHyphens(hyphenateAndFilter(lowered));
}

}  // namespace korvella
