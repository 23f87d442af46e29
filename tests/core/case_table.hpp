#pragma once
// Case tables shared with the page's tests live as JSON files in tests/cases.

#include "core/util/json.hpp"

#include <fstream>
#include <iterator>
#include <stdexcept>
#include <string>

namespace korvella::files_testing {

inline Json loadCaseTable(const std::string& fileName) {
  std::ifstream in(std::string(KORVELLA_TEST_CASES_DIR) + "/" + fileName, std::ios::binary);
  if (!in) throw std::runtime_error("missing case table " + fileName);
  return parseJson(std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()));
}

}  // namespace korvella::files_testing
