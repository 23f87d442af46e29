#include "core/text/chunk_text.hpp"

#include "core/util/js_text.hpp"

#include <algorithm>
#include <iterator>

namespace korvella {
namespace {

using Pieces = std::vector<std::string_view>;

bool isContinuation(unsigned char byte) { return (byte & 0xC0) == 0x80; }

// The code point at text[i] and its length in bytes; invalid UTF-8 counts as U+FFFD, one byte.
char32_t decodeAt(std::string_view text, std::size_t i, std::size_t& length) {
  auto byte = [&](std::size_t k) { return static_cast<unsigned char>(text[k]); };
  unsigned char lead = byte(i);
  length = lead < 0x80 ? 1 : lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 0;
  if (length == 0 || i + length > text.size()) {
    length = 1;
    return lead < 0x80 ? lead : 0xFFFD;
  }
  if (length == 1) return lead;
  char32_t c = lead & (0x7F >> length);
  for (std::size_t k = 1; k < length; ++k) {
    if (!isContinuation(byte(i + k))) {
      length = 1;
      return 0xFFFD;
    }
    c = (c << 6) | (byte(i + k) & 0x3F);
  }
  return c;
}

// The end of the run of white space that starts at i (i itself when there is none).
std::size_t skipWhiteSpace(std::string_view text, std::size_t i) {
  std::size_t length = 0;
  while (i < text.size() && isChunkWhiteSpace(decodeAt(text, i, length))) i += length;
  return i;
}

bool holdsNonWhiteSpace(std::string_view piece) { return skipWhiteSpace(piece, 0) < piece.size(); }

// Cuts at every [cutStart, cutEnd) that findCut reports; the cut text is dropped.
template <typename FindCut>
Pieces cutAt(std::string_view text, FindCut findCut) {
  Pieces pieces;
  std::size_t start = 0, i = 0;
  while (i < text.size()) {
    std::size_t cutEnd = 0;
    if (findCut(text, i, cutEnd)) {
      pieces.push_back(text.substr(start, i - start));
      start = i = cutEnd;
    } else {
      i = cutEnd;
    }
  }
  pieces.push_back(text.substr(start));
  return pieces;
}

// Each finder tells whether a cut starts at i and sets next to where the cut ends, or to where
// the search goes on when there is none.
bool paragraphCut(std::string_view text, std::size_t i, std::size_t& next) {
  next = i + 1;
  if (text[i] != '\n') return false;
  std::size_t lastLineFeed = 0, j = i + 1, length = 0;
  while (j < text.size() && isChunkWhiteSpace(decodeAt(text, j, length))) {
    if (text[j] == '\n') lastLineFeed = j;
    j += length;
  }
  if (lastLineFeed == 0) {
    next = j;  // the run holds no second line feed, so none of it starts a cut
    return false;
  }
  next = lastLineFeed + 1;
  return true;
}

bool lineCut(std::string_view text, std::size_t i, std::size_t& next) {
  next = i + 1;
  return text[i] == '\n';
}

bool sentenceCut(std::string_view text, std::size_t i, std::size_t& next) {
  next = i + 1;
  if (i == 0 || (text[i - 1] != '.' && text[i - 1] != '?' && text[i - 1] != '!')) return false;
  std::size_t end = skipWhiteSpace(text, i);
  if (end == i) return false;
  next = end;
  return true;
}

bool wordCut(std::string_view text, std::size_t i, std::size_t& next) {
  std::size_t end = skipWhiteSpace(text, i);
  if (end == i) {
    std::size_t length = 0;
    decodeAt(text, i, length);
    next = i + length;
    return false;
  }
  next = end;
  return true;
}

Pieces cutPieces(std::string_view text, SeparatorLevel level) {
  switch (level) {
    case SeparatorLevel::Paragraph:
      return cutAt(text, paragraphCut);
    case SeparatorLevel::Line:
      return cutAt(text, lineCut);
    case SeparatorLevel::Sentence:
      return cutAt(text, sentenceCut);
    case SeparatorLevel::Word:
      return cutAt(text, wordCut);
  }
  return {text};
}

// Pieces merged into chunks; a group is closed as soon as the next piece does not fit.
class Merger {
 public:
  Merger(std::string_view joiner, std::int64_t size, std::vector<std::string>& out)
      : joiner_(joiner), size_(size), out_(out) {}

