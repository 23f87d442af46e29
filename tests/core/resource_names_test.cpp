#include "core/files/resource_names.hpp"
#include "core/util/error.hpp"
#include "tests/core/support/case_table.hpp"

#include <gtest/gtest.h>

namespace korvella {
namespace {

// The page refuses typed names by the same table (ui/src/lib/names.test.ts).
TEST(NewResourceName, FollowsTheSharedCaseTable) {
  Json cases = test::loadCaseTable("new_resource_names.json");
  ASSERT_GT(cases.size(), 40u);
  for (const Json& c : cases) {
    SCOPED_TRACE(c["note"].get<std::string>());
    std::string name;
    for (int i = 0; i < c.value("times", 1); ++i) name += c["name"].get<std::string>();
    name += c.value("end", "");
    std::string found = "accepted";
    try {
      checkNewResourceName(name, c["extension"].get<std::string>());
    } catch (const Error& error) {
      found = error.what();
    }
    EXPECT_EQ(found, c["problem"].is_null() ? "accepted" : c["problem"].get<std::string>());
  }
}

// A name already on disk may hold any of them; where an error text quotes it, they show as escapes.
TEST(ResourceName, QuotesControlAndDirectionCharactersAsEscapes) {
  EXPECT_EQ(displayName(std::string("a\nb\tc\rd\0e", 9)), "a\\nb\\tc\\rd\\0e");
  EXPECT_EQ(displayName("\xE2\x80\xAEtxt\xC2\x85\x7F\xD8\x9C"), "\\u202Etxt\\u0085\\u007F\\u061C");
  EXPECT_EQ(displayName("caf\xC3\xA9 \xF0\x9F\x98\x80"), "caf\xC3\xA9 \xF0\x9F\x98\x80");
  try {
    checkResourceName(
        "a/\xE2\x80\xAE"
        "b");
    ADD_FAILURE() << "accepted";
  } catch (const Error& error) {
    EXPECT_STREQ(error.what(), "Invalid name \"a/\\u202Eb\": the name holds a path separator");
  }
  for (const char* name : {"line\nbreak", "tab\there",
                           "\xE2\x80\xAE"
                           "evil",
                           " blank "}) {
    EXPECT_NO_THROW(checkResourceName(name)) << displayName(name);
  }
}

}  // namespace
}  // namespace korvella
