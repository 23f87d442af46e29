/*
 * Checks how chunkText cuts text into pieces of limited length, with the limit counted in UTF-16
 * code units rather than bytes. Expected cuts come from a shared JSON table; the later tests build
 * long texts in memory to probe the unit of counting, the default size, the limit itself and the
 * running time.
 */
#include "core/text/chunk_text.hpp"
#include "core/util/js_text.hpp"
#include "tests/core/support/case_table.hpp"

#include <gtest/gtest.h>

#include <chrono>

namespace korvella {
namespace {

using Chunks = std::vector<std::string>;

TEST(ChunkText, CutsTheSharedCases) {
  for (const auto& c : test::loadCaseTable("chunk_text.json")) {
    EXPECT_EQ(chunkText(c["text"].get<std::string>(), c["size"].get<std::int64_t>()),
              c["expected"].get<Chunks>())
        << c.dump();
  }
}

TEST(ChunkText, CountsUtf16CodeUnits) {
  std::string emoji;
  // These four UTF-8 bytes are two UTF-16 units, so 600 repeats give 2400 bytes but 1200 units.
  for (int i = 0; i < 600; ++i) emoji += "\xF0\x9F\x98\x80";
  EXPECT_EQ(utf16Length(emoji), 1200);
  EXPECT_EQ(utf16Length("caf\xC3\xA9 \xE2\x82\xAC"), 6);
  std::string twoWords = emoji.substr(0, 1200) + " " + emoji.substr(1200);  // 600 + 1 + 600 units
  EXPECT_EQ(chunkText(twoWords, 1201).size(), 1u);
  EXPECT_EQ(chunkText(twoWords, 1200).size(), 2u);
}

TEST(ChunkText, DefaultsToAThousand) {
  std::string text;
  for (int i = 0; i < 300; ++i) text += "word ";  // 1499 long once trimmed
  Chunks chunks = chunkText(text);
  ASSERT_EQ(chunks.size(), 2u);
  // 200 words take 800 letters and 199 spaces; one more word would need 1004, past the limit of
  // 1000.
  EXPECT_EQ(chunks[0].size(), 999u);  // 200 words joined by spaces
}

TEST(ChunkText, KeepsEveryChunkWithinTheSizeUnlessItIsOneWord) {
  std::string text;
  for (int i = 0; i < 2000; ++i) {
    text += "Sentence number " + std::to_string(i) + (i % 3 ? ". " : "!\n") + (i % 17 ? "" : "\n\n  ");
    // A run of 150 letters is longer than the sizes 1, 20 and 100, which exercises the one-word
    // exception below.
    if (i % 101 == 0) text += std::string(150, 'x') + " ";
  }
  for (std::int64_t size : {1, 20, 100, 1000}) {
    for (const auto& chunk : chunkText(text, size)) {
      bool oneWord = chunk.find_first_of(" \n") == std::string::npos;
      EXPECT_TRUE(static_cast<std::int64_t>(utf16Length(chunk)) <= size || oneWord) << size << ": " << chunk;
    }
  }
}

TEST(ChunkText, CutsAMegabyteQuickly) {
  std::string text;
  while (text.size() < (1u << 20)) text += "A sentence of some words, and more. Another one?\nA line\n\n";
  std::string oneWord(1u << 20, 'x');
  auto start = std::chrono::steady_clock::now();
  Chunks chunks = chunkText(text, 1000);
  Chunks single = chunkText(oneWord, 10);
  // Size 0 leaves no room for joining words, hence the far higher count expected.
  Chunks words = chunkText(text, 0);
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(2));
  EXPECT_GT(chunks.size(), 1000u);
  EXPECT_EQ(single, Chunks{oneWord});
  EXPECT_GT(words.size(), 100000u);
}

}  // namespace
}  // namespace korvella
