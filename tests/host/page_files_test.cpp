/*
 * Pins the steps that serve the built-in page: pagePathOf turns a request URI into a table key,
 * findPageFile looks that key up, and readPageFile unpacks the entry or throws Error.
 * buildContentPolicy is tested apart, as an exact header text.
 */
#include "src/page/page_files.hpp"
#include "src/page/content_policy.hpp"

#include "core/util/error.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace korvella {
namespace {

TEST(PagePathOf, MapsRequestsOfThePageOriginToTableKeys) {
  struct Case {
    const char* uri;
    std::optional<std::string> path;
  };
  const Case cases[] = {
      {"korvella://app/index.html", "/index.html"},
      {"korvella://app/", "/index.html"},
      {"korvella://app", "/index.html"},
      {"korvella://app/assets/index-3TLNe3__.js", "/assets/index-3TLNe3__.js"},
      {"korvella://app/assets/a.css?v=2#top", "/assets/a.css"},
      {"korvella://app/a%20b.png", "/a b.png"},
      {"korvella://app/bad%zz", std::nullopt},
      {"korvella://application/index.html", std::nullopt},
      {"korvella://other/index.html", std::nullopt},
      {"https://app/index.html", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(pagePathOf(c.uri), c.path) << c.uri;
}

TEST(FindPageFile, FindsOnlyExactKeys) {
  const PageFile files[] = {{"/index.html", "text/html", nullptr, 0, 0},
                            {"/assets/a.js", "text/javascript", nullptr, 0, 0}};
  PageTable table{files, {}};
  // Compares addresses: the result points into the caller's array and is no copy, so it is valid
  // only as long as that array.
  EXPECT_EQ(findPageFile(table, "/assets/a.js"), &files[1]);
  // The key is not normalised, so a path with ".." finds nothing even though it would lead to an
  // existing entry.
  EXPECT_EQ(findPageFile(table, "/assets/../index.html"), nullptr);
  EXPECT_EQ(findPageFile(table, "/ASSETS/a.js"), nullptr);
}

TEST(ReadPageFile, RefusesDamagedData) {
  const unsigned char garbage[] = {0xff, 0xff, 0xff, 0xff};
  PageFile file{"/index.html", "text/html", garbage, sizeof garbage, 10};
  EXPECT_THROW(readPageFile(file), Error);
}

TEST(BuildContentPolicy, KeepsTheDirectiveOrderAndAddsTheScriptHashes) {
  // The hashes bring their own quotes and follow 'self' in the order given.
  std::vector<std::string> hashes{"'sha256-AAA='", "'sha256-BBB='"};
  EXPECT_EQ(buildContentPolicy(hashes),
            "default-src 'self'; connect-src 'self'; style-src 'self' 'unsafe-inline'; "
            "script-src 'self' 'sha256-AAA=' 'sha256-BBB='; img-src 'self' data: http: https:; "
            "base-uri 'none'; form-action 'none'; frame-ancestors 'none'");
  EXPECT_EQ(buildContentPolicy({}),
            "default-src 'self'; connect-src 'self'; style-src 'self' 'unsafe-inline'; script-src 'self'; "
            "img-src 'self' data: http: https:; base-uri 'none'; form-action 'none'; frame-ancestors 'none'");
}

}  // namespace
}  // namespace korvella
