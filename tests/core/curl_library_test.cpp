#include "core/model/curl_library.hpp"

#include "core/util/error.hpp"

#include <gtest/gtest.h>

#include <string>

namespace korvella {
namespace {

std::string loadFailureOf(const char* file) {
  try {
    loadCurlLibrary(file);
  } catch (const Error& e) {
    return e.what();
  }
  return "";
}

TEST(CurlLibraryTest, AMissingOrForeignLibraryIsAClearErrorNotACrash) {
  auto missing = loadFailureOf("libcurl-that-is-not-there.so.4");
  EXPECT_EQ(missing.rfind("The HTTP library could not be loaded: ", 0), 0u) << missing;
  EXPECT_NE(missing.find("libcurl-that-is-not-there.so.4"), std::string::npos) << missing;

  // A library that opens but is not libcurl names the first function it lacks.
  EXPECT_EQ(loadFailureOf("libz.so.1"),
            "The HTTP library could not be loaded: libz.so.1 has no curl_easy_init");
}

}  // namespace
}  // namespace korvella
