#pragma once
// A real data folder under a fresh temporary home folder, removed with everything in it when
// the test ends.

#include "core/files/data_folder.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

namespace korvella::test {

class TempDataFolder : public ::testing::Test {
 protected:
  TempDataFolder() : home_(makeHome()), folder_(home_) { folder_.ensureDirectories(); }
  ~TempDataFolder() override {
    std::error_code ec;
    std::filesystem::remove_all(home_, ec);
  }

  const DataFolder& folder() const { return folder_; }
  std::filesystem::path dir(ResourceKind kind) const { return folder_.getResourceDir(kind); }

 private:
  static std::filesystem::path makeHome() {
    std::string pattern = (std::filesystem::temp_directory_path() / "korvella-test-XXXXXX").string();
    if (!mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
    return pattern;
  }

  std::filesystem::path home_;
  DataFolder folder_;
};

}  // namespace korvella::test
