#pragma once
// Cuts a RAG document's text into chunks of bounded length: by paragraphs, then lines, then
// sentences, then words, merging neighbouring pieces greedily up to the size. Lengths count
// UTF-16 code units (what the page calls "chars"). Pure and linear in the text's length.

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace korvella {

enum class SeparatorLevel { Paragraph, Line, Sentence, Word };

struct Separator {
  SeparatorLevel level;
  std::string_view joiner;
};
// Coarsest first.
inline constexpr std::array<Separator, 4> SEPARATORS{{
    {SeparatorLevel::Paragraph, "\n\n"},
    {SeparatorLevel::Line, "\n"},
    {SeparatorLevel::Sentence, " "},
    {SeparatorLevel::Word, " "},
}};

inline constexpr std::int64_t DEFAULT_CHUNK_SIZE = 1000;

// The ordered, never empty list of chunks; size is used as given, also when 0 or negative.
std::vector<std::string> chunkText(std::string_view text, std::int64_t size = DEFAULT_CHUNK_SIZE);

// The recursive step: levels is SEPARATORS or a tail of it.
std::vector<std::string> splitAndMerge(std::string_view piece, const Separator* levels,
                                       std::size_t levelCount, std::int64_t size);

// Whether the code point is white space as chunking counts it (JavaScript's \s).
bool isChunkWhiteSpace(char32_t c);
// text without white space at both ends.
std::string_view trimWhiteSpace(std::string_view text);

}  // namespace korvella
