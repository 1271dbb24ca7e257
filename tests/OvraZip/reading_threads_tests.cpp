// Extraction and tests on several threads against one: the same tree
// (bytes, modes, times), the same events in the same order on the calling
// thread, the same errors, whatever the archive does.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <functional>
#include <map>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "OvraZip/OvraZip.h"
#include "reading_support.h"
#include "rtl/Exceptions.h"
#include "rtl/Os.h"
#include "tests/support/ZipBuilder.h"

using namespace ovrazip;

namespace {

using namespace zipbuilder;
using readingtest::OpenBytes;
using readingtest::TScratchFolder;
using readingtest::WriteBytes;

// Bytes that deflate poorly, so that an entry takes several progress events.
std::string Noise(size_t size, unsigned seed) {
  std::mt19937 random(seed);
  std::string bytes(size, '\0');
  for (char& c : bytes) c = static_cast<char>(random());
  return bytes;
}

// An entry made on Unix with mode and an extended-timestamp field.
TEntry Unix(TEntry e, uint32_t mode, uint32_t seconds = 1600000000) {
  e.VersionMadeBy = 3 << 8 | 20;
  e.ExternalAttributes = mode << 16 | (e.ExternalAttributes & 0xFFFF);
  std::string field;
  Put16(field, 0x5455);
  Put16(field, 5);
  field += '\x01';
  Put32(field, seconds);
  e.CentralExtra = field;
  return e;
}

TEntry BadCrc(TEntry e) {
  e.Crc32 = 1;
  return e;
}

// Many entries in several folders, big and small, for the threads to share.
std::vector<TEntry> Crowd(const std::string& prefix, int count) {
  std::vector<TEntry> entries;
  for (int i = 0; i < count; ++i) {
    const std::string name = prefix + std::to_string(i % 3) + "/f" + std::to_string(i) + ".bin";
    const size_t size = i % 4 == 0 ? 150000 : 100 + static_cast<size_t>(i);
    entries.push_back(
        Unix(i % 2 != 0 ? Stored(name, Noise(size, i)) : Deflated(name, Noise(size, i)),
             0100600 | (i % 3) << 6, 1600000000 + i));
  }
  return entries;
}

std::string Build(const std::vector<std::vector<TEntry>>& groups) {
  TBuilder b;
  for (const auto& group : groups)
    for (const TEntry& e : group) b.Add(e);
  return b.Build().Bytes;
}

// What one extraction shows: events in order, on which thread, the error
// raised and the tree left.
struct TOutcome {
  std::vector<std::string> Events;
  std::string Raised;
  std::map<std::string, std::string> Tree;  // relative path: kind, mode, time, size, CRC
  bool OnCallingThread = true;
};

// The text with every mention of folder, which differs from run to run,
// taken out.
std::string Relative(std::string text, const std::string& folder) {
  for (size_t at; (at = text.find(folder)) != std::string::npos;) text.erase(at, folder.size());
  return text;
}

std::map<std::string, std::string> TreeOf(const std::string& folder) {
  namespace fs = std::filesystem;
  std::map<std::string, std::string> tree;
  for (const auto& item : fs::recursive_directory_iterator(folder)) {
    const std::string path = item.path().string();
    rtl::os::TFileStatus status;
    rtl::os::GetFileStatus(path, status);
    std::string facts = std::to_string(status.Mode & 07777);
    if (item.is_directory()) {
      facts = "folder " + facts;
    } else {
      const std::string bytes = readingtest::ReadBytes(path);
      // Appended one by one: gcc 12 at -O3 takes a chain of + for overlapping copies.
      for (const std::string& fact : {std::to_string(status.Modified.Seconds),
                                      std::to_string(bytes.size()), std::to_string(Crc(bytes))})
        facts.append(" ").append(fact);
      if (bytes.size() < 20) facts.append(" ").append(bytes);
    }
    tree[Relative(path, folder)] = facts;
  }
  return tree;
}

struct TSetup {
  TOverwriteAction Action = oaOverwrite;
  bool ContinueOnError = false;
  // The handler's answers for the existing files it is asked about, in
  // turn; none: no handler.
  std::vector<TOverwriteAction> Answers;
  std::map<std::string, std::string> Existing;  // files there before
  int RaiseAtProgress = -1;                     // the progress event whose handler raises
};

TOutcome Extract(const std::string& archive, const TSetup& setup, int threads) {
  TScratchFolder scratch;
  const std::string out = scratch / "out";
  rtl::os::ForceDirectories(out);
  // A fixed time: a file skipped in both runs must not differ by the clock.
  for (const auto& [name, bytes] : setup.Existing) {
    WriteBytes(readingtest::Join(out, name), bytes);
    rtl::os::SetFileModified(readingtest::Join(out, name), rtl::os::TFileTime{1000000000, 0});
  }
  TOutcome outcome;
  const auto caller = std::this_thread::get_id();
  auto note = [&](const std::string& event) {
    outcome.Events.push_back(event);
    if (std::this_thread::get_id() != caller) outcome.OnCallingThread = false;
  };
  TOvraZip zip(nullptr);
  zip.SetThreads(threads);
  OpenBytes(zip, archive);
  zip.SetOverwriteAction(setup.Action);
  zip.SetContinueOnError(setup.ContinueOnError);
  zip.SetRestoreTimes(true);
  zip.SetUnixModes(true);
  int progressEvents = 0;
  zip.SetOnDecompressFile([&](TOvraZip&, int32_t current, int32_t total) {
    note("progress " + std::to_string(current) + "/" + std::to_string(total));
    if (progressEvents++ == setup.RaiseAtProgress) throw rtl::Exception("no more progress");
  });
  size_t asked = 0;
  if (!setup.Answers.empty()) {
    zip.SetOnOverwriteFile([&](TOvraZip&, std::string& name, TOverwriteAction& action) {
      note("asked " + Relative(name, out) + " " + std::to_string(action));
      action = setup.Answers[std::min(asked++, setup.Answers.size() - 1)];
    });
  }
  zip.SetOnExtractError([&](TOvraZip&, TOvraZipEntriesEntry& entry, const std::exception& e) {
    note("failed " + entry.FileName() + ": " + Relative(e.what(), out));
  });
  zip.SelectMatching("*");
  try {
    zip.ExtractSelectedTo(out);
  } catch (const std::exception& e) {
    outcome.Raised = Relative(e.what(), out);
  }
  outcome.Tree = TreeOf(out);
  return outcome;
}

TEST(ExtractOnThreads, SameTreeEventsAndErrorsAsOnOneThread) {
  const std::vector<TEntry> crowd = Crowd("a", 24), later = Crowd("b", 12);
  const struct {
    const char* What;
    std::string Archive;
    TSetup Setup;
  } kCases[] = {
      {"good", Build({crowd, {Unix(Folder("a0/"), 040750)}, later}), TSetup()},
      {"damaged amid good ones, stopping",
       Build({crowd, {BadCrc(Deflated("a1/bad.bin", Noise(70000, 9)))}, later}), TSetup()},
      {"damaged amid good ones, going on",
       Build({crowd, {BadCrc(Deflated("a1/bad.bin", Noise(70000, 9)))}, later}),
       {oaOverwrite, true, {}, {}}},
      {"a name refused amid good ones",
       Build({crowd, {Stored("../up.txt", "up")}, later}),
       {oaOverwrite, true, {}, {}}},
      {"a folder entry after its files", Build({crowd, {Unix(Folder("a1/"), 040700)}}), TSetup()},
      {"a file where later entries need a folder",
       Build({{Deflated("x", Noise(300000, 1)), Stored("x/y", "below"),
               Deflated("z", Noise(300000, 2)), Folder("z/")},
              crowd}),
       {oaOverwrite, true, {}, {}}},
      {"skip without a handler", Build({crowd}), {oaSkip, false, {}, {}}},
      // The fourth event is a small entry's: its thread may be done with it.
      {"a progress handler raising, going on", Build({crowd}), {oaOverwrite, true, {}, {}, 3}},
      {"a progress handler raising, stopping", Build({crowd}), {oaOverwrite, false, {}, {}, 3}},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.What);
    const TOutcome one = Extract(c.Archive, c.Setup, 1);
    EXPECT_FALSE(one.Events.empty() && one.Tree.empty());
    for (const int threads : {2, 8}) {
      SCOPED_TRACE(threads);
      const TOutcome many = Extract(c.Archive, c.Setup, threads);
      EXPECT_TRUE(many.OnCallingThread);
      EXPECT_EQ(many.Events, one.Events);
      EXPECT_EQ(many.Raised, one.Raised);
      EXPECT_EQ(many.Tree, one.Tree);
    }
  }
}

