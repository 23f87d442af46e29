/*
 * Writes CSV tables into a prepared data folder, reads them back and deletes them, checking the
 * exact bytes on disk as well as the parsed cells. Files written by hand stand in for tables of
 * other programs: one with a byte order mark and an invalid byte, one with an unclosed quote, one
 * close to the size limit. Names that point out of the folder must be refused and leave no file.
 */
#include "core/files/csv_file.hpp"
#include "core/files/file_io.hpp"
#include "core/util/error.hpp"
#include "tests/core/support/data_folder_fixture.hpp"

#include <gtest/gtest.h>

#include <chrono>

namespace korvella {
namespace {

namespace fs = std::filesystem;
using test::PreparedDataFolderTest;
using Rows = std::vector<CsvRecord>;

class CsvFileTest : public PreparedDataFolderTest {
 protected:
  fs::path csvPath(const std::string& name) const { return base() / "csvs" / (name + ".csv"); }
};

TEST_F(CsvFileTest, WritesReadsAndDeletesATable) {
  fs::path path = writeCsvFile(folder, "people", {"name", "note"}, {{"Ann", "hi, \"there\""}, {"Bo", "a;b"}});
  EXPECT_EQ(path, csvPath("people"));
  // "a;b" gets quotes although a comma separates the fields, and the last row has no line end
  // after it.
  EXPECT_EQ(test::readBytes(path), "name,note\r\nAnn,\"hi, \"\"there\"\"\"\r\nBo,\"a;b\"");
  CsvFile file = readCsvFile(folder, path);
  EXPECT_EQ(file.name, "people");
  EXPECT_EQ(file.headers, (CsvRecord{"name", "note"}));
  EXPECT_EQ(file.rows, (Rows{{"Ann", "hi, \"there\""}, {"Bo", "a;b"}}));
  EXPECT_EQ(deleteCsvFile(folder, "people"), path);
  EXPECT_FALSE(fs::exists(path));
  // Deleting a table whose file is already gone is no error and gives the same path.
  EXPECT_EQ(deleteCsvFile(folder, "people"), path);
}

TEST_F(CsvFileTest, ReadsByteOrderMarksAndInvalidBytesSafely) {
  // The mark EF BB BF must not become part of the header "id". The lone E9 is not valid UTF-8 and
  // is read as U+FFFD (EF BF BD).
  test::writeBytes(csvPath("excel"), "\xEF\xBB\xBFid;name\r\n1;caf\xE9\r\n");
  CsvFile file = readCsvFile(folder, csvPath("excel"));
  EXPECT_EQ(file.headers, (CsvRecord{"id", "name"}));
  EXPECT_EQ(file.rows, (Rows{{"1", "caf\xEF\xBF\xBD"}}));
}

TEST_F(CsvFileTest, ReadsBrokenQuotingAsRecovered) {
  test::writeBytes(csvPath("broken"), "a,b\n\"never closed,1\n2,3\n");
  CsvFile file = readCsvFile(folder, csvPath("broken"));
  EXPECT_EQ(file.rows, (Rows{{"\"never closed", "1"}, {"2", "3"}}));
}

// Text files are read up to 32 MB (files::MAX_TEXT_FILE_BYTES).
TEST_F(CsvFileTest, ReadsAFileOfTheLargestSize) {
  std::string text = "id,text,more\r\n";
  std::string row = "12345,\"some text, quoted\",plain words here to fill the line\r\n";
  while (text.size() + row.size() <= files::MAX_TEXT_FILE_BYTES) text += row;
  test::writeBytes(csvPath("big"), text);
  auto start = std::chrono::steady_clock::now();
  CsvFile file = readCsvFile(folder, csvPath("big"));
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(20));
  // The header line is 14 bytes with its "\r\n" and the rows are equally long, so the division is
  // exact.
  EXPECT_EQ(file.rows.size(), (text.size() - 14) / row.size());
  EXPECT_EQ(file.rows.back(), (CsvRecord{"12345", "some text, quoted", "plain words here to fill the line"}));
}

TEST_F(CsvFileTest, RefusesHostileNamesAndMissingFolders) {
  EXPECT_THROW(writeCsvFile(folder, "../escape", {"a"}, {}), Error);
  EXPECT_THROW(deleteCsvFile(folder, "a/b"), Error);
  // "csvs/../escape.csv" would have landed here.
  EXPECT_FALSE(fs::exists(base() / "escape.csv"));
  fs::remove_all(base() / "csvs");
  EXPECT_THROW(writeCsvFile(folder, "x", {"a"}, {}), Error);
  EXPECT_THROW(readCsvFile(folder, csvPath("x")), Error);
}

}  // namespace
}  // namespace korvella
