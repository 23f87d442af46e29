/*
 * Pins what may be handed to the system's opener. checkOpenableUrl judges a URL by its scheme and
 * form, and checkOpenablePath judges a path by where it really leads, giving back the resolved
 * path. Both refuse by throwing Error. The path tests run on a small folder tree with links into
 * and out of the data folder.
 */
#include "src/services/opener_scope.hpp"

#include "core/util/error.hpp"
#include "tests/core/support/temp_folder.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>

namespace korvella {
namespace {

namespace fs = std::filesystem;

TEST(CheckOpenableUrl, OpensOnlyWebMailAndPhoneLinks) {
  const char* allowed[] = {
      "https://openrouter.ai/docs", "http://localhost:1420/", "HTTPS://EXAMPLE.COM",
      "mailto:someone@example.com", "tel:+4930123456",        "https://example.com/a?b=c#d"};
  for (const char* url : allowed) EXPECT_NO_THROW(checkOpenableUrl(url)) << url;
  // Besides foreign schemes, the list holds allowed ones in a bad form: https without a host, http
  // without the slashes, a space or line break inside, and mailto without its colon.
  const char* refused[] = {"file:///etc/passwd",
                           "javascript:alert(1)",
                           "korvella://app/index.html",
                           "data:text/html,hi",
                           "ftp://example.com",
                           "/home/user",
                           "",
                           "https:",
                           "https:///path",
                           "http:example.com",
                           "https://exa mple.com",
                           "https://a.com/\nx",
                           "mailto",
                           "1http://x"};
  for (const char* url : refused) EXPECT_THROW(checkOpenableUrl(url), Error) << url;
}

TEST(CheckOpenableUrl, RefusalNamesTheUrl) {
  try {
    checkOpenableUrl("file:///etc/passwd");
    FAIL();
  } catch (const Error& e) {
    EXPECT_STREQ(e.what(),
                 "Not allowed to open the URL \"file:///etc/passwd\": only http, https, mailto and tel URLs "
                 "can be opened");
  }
}

// Builds a home folder whose .korvella is the data folder. The link "escape" lies inside it but
// leads out, and "link-to-blocks" lies outside but leads in, so a check of the path's text alone
// would get both wrong.
class CheckOpenablePath : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::create_directories(home / ".korvella" / "blocks");
    fs::create_directories(home / "outside");
    fs::create_directory_symlink(home / "outside", home / ".korvella" / "escape");
    fs::create_directory_symlink(home / ".korvella" / "blocks", home / "link-to-blocks");
  }
  test::TempFolder folder;
  // Initialised from folder, so it must stay declared after it.
  fs::path home = folder.path();
};

TEST_F(CheckOpenablePath, AllowsOnlyWhatLiesStrictlyBelowTheDataFolder) {
  DataFolder data(home);
  fs::path blocks = home / ".korvella" / "blocks";
  EXPECT_EQ(checkOpenablePath(blocks.string(), data), blocks);
  // The ".." is folded and the trailing slash dropped: blocks/../blocks/ comes back as blocks.
  EXPECT_EQ(checkOpenablePath((home / ".korvella/blocks/../blocks/").string(), data), blocks);
  EXPECT_EQ(checkOpenablePath((home / "link-to-blocks").string(), data), blocks);  // resolved first
  EXPECT_EQ(checkOpenablePath((home / ".korvella/images").string(), data),
            home / ".korvella/images");  // not yet there

  // The data folder itself is refused in each spelling, also as blocks/.., which folds back to it.
  // escape/file does not exist, yet is refused because the link above it leads outside. A relative
  // path is refused even though its text names the data folder.
  const fs::path refused[] = {home / ".korvella",
                              home / ".korvella/",
                              home / ".korvella/blocks/..",
                              home / ".korvella/escape",
                              home / ".korvella/escape/file",
                              home / ".korvella/../outside",
                              home,
                              "/etc",
                              ".korvella/blocks",
                              ""};
  for (const auto& path : refused) EXPECT_THROW(checkOpenablePath(path.string(), data), Error) << path;
}

// The system's calls end a path at its NUL: what they opened would not be what was checked.
TEST_F(CheckOpenablePath, RefusesAPathHoldingANulCharacter) {
  DataFolder data(home);
  std::string blocks = (home / ".korvella" / "blocks").string();
  // The lengths are given because a string built from a plain literal would stop at the NUL and
  // lose what follows.
  for (const std::string& path : {blocks + std::string("\0", 1), blocks + std::string("\0/x", 3),
                                  (home / ".korvella").string() + std::string("\0/blocks", 8)}) {
    try {
      checkOpenablePath(path, data);
      ADD_FAILURE() << "accepted";
    } catch (const Error& e) {
      EXPECT_THAT(e.what(), ::testing::EndsWith("\": the path holds a NUL character"));
      // The message must show the NUL as a backslash and a zero. A raw one would end the text of
      // what() early and hide the reason after it.
      EXPECT_THAT(e.what(), ::testing::HasSubstr("\\0"));
    }
  }
}

}  // namespace
}  // namespace korvella
