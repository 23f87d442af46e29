#pragma once
// A data folder under a fresh temporary home folder, removed with everything in it when the test
// ends: DataFolderTest as it stands before its first use, PreparedDataFolderTest with its kind
// folders made.

#include "core/files/data_folder.hpp"
#include "tests/core/support/temp_folder.hpp"

#include <gtest/gtest.h>

#include <filesystem>

namespace korvella::test {

class DataFolderTest : public ::testing::Test {
 protected:
  DataFolderTest() : folder(home.path()) {}

  std::filesystem::path base() const { return folder.getBasePath(); }
  std::filesystem::path dir(ResourceKind kind) const { return folder.getResourceDir(kind); }

  TempFolder home;
  DataFolder folder;
};

class PreparedDataFolderTest : public DataFolderTest {
 protected:
  PreparedDataFolderTest() { folder.ensureDirectories(); }
};

}  // namespace korvella::test