// Two entries for one name, with a file there before: each answer, and the
// later entry asked about the earlier one's file.
TEST(ExtractOnThreads, TwoEntriesForOneNameWithEachAnswer) {
  const std::vector<TEntry> crowd = Crowd("a", 12);
  const std::string archive =
      Build({{Stored("same.txt", "first")},
             crowd,
             {Deflated("same.txt", "second, longer"), Stored("new.txt", "n")},
             crowd});
  for (const TOverwriteAction answer : {oaSkip, oaSkipAll, oaOverwrite, oaOverwriteAll}) {
    for (const TOverwriteAction action : {oaOverwrite, oaSkip}) {
      SCOPED_TRACE(std::to_string(answer) + " " + std::to_string(action));
      TSetup setup{action, false, {answer}, {{"same.txt", "before"}}};
      const TOutcome one = Extract(archive, setup, 1);
      const TOutcome many = Extract(archive, setup, 4);
      EXPECT_EQ(many.Events, one.Events);
      EXPECT_EQ(many.Raised, one.Raised);
      EXPECT_EQ(many.Tree, one.Tree);
    }
  }
  // Without a handler the action alone decides: the later entry wins.
  const std::string facts = Extract(archive, {oaOverwriteAll, false, {}, {}}, 4)
                                .Tree.at(std::string(1, rtl::os::PathDelim) + "same.txt");
  EXPECT_EQ(facts.substr(facts.size() - 14), "second, longer");
}

