/*
 * Checks that parseYaml turns YAML text into the expected Json value or throws Error with a
 * message that names the problem. The first test walks a table of cases loaded from JSON; the
 * others build their input in code and look at number types, line numbers in messages, and the
 * limits on nesting and aliases. The tests share no state, so they can run in any order.
 */
#include "core/files/yaml_reader.hpp"
#include "core/util/error.hpp"
#include "tests/core/support/case_table.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>

namespace korvella {
namespace {

using ::testing::HasSubstr;

TEST(ParseYaml, TypesPlainScalarsOnlyAndFailsWithClearMessages) {
  Json cases = test::loadCaseTable("yaml_reader.json");
  for (const Json& c : cases) {
    std::string yaml = c["yaml"].get<std::string>();
    if (c.contains("error")) {
      try {
        parseYaml(yaml);
        // ADD_FAILURE records the miss without leaving the function, so the remaining cases still
        // run.
        ADD_FAILURE() << "no error for: " << c["note"];
      } catch (const Error& e) {
        EXPECT_THAT(e.what(), HasSubstr(c["error"].get<std::string>())) << c["note"];
      }
      continue;
    }
    Json value = parseYaml(yaml);
    EXPECT_EQ(value, c["value"]) << c["note"] << ": " << value.dump();
  }
}

// Json equality takes 500 and 500.0 as equal, so comparing values would not show a lost type; the
// type is asked for directly.
TEST(ParseYaml, KeepsIntegersApartFromFloats) {
  Json value = parseYaml("i: 500\nf: 500.0\nbig: 123456789012345678901\ns: 1:30");
  EXPECT_TRUE(value["i"].is_number_integer());
  EXPECT_TRUE(value["s"].is_number_integer());
  EXPECT_TRUE(value["f"].is_number_float());
  EXPECT_DOUBLE_EQ(value["big"].get<double>(), 1.2345678901234568e20);
}

TEST(ParseYaml, ReadsInfinitiesAndNaN) {
  Json value = parseYaml("a: .inf\nb: -.Inf\nc: .NaN");
  EXPECT_EQ(value["a"].get<double>(), INFINITY);
  EXPECT_EQ(value["b"].get<double>(), -INFINITY);
  EXPECT_TRUE(std::isnan(value["c"].get<double>()));
}

TEST(ParseYaml, CountsLinesFromTheGivenFirstLine) {
  try {
    parseYaml("a: 1\na: 2", 2);
    FAIL();
  } catch (const Error& e) {
    EXPECT_THAT(e.what(), HasSubstr("line 3"));
  }
}

// Hostile headers end in an error, not in a crash or an exhausted memory.
TEST(ParseYaml, RefusesDeepNestingAndExpandingAliases) {
  EXPECT_THROW(parseYaml("a: " + std::string(100000, '[') + std::string(100000, ']')), Error);
  std::string laughs = "a: &a [x, x, x, x, x, x, x, x, x, x]\n";
  // Each line lists the one before it ten times: a holds 10 values, b 100, and j would expand to
  // 10^10 from under 500 characters of text.
  for (char name = 'b'; name <= 'j'; ++name) {
    std::string previous(1, static_cast<char>(name - 1));
    laughs += std::string(1, name) + ": &" + name + " [*" + previous + ", *" + previous + ", *" + previous +
              ", *" + previous + ", *" + previous + ", *" + previous + ", *" + previous + ", *" + previous +
              ", *" + previous + ", *" + previous + "]\n";
  }
  try {
    parseYaml(laughs);
    FAIL();
  } catch (const Error& e) {
    EXPECT_THAT(e.what(), HasSubstr("too many values"));
  }
}

// An alias naming a collection that holds it would recurse for ever; a header nested past the
// JSON bound is refused as well, with its line.
TEST(ParseYaml, RefusesCyclicAliasesAndHeadersDeeperThanTheJsonBound) {
  struct Case {
    std::string yaml;
    std::string error;
  };
  // The [[*x]] merge expects a different message because the list's item is itself a list, not a
  // mapping.
  const Case cases[] = {
      {"a: &x [*x]", "an alias refers to a value that contains it"},
      {"tools: &x {a: *x}", "an alias refers to a value that contains it"},
      {"a: &x {<<: *x}", "an alias refers to a value that contains it"},
      {"a: &x\n  b: [1, {c: *x}]", "an alias refers to a value that contains it"},
      {"a: &x [*x, *x]", "an alias refers to a value that contains it"},
      {"a: &x {<<: [*x]}", "an alias refers to a value that contains it"},
      {"<<: &x [[*x]]", "a merge key (<<) needs a mapping"},
      {"a: " + std::string(1001, '[') + std::string(1001, ']'), "nested"},
  };
  for (const auto& c : cases) {
    const std::string& yaml = c.yaml;
    try {
      parseYaml(yaml, 2);
      ADD_FAILURE() << "no error for: " << yaml.substr(0, 40);
    } catch (const Error& e) {
      EXPECT_THAT(e.what(), HasSubstr(c.error)) << yaml.substr(0, 40);
      EXPECT_THAT(e.what(), HasSubstr("line ")) << yaml.substr(0, 40);
    }
  }
  // 300 lists inside the mapping pass while the 1001 above fail, so the bound lies between them;
  // its exact value is not pinned here.
  Json deepest = parseYaml("a: " + std::string(300, '[') + std::string(300, ']'));
  EXPECT_TRUE(deepest["a"].is_array());
}

}  // namespace
}  // namespace korvella
