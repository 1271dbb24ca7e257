// Writing when the system says no: a file that may grow no further, a
// read-only archive, no temporary folder. Each gives a clear error, and no
// temporary file stays behind.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include "rtl/StagedFile.h"
#include "rtl/StagedFileTesting.h"
#include "tests/OvraZip/writing/Support.h"
#include "tests/support/FileSizeLimit.h"

#if !defined(_WIN32)
#include <fcntl.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#endif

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
        zip.EntryList().RemoveEntry(0);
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
    EXPECT_EQ(zip->EntryList().Count(), 3);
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
  zip->EntryList().RemoveEntry(0);
  EXPECT_TRUE(std::filesystem::is_empty(dir / "tmp"));
  EXPECT_EQ(Names(*zip), (std::vector<std::string>{"two.bin", "three.txt", "new.txt"}));
}

// A kill can leave the new archive under its temporary name; the next
// write of that archive removes it, and nothing else.
TEST_F(Faults, TheNextWriteRemovesATemporaryFileAKillLeft) {
  const std::string hex(32, 'A');
  const std::vector<std::string> kept = {"a.zip.ovz-" + hex.substr(1), "b.zip.ovz-" + hex,
                                         "a.zip.ovz-" + hex + ".txt",
                                         "a.zip.ovz-" + std::string(32, 'x')};
  for (const TOperation& op : kOperations) {
    SCOPED_TRACE(op.Name);
    TTempFolder temp(dir / "tmp");
    WriteBytes(dir / ("a.zip.ovz-" + hex), "left by a kill");
    for (const std::string& name : kept) WriteBytes(dir / name, "not ours");
    auto zip = Open(Archive());
    zip->SetSaveMethod(op.Method);
    zip->SetUseTempFiles(op.TempFiles);
    if (op.Add)
      AddBytes(*zip, "new.bin", RandomBytes(1000, 3));
    else
      zip->EntryList().RemoveEntry(0);
    const std::set<std::string> items = dir.Items();
    EXPECT_EQ(items.count("a.zip.ovz-" + hex), 0u);
    for (const std::string& name : kept) EXPECT_EQ(items.count(name), 1u) << name;
  }
}

// What a killed rebuild leaves in the temporary folder is known by its name
// and removed a day later; files of other names are not the component's.
TEST_F(Faults, TemporaryFilesCarryTheComponentsNameAndStaleOnesGo) {
  const std::string tmp = dir / "tmp";
  TTempFolder temp(tmp);
  const std::string stale = "ovz-" + std::string(32, 'A') + ".tmp";
  const std::string fresh = "ovz-" + std::string(32, 'B') + ".tmp";
  const std::string others = "tmpA1b2C3";
  for (const std::string& name : {stale, fresh, others}) WriteBytes(tmp + kDelim + name, "");
  rtl::os::TFileTime old;
  ASSERT_TRUE(rtl::os::LocalTimeToFileTime(2020, 1, 1, 12, 0, 0, old));
  ASSERT_TRUE(rtl::os::SetFileModified(tmp + kDelim + stale, old));
  ASSERT_TRUE(rtl::os::SetFileModified(tmp + kDelim + others, old));
  TOvraZip zip(nullptr);
  const std::string made = rtl::FileNameOf(zip.MakeTempFileName());
  EXPECT_TRUE(std::regex_match(made, std::regex("ovz-[0-9A-F]{32}\\.tmp"))) << made;
  std::set<std::string> left;
  for (auto& item : std::filesystem::directory_iterator(tmp))
    left.insert(item.path().filename().string());
  EXPECT_EQ(left, (std::set<std::string>{made, fresh, others}));
}

std::vector<rtl::TCommitStep> commitSteps;
void RecordStep(rtl::TCommitStep step) { commitSteps.push_back(step); }

// What the rename puts in place is on the disk first, and the archive keeps
// its permissions (not the staged file's own, readable by the user alone).
TEST_F(Faults, EachChangeIsSyncedBeforeItsRenameAndKeepsThePermissions) {
  using S = rtl::TCommitStep;
  for (const TOperation& op : kOperations) {
    SCOPED_TRACE(op.Name);
    TTempFolder temp(dir / "tmp");
    std::filesystem::permissions(Archive(), std::filesystem::perms(0640));
    auto zip = Open(Archive());
    zip->SetSaveMethod(op.Method);
    zip->SetUseTempFiles(op.TempFiles);
    commitSteps.clear();
    rtl::SetCommitHook(RecordStep);
    const auto unhook = std::unique_ptr<void, void (*)(void*)>(
        &commitSteps, [](void*) { rtl::SetCommitHook(nullptr); });
    if (op.Add)
      AddBytes(*zip, "new.bin", RandomBytes(1000, 3));
    else
      zip->EntryList().RemoveEntry(0);
    EXPECT_EQ(commitSteps, (std::vector<S>{S::Created, S::Synced, S::PermissionsSet, S::Renamed}));
#if !defined(_WIN32)
    EXPECT_EQ(std::filesystem::status(Archive()).permissions(), std::filesystem::perms(0640));
#endif
  }
}

