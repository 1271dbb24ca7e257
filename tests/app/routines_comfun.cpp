// Work-folder naming, ReplaceAll and DeleteFolder.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "app/ComFun.h"
#include "rtl/Os.h"
#include "tests/support/TrashHome.h"

using namespace tessaly;

namespace os = rtl::os;

namespace {

#if !defined(_WIN32)
// DeleteFolder sends folders to the desktop trash: give this run its own.
const auto* const gTrashHome =
    ::testing::AddGlobalTestEnvironment(new testsupport::TScratchTrashHome("routines_home_"));
#endif

// Removal repeats until no occurrence is left: "aabb" loses its middle "ab", which leaves another
// "ab", and that goes too. An empty pattern matches nothing and returns the source as it is.
TEST(ReplaceAll, EveryOccurrenceFromTheStartEachPass) {
  struct Case {
    const char* pattern;
    const char* replacement;
    const char* source;
    const char* result;
  };
  const Case cases[] = {
      {"ab", "", "aabb", ""},  // the halves meet and form a new occurrence
      {"", "x", "abc", "abc"},       {"z", "", "abc", "abc"}, {"-", "", "a-b--c-", "abc"},
      {"b", "XY", "abcb", "aXYcXY"}, {"abc", "", "ab", "ab"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(ReplaceAll(c.pattern, c.replacement, c.source), c.result)
        << c.pattern << " in " << c.source;
}

TEST(MakeWorkFolderName, TempFolderAwAndThirtyTwoHexDigits) {
  const std::string temp = os::GetTempPath();
  const std::string first = MakeWorkFolderName();
  const std::string second = MakeWorkFolderName();
  EXPECT_NE(first, second);
  // 35 is the three characters of "AW_" plus 32 digits. This has to be an ASSERT, because the
  // substr calls below throw when the name is shorter than the offset they start from.
  ASSERT_EQ(first.size(), temp.size() + 35);
  EXPECT_EQ(first.substr(0, temp.size() + 3), temp + "AW_");
  const std::string digits = first.substr(temp.size() + 3);
  EXPECT_EQ(digits.find_first_not_of("0123456789ABCDEF"), std::string::npos) << digits;
  EXPECT_FALSE(os::DirectoryExists(first));  // named, not created
}

TEST(DeleteFolder, RemovesFoldersOnly) {
  const std::string folder = MakeWorkFolderName();
  // Built on the unique folder name, so neither path collides with another run's.
  const std::string file = folder + ".mmap";
  ASSERT_TRUE(os::ForceDirectories(folder + os::PathDelim + "sub"));
  // The unnamed streams close at the end of their statements, so both files are written and
  // released before DeleteFolder runs.
  std::ofstream(folder + os::PathDelim + "sub" + os::PathDelim + "Document.xml") << "x";
  std::ofstream(file) << "x";

  DeleteFolder(folder);
  EXPECT_FALSE(os::DirectoryExists(folder));
  DeleteFolder(folder);  // gone: nothing happens
  DeleteFolder(file);    // a file: left alone
  EXPECT_TRUE(os::FileExists(file));
  // DeleteFolder leaves files alone, so the test removes this one itself.
  os::DeleteFile(file);
}

}  // namespace
