// The quick header reader against the YAML reader: wherever it takes a header, it gives exactly
// what the reader gives (types included); it takes the headers the system writes; and it leaves
// everything else to the reader. Checked on the reader's and the writer's case tables, on the
// system's own headers and on random headers, written by the writer and then damaged at random.

#include "core/files/simple_header.hpp"
#include "core/files/block_file.hpp"
#include "core/files/composition_file.hpp"
#include "core/files/yaml_reader.hpp"
#include "core/files/yaml_writer.hpp"
#include "tests/core/support/case_table.hpp"

#include <gtest/gtest.h>

#include <random>
#include <string>

namespace korvella {
namespace {

// Fails when the quick reader takes text and gives anything but the YAML reader's value.
void expectAgreement(const std::string& text) {
  std::optional<Json> simple = readSimpleHeader(text);
  if (!simple) return;
  Json read;
  try {
    read = parseYaml(text, 2);
  } catch (const std::exception& error) {
    ADD_FAILURE() << "taken, but the reader fails (" << error.what() << "): " << text;
    return;
  }
  EXPECT_EQ(simple->dump(), read.dump()) << text;
}

TEST(SimpleHeader, AgreesWithTheReaderOnItsCaseTableAndTakesTheWritersOwnOutput) {
  for (const Json& c : test::loadCaseTable("yaml_reader.json"))
    expectAgreement(c["yaml"].get<std::string>() + "\n");
  int taken = 0, cases = 0;
  for (const Json& c : test::loadCaseTable("yaml_writer.json")) {
    if (!c.contains("yaml")) continue;
    std::string yaml = c["yaml"].get<std::string>();
    expectAgreement(yaml);
    ++cases;
    taken += readSimpleHeader(yaml).has_value();
  }
  // Block styles and texts of several lines are the reader's; the one-line forms are taken.
  EXPECT_GT(taken, cases / 2) << taken << " of " << cases;
}

TEST(SimpleHeader, TakesTheHeadersOfTheFilesTheSystemWrites) {
  Json block = {{"created", "2025-03-01T10:00:00.000Z"}, {"updated", "2025-03-02T11:30:00.500Z"}};
  std::string blockHeader = dumpYaml(block);
  ASSERT_TRUE(readSimpleHeader(blockHeader));
  EXPECT_EQ(readSimpleHeader(blockHeader)->dump(), block.dump());

  CompositionSettings settings;
  settings.model = "openai/gpt-4o-mini";
  settings.temperature = 0.7;
  settings.max_tokens = 1000;
  settings.response_format = "answer";
  settings.tools = {{"tool-0001", true}, {"lookup", false}};
  settings.variables = {{"topic", "cats"}, {"count", "5"}};
  settings.created = "2025-03-01T10:00:00.000Z";
  settings.updated = "2025-03-02T11:30:00.500Z";
  std::string file = serializeCompositionFile(settings, {});
  std::string header = file.substr(4, file.find("\n---\n", 4) - 3);
  ASSERT_TRUE(readSimpleHeader(header)) << header;
  expectAgreement(header);
}

TEST(SimpleHeader, DeclinesWhatItDoesNotKnow) {
  for (const char* text : {"k: v", "k: v\r\n", "k: 1\nk: 2\n", "k: v # note\n", "tools:\nk: v\n", "k:\n",
                           "k: 1e3\n", "k: 010\n", "k: 1:30\n", "k: yes\n", "'k': v\n", "k: [a]\n",
                           "  k: v\n", "k:  v\n", "k: caf\xc3\xa9\n", "<<: v\n", "true: v\n"}) {
    EXPECT_FALSE(readSimpleHeader(text)) << text;
    expectAgreement(text);
  }
}

// Texts mixing the characters that YAML gives meaning to, digits and words it types.
std::string randomText(std::mt19937& random) {
  static const std::vector<std::string> pieces = {
      "a",   "Z",    "0",   "7",          "1.5",        "-",  " ",    ":",    "#",   "'",
      "\"",  "[",    "]",   "{",          "}",          ",",  "&",    "*",    "!",   "|",
      ">",   "%",    "@",   "`",          "?",          "~",  "true", "null", "yes", "No",
      "0x1", ".inf", "1e3", "2025-03-01", "T10:00:00Z", "<<", "=",    "\\",   "/",   "_"};
  std::string text;
  int length = static_cast<int>(random() % 6);
  for (int i = 0; i < length; ++i) text += pieces[random() % pieces.size()];
  return text;
}

Json randomValue(std::mt19937& random, int depth) {
  switch (random() % (depth > 1 ? 5 : 6)) {
    case 0:
      return static_cast<std::int64_t>(random() % 2001) - 1000;
    case 1:
      return static_cast<double>(random() % 100000) / 100.0;
    case 2:
      return random() % 2 == 0;
    case 5: {
      Json mapping = Json::object();
      int size = static_cast<int>(random() % 4);
      for (int i = 0; i < size; ++i) mapping[randomText(random)] = randomValue(random, depth + 1);
      return mapping;
    }
    default:
      return randomText(random);
  }
}

TEST(SimpleHeader, AgreesWithTheReaderOnRandomHeadersAndTheirDamagedForms) {
  std::mt19937 random(20261216);
  const std::string damage = " :'#\n-01.ab\"\t{}";
  int written = 0, taken = 0;
  for (int round = 0; round < 20000; ++round) {
    Json header = Json::object();
    int keys = 1 + static_cast<int>(random() % 5);
    for (int i = 0; i < keys; ++i) {
      std::string key = random() % 2 ? "key" + std::to_string(random() % 4) : randomText(random);
      header[key] = randomValue(random, 1);
    }
    std::string text;
    try {
      text = dumpYaml(header);
    } catch (const std::exception&) {
      continue;
    }
    expectAgreement(text);
    ++written;
    taken += readSimpleHeader(text).has_value();
    for (int change = 0; change < 3; ++change) {
      std::string damaged = text;
      std::size_t at = random() % damaged.size();
      if (random() % 2) {
        damaged.erase(at, 1);
      } else {
        damaged.insert(at, 1, damage[random() % damage.size()]);
      }
      expectAgreement(damaged);
    }
  }
  // Enough of them are taken for the agreement to say something.
  EXPECT_GT(taken, written / 5) << taken << " of " << written;
}

}  // namespace
}  // namespace korvella
