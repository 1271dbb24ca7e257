// The lock of a file shared within a process, and which leftovers of killed
// runs a clean-up may remove.
#include <chrono>
#include <thread>

#include "rtl/FileLock.h"
#include "rtl/StagedFile.h"
#include "tests/rtl/os_scratch.h"

namespace {

// Exactly 32 digits with letters in both cases, so the accepted name covers upper and lower case.
const std::string kHex = "0123456789ABCDEF0123456789abcdef";

struct TNameCase {
  std::string Name;
  bool Staged;
};

class StagedNames : public ::testing::TestWithParam<TNameCase> {};

TEST_P(StagedNames, OnlyTheTargetTheMarkAndExactly32HexDigits) {
  EXPECT_EQ(rtl::IsStagedName(GetParam().Name, "a.zip", ".ovz-"), GetParam().Staged)
      << GetParam().Name;
}

// The refused names each break one condition: 32 characters that are not hex, 31 digits, 33
// digits, a wrong last character, another target, and the lock's name.
INSTANTIATE_TEST_SUITE_P(
    Table, StagedNames,
    ::testing::Values(TNameCase{"a.zip.ovz-" + kHex, true},
                      TNameCase{"a.zip.ovz-" + std::string(32, 'g'), false},
                      TNameCase{"a.zip.ovz-" + kHex.substr(1), false},
                      TNameCase{"a.zip.ovz-" + kHex + "0", false},
                      TNameCase{"a.zip.ovz-" + kHex.substr(0, 31) + "-", false},
                      TNameCase{"b.zip.ovz-" + kHex, false}, TNameCase{"a.zip.ovz-lock", false}));

using Leftovers = ScratchTest;

TEST_F(Leftovers, CleanUpRemovesStagedNamesAndKeepsTheUsersFiles) {
  const std::string staged = "a.zip.ovz-" + kHex;
  // Names that come close to a staged one, and the target itself. Removing any of these would
  // destroy a user's data.
  const std::string users[] = {"a.zip.ovz-" + std::string(32, 'x'), "a.zip.ovz-notes.txt", "a.zip",
                               "a.zip.ovz-" + kHex + ".bak"};
  WriteBytes(Path(staged), "left by a kill");
  for (const std::string& name : users) WriteBytes(Path(name), "the user's");
  rtl::RemoveStagedLeftovers(Path("a.zip"), ".ovz-");
  EXPECT_FALSE(os::FileExists(Path(staged)));
  for (const std::string& name : users) EXPECT_TRUE(os::FileExists(Path(name))) << name;
}

// Each of the two files kept fails just one condition: one is accepted by the filter but new, the
// other is old but not accepted.
TEST_F(Leftovers, StaleTemporariesAreThoseAcceptedAndADayOld) {
  os::TFileTime old;
  ASSERT_TRUE(os::LocalTimeToFileTime(2020, 1, 1, 12, 0, 0, old));
  for (const char* name : {"ours-old", "ours-new", "other-old"}) WriteBytes(Path(name), "");
  ASSERT_TRUE(os::SetFileModified(Path("ours-old"), old));
  ASSERT_TRUE(os::SetFileModified(Path("other-old"), old));
  // The filter gets the bare name without its folder; the rfind from position 0 tests for a
  // prefix.
  rtl::RemoveStaleTemporaries(FDir,
                              [](const std::string& name) { return name.rfind("ours", 0) == 0; });
  EXPECT_FALSE(os::FileExists(Path("ours-old")));
  EXPECT_TRUE(os::FileExists(Path("ours-new")));
  EXPECT_TRUE(os::FileExists(Path("other-old")));
}

class FileLocks : public ScratchTest {
 protected:
  // Tries for the lock for at most the given time and returns null if it stays taken. When told is
  // given, it counts how often the waiting callback runs.
  std::shared_ptr<rtl::TFileLock> Take(int32_t milliseconds, bool& timedOut, int* told = nullptr) {
    return rtl::TFileLock::Take(Path("a.zip.lock"),
                                {milliseconds,
                                 [told] {
                                   if (told) ++*told;
                                 }},
                                timedOut);
  }
};

TEST_F(FileLocks, OneProcessSharesItsLockAndRemovesTheFileAtTheEnd) {
  // Starts as the opposite of what is expected, so the check shows that Take has set it.
  bool timedOut = true;
  auto first = Take(0, timedOut);
  ASSERT_TRUE(first);
  EXPECT_FALSE(timedOut);
  // Another spelling of the same name: the same lock, no wait on ourselves.
  auto second = rtl::TFileLock::Take(FDir + os::PathDelim + "." + os::PathDelim + "a.zip.lock",
                                     {0, nullptr}, timedOut);
  EXPECT_EQ(second, first);
  EXPECT_TRUE(os::FileExists(Path("a.zip.lock")));
  // The lock file lives as long as its last owner: dropping one of two pointers must not remove
  // it.
  first.reset();
  EXPECT_TRUE(os::FileExists(Path("a.zip.lock")));
  second.reset();
  EXPECT_FALSE(os::FileExists(Path("a.zip.lock")));
}

TEST_F(FileLocks, AnotherHolderMakesItWaitTellingOnceAndGiveUpInTime) {
  // Locked directly through the system, past TFileLock, so Take finds a holder it cannot share
  // with.
  const os::FileHandle other = os::LockFile(Path("a.zip.lock"));
  ASSERT_NE(other, os::InvalidHandle);
  bool timedOut = false;
  int told = 0;
  const auto start = std::chrono::steady_clock::now();
  EXPECT_FALSE(Take(200, timedOut, &told));
  // The steady clock cannot be set back or forward during the wait, which would spoil the measured
  // time.
  EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(200));
  EXPECT_TRUE(timedOut);
  EXPECT_EQ(told, 1);
  os::UnlockFile(other, Path("a.zip.lock"));
  // A limit of 0 succeeds only if the lock is free at once; the returned lock is dropped again at
  // the end of the statement.
  EXPECT_TRUE(Take(0, timedOut));
}

// Shared on its thread only: another thread of the process waits like
// another process does.
TEST_F(FileLocks, AnotherThreadWaitsForTheHolder) {
  bool timedOut = false;
  auto held = Take(0, timedOut);
  ASSERT_TRUE(held);
  bool otherTimedOut = false;
  // The join comes before the flag is read, so the two threads never touch it at the same time.
  std::thread([&] { EXPECT_FALSE(Take(100, otherTimedOut)); }).join();
  EXPECT_TRUE(otherTimedOut);
  held.reset();
  // With the holder gone, another thread gets the lock without any waiting time.
  std::thread([&] { EXPECT_TRUE(Take(0, otherTimedOut)); }).join();
}

}  // namespace
