/*
 * Checks the file helpers on real files: repair of invalid UTF-8, text and binary reads, atomic
 * writes, listings and removal. A text read drops a leading byte order mark, repairs bad bytes and
 * refuses whatever is too large or not a regular file, while a binary read gives the bytes as they
 * are. Writes pass through a temporary folder, so the write tests look at the target and at that
 * folder, which must hold nothing afterwards, whether the write succeeded or failed.
 */
#include "core/files/file_io.hpp"
#include "core/util/error.hpp"
#include "tests/core/support/data_folder_fixture.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <sys/resource.h>
#include <sys/stat.h>
#include <chrono>
#include <csignal>
#include <cstring>
#include <map>
#include <utility>
#include <vector>

namespace korvella::files {
namespace {

namespace fs = std::filesystem;
using korvella::test::PreparedDataFolderTest;
using ::testing::HasSubstr;

TEST(SanitizeUtf8, ReplacesEachMaximalInvalidPartByOneReplacementCharacter) {
  // The UTF-8 bytes of U+FFFD, the replacement character.
  const std::string R = "\xEF\xBF\xBD";
  struct Case {
    std::string bytes;
    std::string expected;
  };
  // How many marks appear depends on how far the bytes could still begin a character. E2 82 is a
  // good start cut short and gives one mark; C0 can start nothing, so C0 AF gives two; ED may not
  // be followed by A0, so each of the three bytes gets its own. The literal "a\xFF" is split from
  // "b" because a hex escape would take the b as a further digit. The text with a zero byte needs
  // its length spelled out.
  const Case cases[] = {
      {"plain", "plain"},
      {"caf\xC3\xA9 \xF0\x9F\x98\x80", "caf\xC3\xA9 \xF0\x9F\x98\x80"},
      {"a\xFF"
       "b",
       "a" + R + "b"},
      {"\xC3", R},      // truncated at the end
      {"\xE2\x82", R},  // one maximal part
      {"\xE2\x82"
       "x",
       R + "x"},
      {"\xC0\xAF", R + R},                  // overlong: each byte
      {"\xED\xA0\x80", R + R + R},          // a surrogate
      {"\xF4\x90\x80\x80", R + R + R + R},  // beyond U+10FFFF
      {"\x80\x80", R + R},                  // lone continuation bytes
      {std::string("a\0b", 3), std::string("a\0b", 3)},
      {"0123456789abcdef\xFF"
       "0123456789\xC3\xA9xyz\xE2",
       "0123456789abcdef" + R + "0123456789\xC3\xA9xyz" + R},
  };
  for (const auto& c : cases) EXPECT_EQ(sanitizeUtf8(c.bytes), c.expected);
}

TEST_F(PreparedDataFolderTest, ReadsTextWithoutTheByteOrderMarkAndWithInvalidBytesReplaced) {
  fs::path path = base() / "blocks" / "a.md";
  test::writeBytes(path, "\xEF\xBB\xBF\xEF\xBB\xBFhi\xFF");
  EXPECT_EQ(readTextFile(path), "\xEF\xBB\xBFhi\xEF\xBF\xBD");  // only the leading mark goes
  EXPECT_EQ(readBinaryFile(path), "\xEF\xBB\xBF\xEF\xBB\xBFhi\xFF");
}

TEST_F(PreparedDataFolderTest, RefusesToReadFoldersMissingFilesAndPipesWithoutBlocking) {
  EXPECT_THAT([&] { readTextFile(base() / "blocks"); },
              ::testing::ThrowsMessage<Error>(HasSubstr("it is a folder")));
  EXPECT_THAT([&] { readTextFile(base() / "blocks" / "none.md"); },
              ::testing::ThrowsMessage<Error>(HasSubstr("No such file or directory")));
  fs::path fifo = base() / "blocks" / "pipe.md";
  // Opening a pipe for reading normally waits for a writer, and there is none here, so a reader
  // that does not guard against this would hang the test.
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  EXPECT_THAT([&] { readTextFile(fifo); }, ::testing::ThrowsMessage<Error>(HasSubstr("not a regular file")));
}

TEST_F(PreparedDataFolderTest, ReadsATextFileOfTheLargestSizeQuickly) {
  fs::path path = base() / "csvs" / "big.csv";
  // Exactly the limit is still accepted; one byte more is refused, as the next test shows.
  std::string bytes(MAX_TEXT_FILE_BYTES, 'x');
  test::writeBytes(path, bytes);
  auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(readTextFile(path).size(), bytes.size());
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
}

// A larger text would stall start-up and every re-read: it is refused with its path, without
// being read, and no larger file is written either. Binary files have limits of their own.
TEST_F(PreparedDataFolderTest, RefusesTextFilesLargerThanTheLimitToReadAndToWrite) {
  fs::path path = base() / "blocks" / "huge.md";
  std::string bytes(MAX_TEXT_FILE_BYTES + 1, 'x');
  test::writeBytes(path, bytes);
  EXPECT_THAT([&] { readTextFile(path); }, ::testing::ThrowsMessage<Error>(::testing::AllOf(
                                               HasSubstr("huge.md"), HasSubstr("it is larger than 32 MB"))));
  EXPECT_EQ(readBinaryFile(path).size(), bytes.size());
  fs::path target = base() / "blocks" / "new.md";
  EXPECT_THAT([&] { folder.writeFile(target, bytes); },
              ::testing::ThrowsMessage<Error>(HasSubstr("it is larger than 32 MB")));
  EXPECT_FALSE(fs::exists(target));
  // The temporary folder may not exist yet if no write got that far, so both a missing and an
  // empty one count as nothing left behind.
  EXPECT_TRUE(!fs::exists(folder.tempDir()) || fs::is_empty(folder.tempDir()));
}

TEST_F(PreparedDataFolderTest, WritesThroughTheTemporaryFolderAndLeavesNothingThere) {
  fs::path path = base() / "blocks" / "a.md";
  writeFileAtomic(path, "one", folder.tempDir());
  writeFileAtomic(path, "two", folder.tempDir());
  EXPECT_EQ(test::readBytes(path), "two");
  EXPECT_TRUE(fs::is_empty(folder.tempDir()));
  // Exactly one entry: the second write replaced the first, and no helper file stands beside the
  // target.
  EXPECT_EQ(std::distance(fs::directory_iterator(base() / "blocks"), fs::directory_iterator()), 1);
}

TEST_F(PreparedDataFolderTest, WritesFilesWhoseNamesAreAsLongAsTheSystemAllows) {
  // 252 + 3 = 255 bytes, the usual limit for one name. A temporary name formed by adding to the
  // target's name would be too long.
  fs::path path = base() / "blocks" / (std::string(252, 'n') + ".md");
  writeFileAtomic(path, "x", folder.tempDir());
  EXPECT_EQ(test::readBytes(path), "x");
}

TEST_F(PreparedDataFolderTest, KeepsTheModeOfAReplacedFile) {
  fs::path path = base() / "blocks" / "a.md";
  test::writeBytes(path, "old");
  // Narrows the mode to owner read and write. The new content arrives as another file from the
  // temporary folder, so the mode has to be carried over to it.
  fs::permissions(path, fs::perms::owner_read | fs::perms::owner_write);
  writeFileAtomic(path, "new", folder.tempDir());
  EXPECT_EQ(fs::status(path).permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write);
}

TEST_F(PreparedDataFolderTest, RefusesToWriteIntoAMissingFolderOrOverAFolder) {
  EXPECT_THAT([&] { writeFileAtomic(base() / "nowhere" / "a.md", "x", folder.tempDir()); },
              ::testing::ThrowsMessage<Error>(HasSubstr("its folder does not exist")));
  // The write must not create the missing folder on its own.
  EXPECT_FALSE(fs::exists(base() / "nowhere"));
  // Here the target itself is a folder, which must neither be replaced nor removed.
  fs::create_directories(base() / "rag" / "space");
  EXPECT_THROW(writeFileAtomic(base() / "rag" / "space", "x", folder.tempDir()), Error);
  EXPECT_TRUE(fs::is_directory(base() / "rag" / "space"));
}

// A write that fails half-way (here: the file size limit) must leave the old file whole.
TEST_F(PreparedDataFolderTest, AFailedWriteLeavesTheOldFileWhole) {
  fs::path path = base() / "blocks" / "a.md";
  test::writeBytes(path, "old content");
  // The limit and the signal handler belong to the whole process, so both are saved here and put
  // back before the checks; otherwise later tests would inherit them.
  struct rlimit saved {};
  ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &saved), 0);
  // By default SIGXFSZ ends the process. Once it is ignored, the write that crosses the limit
  // returns an error that can be reported.
  auto previousHandler = std::signal(SIGXFSZ, SIG_IGN);
  struct rlimit small = saved;
  // Only the soft limit drops, so it can be raised again. The megabyte written below goes past
  // 4096 bytes and fails part-way.
  small.rlim_cur = 4096;
  ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
  // EXPECT rather than ASSERT, so that the limit and the handler are restored even if this check
  // fails.
  EXPECT_THROW(writeFileAtomic(path, std::string(1 << 20, 'x'), folder.tempDir()), Error);
  ::setrlimit(RLIMIT_FSIZE, &saved);
  std::signal(SIGXFSZ, previousHandler);
  EXPECT_EQ(test::readBytes(path), "old content");
  EXPECT_TRUE(!fs::exists(folder.tempDir()) || fs::is_empty(folder.tempDir()));
}

