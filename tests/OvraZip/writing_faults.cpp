// Writing when the system says no: a file that may grow no further, a
// read-only archive, no temporary folder. Each gives a clear error, and no
// temporary file stays behind.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "tests/OvraZip/writing/Support.h"
#include "tests/support/FileSizeLimit.h"

namespace {

using namespace writing;

struct TOperation {
  const char* Name;
  TZipSaveMethod Method;
  bool TempFiles;
  bool Add;  // else the removal of the first entry
};
const TOperation kOperations[] = {
    {"FastSave add", FastSave, false, true},
    {"RebuildAll add in memory", RebuildAll, false, true},
    {"RebuildAll add with temporary files", RebuildAll, true, true},
    {"in-place removal", FastSave, false, false},
    {"rebuilding removal in memory", RebuildAll, false, false},
    {"rebuilding removal with temporary files", RebuildAll, true, false},
};

// An archive of three entries in its own folder, with the component's
// temporary folder pointed at a folder of the test.
class Faults : public ::testing::Test {
 protected:
  void SetUp() override {
    std::filesystem::create_directories(dir / "tmp");
    auto zip = Open(Archive(), true);
    zip->SetStoreFolders(false);
    AddBytes(*zip, "one.txt", TextBytes(3000));
    AddBytes(*zip, "two.bin", RandomBytes(50000));
    AddBytes(*zip, "three.txt", TextBytes(10));
  }
  std::string Archive() const { return dir / "a.zip"; }

  // Runs op and expects an error with a message; returns the message.
  std::string Fails(TOvraZip& zip, const TOperation& op) {
    zip.SetSaveMethod(op.Method);
    zip.SetUseTempFiles(op.TempFiles);
    try {
      if (op.Add)
        AddBytes(zip, "new.bin", RandomBytes(400000, 3));
      else
        zip.EntryList->RemoveEntry(0);
    } catch (const rtl::Exception& e) {
      EXPECT_FALSE(e.Message().empty());
      return e.Message();
    }
    ADD_FAILURE() << "no error";
    return std::string();
  }

  TScratch dir;
};

TEST_F(Faults, AReadOnlyArchiveRefusesEveryChangeAndStaysAsItWas) {
  const std::string before = ReadBytes(Archive());
  for (const TOperation& op : kOperations) {
    SCOPED_TRACE(op.Name);
    TTempFolder temp(dir / "tmp");
    ASSERT_TRUE(rtl::os::FileSetAttr(Archive(), rtl::os::faReadOnly));
    auto zip = Open(Archive());
    ASSERT_TRUE(zip->ReadOnly());
    Fails(*zip, op);
    zip.reset();
    EXPECT_EQ(ReadBytes(Archive()), before);
    EXPECT_TRUE(dir.Items().count("tmp"));
    EXPECT_TRUE(std::filesystem::is_empty(dir / "tmp")) << "a temporary file was left behind";
    ASSERT_TRUE(rtl::os::FileSetAttr(Archive(), 0));
  }
}

TEST_F(Faults, AMissingTemporaryFolderStopsARebuildBeforeAnythingChanges) {
  const std::string before = ReadBytes(Archive());
  const std::set<std::string> items = dir.Items();
  for (const TOperation& op : kOperations) {
    if (!op.TempFiles) continue;
    SCOPED_TRACE(op.Name);
    TTempFolder temp(dir / ("no" + kDelim + "such" + kDelim + "folder"));
    auto zip = Open(Archive());
    Fails(*zip, op);
    EXPECT_EQ(zip->EntryList->Count(), 3);
    zip.reset();
    EXPECT_EQ(ReadBytes(Archive()), before);
    EXPECT_EQ(dir.Items(), items);
  }
}

TEST_F(Faults, TemporaryFilesGoAwayAfterASuccessfulRebuildToo) {
  TTempFolder temp(dir / "tmp");
  auto zip = Open(Archive());
  zip->SetSaveMethod(RebuildAll);
  zip->SetUseTempFiles(true);
  AddBytes(*zip, "new.txt", "new");
  zip->EntryList->RemoveEntry(0);
  EXPECT_TRUE(std::filesystem::is_empty(dir / "tmp"));
  EXPECT_EQ(Names(*zip), (std::vector<std::string>{"two.bin", "three.txt", "new.txt"}));
}

#if !defined(_WIN32)
// The archive's file system fills up part-way: the file may grow by a few
// bytes but not by the new entry. The temporary folder is limited alike.
TEST_F(Faults, AFileThatMayNotGrowGivesAnErrorAndLosesNothing) {
  const std::string before = ReadBytes(Archive());
  for (const TOperation& op : kOperations) {
    if (!op.Add) continue;
    SCOPED_TRACE(op.Name);
    TTempFolder temp(dir / "tmp");
    auto zip = Open(Archive());
    testsupport::WithFileSizeLimit(before.size() + 1000, [&] { Fails(*zip, op); });
    EXPECT_EQ(zip->EntryList->Count(), 3);
    zip.reset();
    EXPECT_EQ(ReadBytes(Archive()), before);
    EXPECT_TRUE(std::filesystem::is_empty(dir / "tmp")) << "a temporary file was left behind";
  }
}
#endif

}  // namespace
