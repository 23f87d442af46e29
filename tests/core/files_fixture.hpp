/*
 * Gives file tests a throwaway directory and a DataFolder rooted in it, so that they work on real
 * files. The base fixture only builds the folder object; the derived one also calls
 * ensureDirectories. The raw helpers use binary mode, so line ends reach the disk and come back
 * unchanged.
 */
#pragma once
// A real, private home folder for one test, with its data folder; removed afterwards.

#include "core/files/data_folder.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

namespace korvella::files_testing {

class TempHome {
 public:
  TempHome() {
    std::string pattern = (std::filesystem::temp_directory_path() / "korvella-test-XXXXXX").string();
    // mkdtemp replaces the six X's inside pattern itself, so home_ can take the text only after
    // the call.
    if (!::mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
    home_ = pattern;
  }
  ~TempHome() {
    std::error_code ec;
    std::filesystem::remove_all(home_, ec);
  }
  TempHome(const TempHome&) = delete;
  TempHome& operator=(const TempHome&) = delete;

  const std::filesystem::path& path() const { return home_; }

 private:
  std::filesystem::path home_;
};

class DataFolderTest : public ::testing::Test {
 protected:
  DataFolderTest() : folder(home.path()) {}

  std::filesystem::path base() const { return folder.getBasePath(); }

  static void writeRaw(const std::filesystem::path& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << bytes;
  }
  static std::string readRaw(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }

  // Must stay above folder: members are built in this order, and folder takes its path from home.
  TempHome home;
  DataFolder folder;
};

// A data folder whose kind folders exist.
class PreparedDataFolderTest : public DataFolderTest {
 protected:
  PreparedDataFolderTest() { folder.ensureDirectories(); }
};

}  // namespace korvella::files_testing