TEST(TestSelected, ReportsEveryEntryInOrderOnTheCallingThread) {
  const std::string archive = Build({Crowd("a", 20),
                                     {BadCrc(Stored("bad.txt", "bad"))},
                                     {Stored("../up.txt", "fine to test")},
                                     Crowd("b", 8)});
  std::vector<std::string> results[2];
  int run = 0;
  for (const int threads : {1, 6}) {
    TOvraZip zip(nullptr);
    zip.SetThreads(threads);
    OpenBytes(zip, archive);
    const auto caller = std::this_thread::get_id();
    std::vector<std::string>& lines = results[run++];
    zip.SetOnDecompressFile([&](TOvraZip&, int32_t current, int32_t total) {
      EXPECT_EQ(std::this_thread::get_id(), caller);
      lines.push_back("progress " + std::to_string(current) + "/" + std::to_string(total));
    });
    zip.SelectMatching("*");
    zip.EntryList().TestSelected([&](TOvraZipEntriesEntry& entry, const std::exception* error) {
      EXPECT_EQ(std::this_thread::get_id(), caller);
      lines.push_back(entry.FileName() +
                      (error != nullptr ? std::string(" ") + error->what() : ""));
    });
    EXPECT_EQ(zip.EntryList().Count(), 30);
  }
  EXPECT_EQ(results[1], results[0]);
  EXPECT_NE(
      std::find(results[0].begin(), results[0].end(), "bad.txt Damaged data in file: bad.txt "),
      results[0].end());
}

// Enough small entries for the work to be cut into many stretches, with
// damage at the first, at a stretch's edge and at the last.
std::vector<TEntry> SmallCrowd(int count) {
  std::vector<TEntry> entries;
  for (int i = 0; i < count; ++i) {
    TEntry e = Deflated("s/e" + std::to_string(i), "text " + std::to_string(i * 7919));
    if (i == 0 || i == 64 || i == 1001 || i == count - 1) e = BadCrc(e);
    entries.push_back(e);
  }
  return entries;
}

// What a TestSelected reports, in order; the test's handler raises at
// entry stopAt.
std::vector<std::string> TestReport(const std::string& archive, int threads, int stopAt) {
  TOvraZip zip(nullptr);
  zip.SetThreads(threads);
  OpenBytes(zip, archive);
  const auto caller = std::this_thread::get_id();
  std::vector<std::string> lines;
  zip.SetOnDecompressFile([&](TOvraZip&, int32_t current, int32_t total) {
    EXPECT_EQ(std::this_thread::get_id(), caller);
    lines.push_back("progress " + std::to_string(current) + "/" + std::to_string(total));
  });
  zip.SelectMatching("*");
  int reported = 0;
  try {
    zip.EntryList().TestSelected([&](TOvraZipEntriesEntry& entry, const std::exception* error) {
      EXPECT_EQ(std::this_thread::get_id(), caller);
      lines.push_back(entry.FileName() + (error != nullptr ? " failed" : ""));
      if (reported++ == stopAt) throw rtl::Exception("enough");
    });
  } catch (const std::exception& e) {
    lines.push_back(std::string("raised ") + e.what());
  }
  return lines;
}

TEST(TestSelected, ManySmallEntriesGiveOneThreadsReport) {
  const int count = 3000;
  const std::string archive = Build({SmallCrowd(count)});
  for (const int stopAt : {-1, 0, 65, 1500}) {
    SCOPED_TRACE("stop at " + std::to_string(stopAt));
    const std::vector<std::string> one = TestReport(archive, 1, stopAt);
    EXPECT_EQ(TestReport(archive, 6, stopAt), one);
    EXPECT_EQ(std::count(one.begin(), one.end(), "raised enough"), stopAt < 0 ? 0 : 1);
    EXPECT_EQ(std::count(one.begin(), one.end(), "s/e64 failed"),
              stopAt < 0 || stopAt > 64 ? 1 : 0);
  }
}

}  // namespace
