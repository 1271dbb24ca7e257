// The writers' fuzz session over its seeds and the inputs it once failed on,
// as a test: the same rules, and on Linux each archive an operation made
// also opens with Python's zipfile.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "fuzz/WriteSession.h"
#include "tests/OvraZip/writing/Support.h"

namespace {

using namespace writing;

std::vector<std::filesystem::path> KeptInputs() {
  std::vector<std::filesystem::path> inputs;
  for (const char* folder : {"fuzz/seeds/write", "fuzz/regressions/write"}) {
    std::error_code ec;
    for (const auto& item : std::filesystem::directory_iterator(
             std::filesystem::path(TESSALY_SOURCE_DIR) / folder, ec))
      if (item.path().extension() != ".md") inputs.push_back(item.path());
  }
  return inputs;
}

bool PythonOpens(const std::string& archive) {
#if defined(_WIN32)
  (void)archive;
  return true;
#else
  static const bool python = std::system("python3 -c '' >/dev/null 2>&1") == 0;
  if (!python) return true;
  const std::string command =
      "python3 -c 'import sys, zipfile; zipfile.ZipFile(sys.argv[1]).infolist()' '" + archive +
      "' >/dev/null 2>&1";
  return std::system(command.c_str()) == 0;
#endif
}

TEST(WriteSessions, KeptInputsKeepTheRules) {
  const auto inputs = KeptInputs();
  ASSERT_FALSE(inputs.empty());
  for (const auto& input : inputs) {
    SCOPED_TRACE(input.filename().string());
    const std::string bytes = ReadBytes(input.string());
    TScratch dir;
    writesession::Run(
        reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), dir / "s",
        [](bool ok, const char* rule) { EXPECT_TRUE(ok) << rule; },
        [](const std::string& archive) {
          EXPECT_TRUE(PythonOpens(archive)) << "Python's zipfile";
        });
  }
}

}  // namespace