  bool fits(std::int64_t length) const {
    return group_.empty() || groupLength_ + static_cast<std::int64_t>(joiner_.size()) + length <= size_;
  }
  void add(std::string_view piece, std::int64_t length) {
    groupLength_ =
        group_.empty() ? length : groupLength_ + static_cast<std::int64_t>(joiner_.size()) + length;
    group_.push_back(piece);
  }
  void close() {
    if (group_.empty()) return;
    std::string chunk(group_.front());
    for (std::size_t i = 1; i < group_.size(); ++i) chunk.append(joiner_).append(group_[i]);
    out_.push_back(std::move(chunk));
    group_.clear();
    groupLength_ = 0;
  }

 private:
  std::string_view joiner_;
  std::int64_t size_;
  std::vector<std::string>& out_;
  Pieces group_;
  std::int64_t groupLength_ = 0;
};

std::int64_t utf16Units(std::string_view text) { return static_cast<std::int64_t>(utf16Length(text)); }

}  // namespace

bool isChunkWhiteSpace(char32_t c) {
  // JavaScript's white space and line terminators: U+0085 and U+180E are not among them.
  static constexpr char32_t kSpaces[] = {0x09,   0x0A,   0x0B,   0x0C,   0x0D,   0x20,   0xA0,
                                         0x1680, 0x2028, 0x2029, 0x202F, 0x205F, 0x3000, 0xFEFF};
  if (c > 0x20 && c < 0xA0) return false;  // the common case first
  if (c >= 0x2000 && c <= 0x200A) return true;
  return std::find(std::begin(kSpaces), std::end(kSpaces), c) != std::end(kSpaces);
}

std::string_view trimWhiteSpace(std::string_view text) {
  std::size_t start = skipWhiteSpace(text, 0);
  std::size_t end = text.size();
  while (end > start) {
    std::size_t lead = end - 1, length = 0;
    while (lead > start && isContinuation(static_cast<unsigned char>(text[lead]))) --lead;
    if (!isChunkWhiteSpace(decodeAt(text, lead, length)) || lead + length != end) break;
    end = lead;
  }
  return text.substr(start, end - start);
}

std::vector<std::string> splitAndMerge(std::string_view piece, const Separator* levels,
                                       std::size_t levelCount, std::int64_t size) {
  if (utf16Units(piece) <= size || levelCount == 0) return {std::string(piece)};
  Pieces kept;
  for (std::string_view part : cutPieces(piece, levels->level)) {
    if (holdsNonWhiteSpace(part)) kept.push_back(part);
  }
  if (kept.size() <= 1) return splitAndMerge(piece, levels + 1, levelCount - 1, size);
  std::vector<std::string> out;
  Merger merger(levels->joiner, size, out);
  for (std::string_view part : kept) {
    std::int64_t length = utf16Units(part);
    if (length > size) {
      merger.close();
      for (auto& chunk : splitAndMerge(part, levels + 1, levelCount - 1, size))
        out.push_back(std::move(chunk));
      continue;
    }
    if (!merger.fits(length)) merger.close();
    merger.add(part, length);
  }
  merger.close();
  return out;
}

std::vector<std::string> chunkText(std::string_view text, std::int64_t size) {
  std::string_view trimmed = trimWhiteSpace(text);
  if (trimmed.empty()) return {std::string(text)};
  if (utf16Units(trimmed) <= size) return {std::string(trimmed)};
  std::vector<std::string> chunks = splitAndMerge(trimmed, SEPARATORS.data(), SEPARATORS.size(), size);
  if (chunks.empty()) return {std::string(trimmed)};
  return chunks;
}

}  // namespace korvella
