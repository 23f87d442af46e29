#pragma once
// Reads a case table of tests/cases: a JSON file that the page's tests read too, or a table of
// the core's own.

#include "core/util/json.hpp"

#include <fstream>
#include <iterator>
#include <stdexcept>
#include <string>

namespace korvella::test {

inline Json loadCaseTable(const std::string& fileName) {
  std::ifstream in(std::string(KORVELLA_TEST_CASES_DIR) + "/" + fileName, std::ios::binary);
  if (!in) throw std::runtime_error("cannot read case table " + fileName);
  return parseJson(std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()));
}

}  // namespace korvella::test
