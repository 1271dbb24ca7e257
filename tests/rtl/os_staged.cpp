// The one commit path: a new file staged beside its target and put in its
// place whole, the guard of temporary files, and the list a signal empties.
#include <atomic>
#include <memory>

#if !defined(_WIN32)
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

#include "rtl/StagedFile.h"
#include "rtl/StagedFileTesting.h"
#include "tests/rtl/os_scratch.h"

namespace {

const rtl::TTempNamePattern kFixed{".test-new", false};

class StagedFiles : public ScratchTest {
 protected:
  void WriteAll(rtl::TStagedFile& staged, const std::string& bytes) {
    const auto stream = staged.TakeStream();
    stream->WriteBuffer(bytes.data(), static_cast<int32_t>(bytes.size()));
  }
};

TEST_F(StagedFiles, CommitReplacesTheTargetAndLeavesNoTemporaryFile) {
  const std::string target = Path("a.txt");
  WriteBytes(target, "old");
  auto staged = rtl::TStagedFile::Create(target, {".ovz-", true}, rtl::kPrivateFile);
  ASSERT_TRUE(staged);
  EXPECT_EQ(staged->Path().size(), (target + ".ovz-").size() + 32);
  WriteAll(*staged, "new");
  EXPECT_EQ(ReadBytes(target), "old");
  ASSERT_TRUE(staged->Commit());
  const std::string temp = staged->Path();
  staged.reset();
  EXPECT_EQ(ReadBytes(target), "new");
  EXPECT_FALSE(os::FileExists(temp));
}

TEST_F(StagedFiles, GuardRemovesWhatWasNotCommitted) {
  std::string staged, adopted;
  {
    auto file = rtl::TStagedFile::Create(Path("a.txt"), kFixed, rtl::kNewFile);
    ASSERT_TRUE(file);
    staged = file->Path();
    adopted = os::GetTempFileName(FDir, "tsy");
    auto guard = rtl::TTemporaryFile::Adopt(adopted);
    ASSERT_TRUE(guard);
    EXPECT_TRUE(os::FileExists(staged));
  }
  EXPECT_FALSE(os::FileExists(staged));
  EXPECT_FALSE(os::FileExists(adopted));
  EXPECT_FALSE(os::FileExists(Path("a.txt")));
}

TEST_F(StagedFiles, CreationFailsWhereTheNameIsTakenOrTheFolderMissing) {
  WriteBytes(Path("a.txt.test-new"), "a killed run's");
  EXPECT_FALSE(rtl::TStagedFile::Create(Path("a.txt"), kFixed, rtl::kNewFile));
  EXPECT_EQ(ReadBytes(Path("a.txt.test-new")), "a killed run's");
  EXPECT_FALSE(
      rtl::TStagedFile::Create(Path("missing") + os::PathDelim + "a", kFixed, rtl::kNewFile));
}

// What a signal handler calls: the files still staged go, a committed one
// stays.
TEST_F(StagedFiles, RemoveStagedFilesTakesOnlyWhatIsStillStaged) {
  auto pending = rtl::TStagedFile::Create(Path("a.txt"), kFixed, rtl::kNewFile);
  auto placed = rtl::TStagedFile::Create(Path("b.txt"), kFixed, rtl::kNewFile);
  ASSERT_TRUE(pending && placed);
  ASSERT_TRUE(placed->Commit());
  auto open = pending->TakeStream();  // a run is stopped while writing
  rtl::RemoveStagedFiles();
  open.reset();  // on Windows a file removed while open goes with its last handle
  EXPECT_FALSE(os::FileExists(pending->Path()));
  EXPECT_TRUE(os::FileExists(Path("b.txt")));
}

// Windows refuses to rename over a file another handle holds without
// delete sharing; the commit waits for it to close.
// A file staged in a held folder goes into that folder even when its name
// is given to another meanwhile: Windows refuses to move a held folder,
// POSIX works through the descriptor.
TEST_F(StagedFiles, AHeldFolderCannotBeSwappedUnderItsFiles) {
  const auto root = rtl::TFolder::Open(Path(""));
  ASSERT_TRUE(root);
  bool made = false;
  const auto held = root->MakeChild("sub", made);
  ASSERT_TRUE(held && made);
  const bool moved = os::RenameFile(Path("sub"), Path("sub-moved"));
  if (moved) {
    ASSERT_TRUE(os::ForceDirectories(Path("sub")));
  }
  auto staged = rtl::TStagedFile::Create(held, "in.txt", kFixed, rtl::kPrivateFile);
  ASSERT_TRUE(staged);
  WriteAll(*staged, "in");
  ASSERT_TRUE(staged->Commit());
  EXPECT_EQ(ReadBytes(Path(moved ? "sub-moved" : "sub") + os::PathDelim + "in.txt"), "in");
  if (moved) {
    EXPECT_FALSE(os::FileExists(Path("sub") + os::PathDelim + "in.txt"));
  }
}

// The holder of the target lets go as soon as the rename is refused (on
// POSIX a held file is replaced at once).
os::FileHandle heldTarget = os::InvalidHandle;
void LetGo() {
  if (heldTarget != os::InvalidHandle) os::FileClose(heldTarget);
  heldTarget = os::InvalidHandle;
}
void LetGoWhenRefused(rtl::TCommitStep step) {
  if (step == rtl::TCommitStep::RenameRefused) LetGo();
}

TEST_F(StagedFiles, RenameRefusedWhileTheTargetIsHeldIsRetried) {
  const std::string target = Path("held.txt");
  WriteBytes(target, "old");
  heldTarget = os::FileOpen(target, os::Access::Read, os::Share::DenyWrite);
  ASSERT_NE(heldTarget, os::InvalidHandle);
  rtl::SetCommitHook(LetGoWhenRefused);
  const auto unhook = std::unique_ptr<void, void (*)(void*)>(&heldTarget, [](void*) {
    rtl::SetCommitHook(nullptr);
    LetGo();
  });
  auto staged = rtl::TStagedFile::Create(target, kFixed, rtl::kPrivateFile);
  ASSERT_TRUE(staged);
  WriteAll(*staged, "new");
  const bool committed = staged->Commit();
  EXPECT_TRUE(committed) << os::ErrorText(os::LastError());
  EXPECT_EQ(ReadBytes(target), "new");
}

#if !defined(_WIN32)

uint32_t ModeOf(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 ? st.st_mode & 07777 : 0xFFFF;
}

TEST_F(StagedFiles, TheTargetsPermissionsAreKeptANewFileGetsTheModeAskedFor) {
  const std::string target = Path("kept.txt");
  WriteBytes(target, "old");
  ASSERT_EQ(::chmod(target.c_str(), 0640), 0);
  auto staged = rtl::TStagedFile::Create(target, kFixed, rtl::kPrivateFile);
  ASSERT_TRUE(staged && staged->Commit());
  EXPECT_EQ(ModeOf(target), 0640u);

  const std::string fresh = Path("fresh.txt");
  const mode_t mask = ::umask(022);
  auto created = rtl::TStagedFile::Create(fresh, kFixed, rtl::kNewFile);
  ::umask(mask);
  ASSERT_TRUE(created && created->Commit());
  EXPECT_EQ(ModeOf(fresh), 0644u);
}

// A run that ends at each step of a commit leaves the target old or new,
// whole either way, and the fixed temporary name for the next run to clear.
// The first four are the commit's own steps; Written is the caller's.
enum class Stop { Created, Synced, PermissionsSet, Renamed, Written, Never };

Stop stopAt = Stop::Never;

void ExitAt(rtl::TCommitStep step) {
  if (static_cast<int>(step) == static_cast<int>(stopAt)) ::_exit(0);
}

struct TKillCase {
  Stop At;
  bool TargetIsNew;
  bool TempLeft;
};

class CommitKilled : public StagedFiles, public ::testing::WithParamInterface<TKillCase> {};

TEST_P(CommitKilled, LeavesTheTargetOldOrNew) {
  const std::string target = Path("map.txt");
  WriteBytes(target, "old bytes");
  ASSERT_EQ(::chmod(target.c_str(), 0640), 0);
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    stopAt = GetParam().At;
    rtl::SetCommitHook(ExitAt);
    auto staged = rtl::TStagedFile::Create(target, kFixed, rtl::kPrivateFile);
    WriteAll(*staged, "new bytes, longer");
    if (stopAt == Stop::Written) ::_exit(0);
    ::_exit(staged->Commit() ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  EXPECT_EQ(ReadBytes(target), GetParam().TargetIsNew ? "new bytes, longer" : "old bytes");
  EXPECT_EQ(ModeOf(target), 0640u);
  const std::string temp = rtl::TemporaryName(target, kFixed);
  EXPECT_EQ(os::FileExists(temp), GetParam().TempLeft);
  // The next run clears the fixed name and stages afresh.
  os::DeleteFile(temp);
  EXPECT_TRUE(rtl::TStagedFile::Create(target, kFixed, rtl::kPrivateFile));
}

INSTANTIATE_TEST_SUITE_P(EachStep, CommitKilled,
                         ::testing::Values(TKillCase{Stop::Created, false, true},
                                           TKillCase{Stop::Written, false, true},
                                           TKillCase{Stop::Synced, false, true},
                                           TKillCase{Stop::PermissionsSet, false, true},
                                           TKillCase{Stop::Renamed, true, false},
                                           TKillCase{Stop::Never, true, false}));

#endif

}  // namespace
