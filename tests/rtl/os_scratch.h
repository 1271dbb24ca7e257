// A scratch folder in the temporary folder for one test, removed afterwards,
// and small file helpers for the OS tests.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "rtl/Os.h"

namespace os = rtl::os;

inline std::string UniqueSuffix() {
  std::string text = os::GuidToString(os::CreateGuid());
  return text.substr(1, 8) + text.substr(25, 12);
}

class ScratchTest : public ::testing::Test {
 protected:
  void SetUp() override {
    FDir = os::GetTempPath() + "rtlos_" + UniqueSuffix();
    ASSERT_TRUE(os::CreateDir(FDir));
  }
  void TearDown() override {
    std::error_code ignored;
    // Read-only items would stop the removal on Windows.
    for (auto& item : std::filesystem::recursive_directory_iterator(FDir, ignored))
      std::filesystem::permissions(item.path(), std::filesystem::perms::owner_write,
                                   std::filesystem::perm_options::add, ignored);
    std::filesystem::remove_all(FDir, ignored);
  }
  std::string Path(const std::string& name) const { return FDir + os::PathDelim + name; }

  std::string FDir;
};

inline void WriteBytes(const std::string& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << bytes;
}

inline std::string ReadBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}