// Each entry carries what stat gives (links followed) and whether it may be a link, so that a scan
// need not ask again; what the entry is and why it cannot be read are as stat says.
TEST_F(PreparedDataFolderTest, AListingCarriesEachEntrysStatAndWhetherItMayBeALink) {
  fs::path dir = base() / "blocks";
  test::writeBytes(dir / "a.md", "12345");
  // The target is relative and resolves from the link's own folder, so it means the a.md beside
  // it.
  fs::create_symlink("a.md", dir / "link.md");
  fs::create_symlink("nowhere.md", dir / "dangling.md");
  ASSERT_EQ(::mkfifo((dir / "pipe.md").c_str(), 0600), 0);
  struct stat info {};
  ASSERT_EQ(::stat((dir / "a.md").c_str(), &info), 0);
  std::map<std::string, DirEntry> byName;
  for (auto& entry : listDirectory(dir)) byName[entry.name] = entry;
  // Must come before the lookups below: operator[] on a map quietly adds an empty entry for a name
  // that was not listed.
  ASSERT_EQ(byName.size(), 4u);
  for (const char* name : {"a.md", "link.md"}) {
    const DirEntry& entry = byName[name];
    EXPECT_TRUE(entry.isFile) << name;
    EXPECT_EQ(entry.problem, "") << name;
    // ASSERT, because the lines after it dereference the optional status.
    ASSERT_TRUE(entry.status) << name;
    // For link.md this is the size of the file it points to, 5; the link's own text "a.md" has 4
    // characters.
    EXPECT_EQ(entry.status->size, 5);
    EXPECT_EQ(entry.status->inode, static_cast<std::int64_t>(info.st_ino));
    // Seconds and nanoseconds are joined into one count of nanoseconds, so two changes within the
    // same second can still be told apart.
    EXPECT_EQ(entry.status->mtimeNs, info.st_mtim.tv_sec * 1'000'000'000LL + info.st_mtim.tv_nsec);
    EXPECT_EQ(entry.status->ctimeNs, info.st_ctim.tv_sec * 1'000'000'000LL + info.st_ctim.tv_nsec);
  }
  EXPECT_FALSE(byName["a.md"].mayBeLink);
  EXPECT_TRUE(byName["link.md"].mayBeLink);
  EXPECT_TRUE(byName["dangling.md"].mayBeLink);
  // Following the link ends at a missing file, so there is no status, and the problem carries the
  // system's reason instead.
  EXPECT_FALSE(byName["dangling.md"].status);
  EXPECT_EQ(byName["dangling.md"].problem, std::generic_category().message(ENOENT));
  EXPECT_FALSE(byName["pipe.md"].isFile);
  EXPECT_EQ(byName["pipe.md"].problem, "it is not a regular file");
}

TEST_F(PreparedDataFolderTest, ListsAFolderAndRemovesFiles) {
  test::writeBytes(base() / "blocks" / "a.md", "");
  fs::create_directories(base() / "blocks" / "sub");
  auto entries = listDirectory(base() / "blocks");
  ASSERT_EQ(entries.size(), 2u);
  // The folder sub is listed as well, but not as a file.
  for (const auto& entry : entries) EXPECT_EQ(entry.isFile, entry.name == "a.md") << entry.name;
  EXPECT_THROW(listDirectory(base() / "missing"), Error);

  removeFile(base() / "blocks" / "a.md");
  EXPECT_FALSE(files::exists(base() / "blocks" / "a.md"));
  // The file is already gone: removing a missing file is an error, not a silent success.
  EXPECT_THROW(removeFile(base() / "blocks" / "a.md"), Error);
  EXPECT_THROW(removeFile(base() / "blocks" / "sub"), Error);
  EXPECT_TRUE(files::isDirectory(base() / "blocks" / "sub"));
}

// A listing that cannot start says why, as the system puts it.
TEST_F(PreparedDataFolderTest, AFailedListingSaysWhy) {
  test::writeBytes(base() / "blocks" / "a.md", "");
  // Pairs each path with the error number expected from the system: a missing folder, and a file
  // where a folder should be.
  const std::vector<std::pair<fs::path, int>> cases = {{base() / "missing", ENOENT},
                                                       {base() / "blocks" / "a.md", ENOTDIR}};
  for (const auto& [path, error] : cases) {
    try {
      listDirectory(path);
      ADD_FAILURE() << path;
    } catch (const Error& e) {
      // Compares the whole message, so the path in quotes and the system's wording both count.
      EXPECT_EQ(std::string(e.what()),
                "Listing a folder failed for \"" + path.string() + "\": " + std::strerror(error));
    }
  }
}

}  // namespace
}  // namespace korvella::files
