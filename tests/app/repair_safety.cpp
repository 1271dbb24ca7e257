// What keeps a map safe around a repair: one run at a time, what a killed
// run left removed by the next one, a disk that fills up before the map is
// replaced, permissions, a map held open elsewhere.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <future>
#include <memory>
#include <thread>

#include "app/MapFiles.h"
#include "app/Repair.h"
#include "rtl/FileLockTesting.h"
#include "rtl/Os.h"
#include "tests/app/repair_support.h"
#include "tests/support/FileSizeLimit.h"

using namespace repairtest;
using namespace tessaly;

namespace {

const std::string OriginalDocument = "<ap:DocumentPath DocumentPath=\"C:\\x.mmap\"/>";
const std::string RepairedDocument = "<ap:DocumentPath DocumentPath=\"\"/>";

std::string SmallMap() { return FixtureZip({{"Document.xml", OriginalDocument}}, "8.0.217"); }

std::string MapIn(const std::string& folder) { return folder + rtl::os::PathDelim + "map.mmap"; }

const std::set<std::string> MapAndBackup = {"map.mmap", "map.mmap.bak"};

// Set once a run finds a map's lock held and waits for it.
std::promise<void> runWaits;
std::atomic<bool> runWaitTold{false};
void TellRunWaits(const std::string&) {
  if (!runWaitTold.exchange(true)) runWaits.set_value();
}

// A run on a map that another run holds waits until that one is done.
TEST(RepairSafety, RunWaitsWhileAnotherHoldsTheMap) {
  const std::string map = MapIn(ScratchFolder());
  const std::string original = SmallMap();
  WriteBytes(map, original);
  std::atomic<bool> done{false};
  TRepairOutcome outcome;
  std::thread second;
  runWaits = {};
  runWaitTold = false;
  rtl::SetLockWaitHook(TellRunWaits);
  const auto unhook = std::unique_ptr<void, void (*)(void*)>(
      &runWaits, [](void*) { rtl::SetLockWaitHook(nullptr); });
  {
    TMapLock first(map);
    second = std::thread([&] {
      outcome = RepairMapFile(map);
      done = true;
    });
    // The bound only ends a run that never waits.
    EXPECT_EQ(runWaits.get_future().wait_for(std::chrono::seconds(60)), std::future_status::ready);
    EXPECT_FALSE(done);
    EXPECT_EQ(ReadBytes(map), original);
  }
  second.join();
  EXPECT_TRUE(outcome.Success) << outcome.Message;
  EXPECT_EQ(ReadArchive(map).Files.at("Document.xml"), RepairedDocument);
  EXPECT_EQ(ReadBytes(map + ".bak"), original);
  EXPECT_EQ(FolderNames(map), MapAndBackup);
}

// Two runs at once: one repairs, the other then finds nothing to fix; the
// backup is the original either way.
TEST(RepairSafety, TwoRunsAtOnceKeepTheOriginalBackup) {
  const std::string map = MapIn(ScratchFolder());
  const std::string original = SmallMap();
  WriteBytes(map, original);
  TRepairOutcome outcomes[2];
  std::thread runs[2];
  for (int i = 0; i < 2; ++i) runs[i] = std::thread([&, i] { outcomes[i] = RepairMapFile(map); });
  for (std::thread& run : runs) run.join();
  for (const TRepairOutcome& outcome : outcomes) EXPECT_TRUE(outcome.Success) << outcome.Message;
  EXPECT_EQ(ReadArchive(map).Files.at("Document.xml"), RepairedDocument);
  EXPECT_EQ(ReadBytes(map + ".bak"), original);
  EXPECT_EQ(FolderNames(map), MapAndBackup);
}

// A killed run leaves its lock file and one temporary file beside the map
// (and one beside the backup); the next run removes them, and the lock left
// behind does not stop it.
TEST(RepairSafety, LeftoversOfAKilledRunAreRemoved) {
  const std::string map = MapIn(ScratchFolder());
  WriteBytes(map, SmallMap());
  WriteBytes(LockFileName(map), "");
  WriteBytes(TemporaryFileName(map), "half a map");
  WriteBytes(TemporaryFileName(map + ".bak"), "half a backup");
  const TRepairOutcome outcome = RepairMapFile(map);
  EXPECT_TRUE(outcome.Success) << outcome.Message;
  EXPECT_EQ(FolderNames(map), MapAndBackup);
}

#if !defined(_WIN32)
// A disk that holds the backup but not the new map: the map stays as it
// was. The new map is the larger one, as the repair stores an entry for
// every folder the original only implies.
TEST(RepairSafety, DiskTooSmallForTheNewMapLeavesTheMap) {
  const std::string map = MapIn(ScratchFolder());
  std::vector<TFixtureEntry> entries = {{"Document.xml", OriginalDocument}};
  for (int i = 0; i < 300; ++i)
    entries.emplace_back("bin/f" + std::to_string(i) + "/a.bin", "x", 0);
  const std::string original = FixtureZip(entries, "");
  WriteBytes(map, original);
  WriteBytes(map + ".bak", "an older backup");
  TRepairOutcome outcome;
  testsupport::WithFileSizeLimit(original.size() + 100, [&] { outcome = RepairMapFile(map); });
  EXPECT_FALSE(outcome.Success);
  const std::string full = rtl::os::ErrorText(101);
  ASSERT_GE(outcome.Detail.size(), full.size());
  EXPECT_EQ(outcome.Detail.substr(outcome.Detail.size() - full.size()), full);
  EXPECT_EQ(ReadBytes(map), original);
  EXPECT_EQ(ReadBytes(map + ".bak"), "an older backup");
  EXPECT_EQ(FolderNames(map), MapAndBackup);
}

// The map and its backup keep the map's permission bits, a private map's
// too; a map reached through a link is repaired where it lies.
TEST(RepairSafety, PermissionsAndLinksAreKept) {
  namespace fs = std::filesystem;
  const std::string folder = ScratchFolder();
  const std::string map = MapIn(folder);
  const std::string link = folder + "/link.mmap";
  WriteBytes(map, SmallMap());
  fs::permissions(map, fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
  fs::create_symlink("map.mmap", link);
  const TRepairOutcome outcome = RepairMapFile(link);
  ASSERT_TRUE(outcome.Success) << outcome.Message;
  EXPECT_TRUE(fs::is_symlink(link));
  EXPECT_EQ(ReadArchive(map).Files.at("Document.xml"), RepairedDocument);
  const fs::perms wanted = fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read;
  EXPECT_EQ(fs::status(map).permissions(), wanted);
  EXPECT_EQ(fs::status(link + ".bak").permissions(), wanted);
  EXPECT_EQ(FolderNames(map), (std::set<std::string>{"map.mmap", "link.mmap", "link.mmap.bak"}));
}
#else
// A map another program holds open without sharing is refused in words a
// user can act on, before anything is written.
TEST(RepairSafety, MapOpenInAnotherProgram) {
  const std::string map = MapIn(ScratchFolder());
  const std::string original = SmallMap();
  WriteBytes(map, original);
  const rtl::os::FileHandle held =
      rtl::os::FileOpen(map, rtl::os::Access::ReadWrite, rtl::os::Share::Exclusive);
  ASSERT_NE(held, rtl::os::InvalidHandle);
  const TRepairOutcome outcome = RepairMapFile(map);
  rtl::os::FileClose(held);
  EXPECT_FALSE(outcome.Success);
  EXPECT_EQ(outcome.Detail, "the map is open in another program");
  EXPECT_EQ(outcome.Message, FailureText + rtl::os::ErrorText(32));
  EXPECT_EQ(ReadBytes(map), original);
  EXPECT_EQ(FolderNames(map), (std::set<std::string>{"map.mmap"}));
}
#endif

}  // namespace
