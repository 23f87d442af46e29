/*
 * Checks which texts may name a resource and how a refused name is quoted in the error. Two levels
 * of strictness are compared: checkResourceName accepts what may already lie on disk, while
 * checkNewResourceName also refuses names that Windows reserves. isSafeResourceName gives the
 * looser verdict as a bool. Further cases for new names come from a JSON table, and displayName is
 * tested both directly and through the message of a refusal.
 */
#include "core/files/resource_names.hpp"
#include "core/util/error.hpp"
#include "tests/core/support/case_table.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>

namespace korvella {
namespace {

using ::testing::HasSubstr;

TEST(ResourceName, RefusesNamesThatCannotBeOneFileName) {
  struct Case {
    // A std::string, because one case holds a NUL that would end a C string early.
    std::string name;
    const char* problem;  // nullptr: accepted
  };
  const Case cases[] = {
      {"my-block", nullptr},
      {"a.b", nullptr},
      {"...", nullptr},
      {".hidden", nullptr},
      {"console", nullptr},
      {"com0", nullptr},
      {"caf\xC3\xA9 \xF0\x9F\x98\x80", nullptr},
      {"", "the name is empty"},
      {".", "the name is a folder reference"},
      {"..", "the name is a folder reference"},
      {"a/b", "the name holds a path separator"},
      {"../x", "the name holds a path separator"},
      {"a\\b", "the name holds a path separator"},
      {"/etc", "the name holds a path separator"},
      {std::string("a\0b", 3), "the name holds a NUL character"},
      // Files of these names come from elsewhere and must stay writable and removable.
      {"con", nullptr},
      {"NUL.txt", nullptr},
      {"LPT9.md", nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(isSafeResourceName(c.name), c.problem == nullptr);
    // What the looser check refuses, the check for new names must refuse as well.
    if (c.problem) {
      EXPECT_ANY_THROW(checkNewResourceName(c.name));
    }
    if (c.problem) {
      try {
        checkResourceName(c.name);
        ADD_FAILURE() << "accepted";
      } catch (const Error& error) {
        EXPECT_THAT(error.what(), HasSubstr(c.problem));
        EXPECT_EQ(std::string(error.what()).find('\0'), std::string::npos);
      }
    } else {
      EXPECT_NO_THROW(checkResourceName(c.name));
    }
  }
}

// Only a name typed for a new resource is refused for what Windows reserves.
TEST(ResourceName, NewNamesMayNotBeWhatWindowsReserves) {
  // Case does not matter, and neither does what follows the first dot: lpt1.a.b counts as lpt1.
  for (const char* name : {"con", "NUL.txt", "Aux", "prn", "com1", "COM9.json", "LPT9.md", "lpt1.a.b"}) {
    EXPECT_NO_THROW(checkResourceName(name)) << name;
    try {
      checkNewResourceName(name);
      ADD_FAILURE() << name << " accepted";
    } catch (const Error& error) {
      EXPECT_EQ(error.what(), "Invalid name \"" + std::string(name) + "\": the name is reserved by Windows");
    }
  }
  // Only the digits 1 to 9 make a reserved port name, so com0 and com10 pass, and in a.con the
  // part before the dot is harmless.
  for (const char* name : {"console", "com0", "com10", "lpt", "auxiliary", "a.con", "my-block"}) {
    EXPECT_NO_THROW(checkNewResourceName(name)) << name;
  }
}

// The page refuses typed names by the same table (ui/src/lib/names.test.ts).
TEST(NewResourceName, FollowsTheSharedCaseTable) {
  Json cases = test::loadCaseTable("new_resource_names.json");
  // Guards against a table that loads short or empty, which would let the loop pass without
  // testing much.
  ASSERT_GT(cases.size(), 40u);
  for (const Json& c : cases) {
    SCOPED_TRACE(c["note"].get<std::string>());
    std::string name;
    // Long names are built by repetition: "a" with times 3 and end "b" gives "aaab".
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
  // The explicit length 9 carries the text past its NUL to the final e.
  EXPECT_EQ(displayName(std::string("a\nb\tc\rd\0e", 9)), "a\\nb\\tc\\rd\\0e");
  EXPECT_EQ(displayName("\xE2\x80\xAEtxt\xC2\x85\x7F\xD8\x9C"), "\\u202Etxt\\u0085\\u007F\\u061C");
  EXPECT_EQ(displayName("caf\xC3\xA9 \xF0\x9F\x98\x80"), "caf\xC3\xA9 \xF0\x9F\x98\x80");
  try {
    // The literal is split because a hex escape takes in all hex digits that follow it: \xAEb
    // would be read as one escape.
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
