// Names beyond the Windows code page and paths past 260 characters through
// every file service: the wide calls and the extended-length prefix on
// Windows, the names as they are on POSIX.
#include <gtest/gtest.h>

#include <string>

#include "os_scratch.h"

namespace {

struct TPathCase {
  const char* What;
  std::string Folder;  // below the scratch folder
  std::string Name;
};

// A 300-character path: five levels of 55 characters.
std::string DeepFolder() {
  std::string folder;
  for (int level = 0; level < 5; ++level)
    folder +=
        (level ? std::string(1, os::PathDelim) : std::string()) + std::string(55, 'a' + level);
  return folder;
}

const TPathCase kPathCases[] = {
    {"name outside the code page", "",
     "Unity\xE5\x9B\xBE\xE5\xBD\xA2\xE6\xB8\xB2\xE6\x9F\x93.mmap"},
    {"path past 260 characters", DeepFolder(), "map.mmap"},
    {"both at once", DeepFolder(), "\xD0\x9A\xD0\xB0\xD1\x80\xD1\x82\xD0\xB0.mmap"},
};

using WidePaths = ScratchTest;

TEST_F(WidePaths, EveryFileServiceTakesThem) {
  for (const TPathCase& c : kPathCases) {
    SCOPED_TRACE(c.What);
    const std::string folder = c.Folder.empty() ? FDir : Path(c.Folder);
    const std::string file = folder + os::PathDelim + c.Name;
    ASSERT_TRUE(os::ForceDirectories(folder));
    EXPECT_TRUE(os::DirectoryExists(folder));

    os::FileHandle h = os::FileCreate(file, os::Share::DenyWrite);
    ASSERT_NE(h, os::InvalidHandle) << os::ErrorText(os::LastError());
    EXPECT_EQ(os::FileWrite(h, "map", 3), 3);
    EXPECT_TRUE(os::FileClose(h));
    EXPECT_TRUE(os::FileExists(file));
    EXPECT_NE(os::FileGetAttr(file), 0xFFFFFFFFu);

    // The search gives the name back as it was given.
    os::TFileSearch search(folder + os::PathDelim + "*.mmap", os::faAnyFile);
    os::TSearchRec rec;
    ASSERT_TRUE(search.Next(rec));
    EXPECT_EQ(rec.Name, c.Name);
    EXPECT_EQ(rec.Size, 3);

    const std::string copy = file + ".bak";
    EXPECT_TRUE(os::CopyFile(file, copy, true));
    const std::string moved = folder + os::PathDelim + "moved-" + c.Name;
    EXPECT_TRUE(os::RenameFile(copy, moved));
    h = os::FileOpen(moved, os::Access::Read, os::Share::DenyNone);
    ASSERT_NE(h, os::InvalidHandle);
    char bytes[3] = {};
    EXPECT_EQ(os::FileRead(h, bytes, 3), 3);
    EXPECT_EQ(std::string(bytes, 3), "map");
    EXPECT_TRUE(os::FileClose(h));

    const std::string temp = os::GetTempFileName(folder, "tes");
    EXPECT_FALSE(temp.empty());
    EXPECT_TRUE(os::FileExists(temp));
    EXPECT_TRUE(os::DeleteFile(temp));
    EXPECT_TRUE(os::DeleteFile(moved));
    EXPECT_TRUE(os::DeleteFile(file));
    EXPECT_FALSE(os::FileExists(file));
  }
}

}  // namespace