// Writes through a link change the file it names; the link stays a link.
TEST_F(Faults, AnArchiveReachedThroughALinkChangesWhereTheLinkPoints) {
  std::error_code ec;
  std::filesystem::create_symlink(Archive(), dir / "link.zip", ec);
  if (ec) GTEST_SKIP() << "no symbolic links here: " << ec.message();
  for (const TOperation& op : kOperations) {
    SCOPED_TRACE(op.Name);
    auto zip = Open(dir / "link.zip");
    const int count = zip->EntryList().Count();
    zip->SetSaveMethod(op.Method);
    zip->SetUseTempFiles(op.TempFiles);
    if (op.Add)
      AddBytes(*zip, std::string("new by ") + op.Name, RandomBytes(1000, 3));
    else
      zip->EntryList().RemoveEntry(0);
    zip.reset();
    EXPECT_TRUE(std::filesystem::is_symlink(dir / "link.zip"));
    EXPECT_EQ(Open(Archive())->EntryList().Count(), op.Add ? count + 1 : count - 1);
  }
}

#if !defined(_WIN32)
// The archive's file system fills up part-way: the file may grow by a few
// bytes but not by the new entry. The temporary folder is limited alike.
TEST_F(Faults, AFileThatMayNotGrowGivesAnErrorAndLosesNothing) {
  const std::string before = ReadBytes(Archive());
  const std::set<std::string> items = dir.Items();
  for (const TOperation& op : kOperations) {
    if (!op.Add) continue;
    SCOPED_TRACE(op.Name);
    TTempFolder temp(dir / "tmp");
    auto zip = Open(Archive());
    testsupport::WithFileSizeLimit(before.size() + 1000, [&] { Fails(*zip, op); });
    EXPECT_EQ(zip->EntryList().Count(), 3);
    zip.reset();
    EXPECT_EQ(ReadBytes(Archive()), before);
    EXPECT_TRUE(std::filesystem::is_empty(dir / "tmp")) << "a temporary file was left behind";
    EXPECT_EQ(dir.Items(), items) << "a temporary file was left beside the archive";
  }
}

// Runs call in a child process whose own mount of a small tmpfs covers
// folder: a file system that really fills up, which a file-size limit does
// not show (growing a file sparsely passes the limit check yet fails on a
// full disk when the data is written). Call's result is the child's exit
// code: 0 passed, 1 failed; 77 tells that no such mount could be made.
template <typename F>
int InFullFileSystem(const std::string& folder, F&& call) {
  const uid_t uid = getuid();
  const gid_t gid = getgid();
  const pid_t child = fork();
  if (child == 0) {
    auto put = [](const char* path, const std::string& text) {
      FILE* f = std::fopen(path, "w");
      const bool ok = f != nullptr && std::fputs(text.c_str(), f) >= 0;
      return f != nullptr && std::fclose(f) == 0 && ok;
    };
    if (unshare(CLONE_NEWUSER | CLONE_NEWNS) != 0 || !put("/proc/self/setgroups", "deny") ||
        !put("/proc/self/uid_map", std::to_string(uid) + " " + std::to_string(uid) + " 1") ||
        !put("/proc/self/gid_map", std::to_string(gid) + " " + std::to_string(gid) + " 1") ||
        mount("none", folder.c_str(), "tmpfs", 0, "size=1m") != 0)
      _exit(77);
    int code = 1;
    try {
      code = call() ? 0 : 1;
    } catch (...) {
    }
    _exit(code);
  }
  int status = 0;
  if (child < 0 || waitpid(child, &status, 0) != child || !WIFEXITED(status)) return 1;
  return WEXITSTATUS(status);
}

// Fills the file system of folder up to all but free bytes.
void FillUp(const std::string& folder, size_t free) {
  const std::string filler = folder + "/filler";
  const int fd = ::open(filler.c_str(), O_WRONLY | O_CREAT, 0644);
  const std::string block(4096, 'f');
  off_t size = 0;
  while (::write(fd, block.data(), block.size()) == static_cast<ssize_t>(block.size()))
    size += static_cast<off_t>(block.size());
  const int shrunk = ftruncate(fd, std::max<off_t>(0, size - static_cast<off_t>(free)));
  ::close(fd);
  ASSERT_EQ(shrunk, 0);
}

TEST_F(Faults, AnAddThatDoesNotFitOnAFullDiskLeavesTheArchiveAsItWas) {
  const std::string before = ReadBytes(Archive());
  for (const TOperation& op : kOperations) {
    if (!op.Add) continue;
    SCOPED_TRACE(op.Name);
    const std::string full = dir / "full";
    std::filesystem::create_directories(full);
    const int code = InFullFileSystem(full, [&] {
      TTempFolder temp(dir / "tmp");
      const std::string archive = full + "/a.zip";
      WriteBytes(archive, before);
      FillUp(full, 64 * 1024);
      auto zip = Open(archive);
      bool failed = false;
      zip->SetSaveMethod(op.Method);
      zip->SetUseTempFiles(op.TempFiles);
      try {
        AddBytes(*zip, "new.bin", RandomBytes(400000, 3));
      } catch (const rtl::Exception&) {
        failed = true;
      }
      zip.reset();
      return failed && ReadBytes(archive) == before;
    });
    if (code == 77) GTEST_SKIP() << "no tmpfs of our own can be mounted here";
    EXPECT_EQ(code, 0) << "the add did not fail, or the archive changed";
  }
}
#endif

}  // namespace
