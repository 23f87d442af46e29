#pragma once
// The resource services' core (ServicesTest) with what their checks share: what a kind folder
// holds, a block's file, and bytes that begin as an image of each format does.

#include "core/files/data_folder.hpp"
#include "tests/core/support/services_fixture.hpp"

#include <cstddef>
#include <filesystem>
#include <iterator>
#include <string>

namespace korvella::test {

// Bytes that begin as an image of that format does.
inline std::string png(const std::string& tail) { return "\x89PNG\r\n\x1a\n" + tail; }
inline std::string jpeg(const std::string& tail) { return "\xff\xd8\xff\xe0" + tail; }
inline std::string gif(const std::string& tail) { return "GIF89a" + tail; }

class ResourceServicesTest : public ServicesTest {
 protected:
  // How many entries the kind's folder holds.
  std::size_t entries(ResourceKind kind) {
    return static_cast<std::size_t>(
        std::distance(std::filesystem::directory_iterator(dir(kind)), std::filesystem::directory_iterator()));
  }
  std::filesystem::path blockPath(const std::string& name) {
    return dir(ResourceKind::Block) / (name + ".md");
  }
};

}  // namespace korvella::test
