// Adding files and folder trees from disk: names relative to the root,
// folder entries, the mask, and one change notification per walk.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "tests/OvraZip/writing/Support.h"
#include "tests/support/ZipTestAccess.h"

namespace {

using namespace writing;

// W holds a.txt, s/b.txt, an empty folder e, a dotless file in n and a
// hidden, read-only file.
void MakeTree(const TScratch& dir) {
  std::filesystem::create_directories(dir / ("W" + kDelim + "s"));
  std::filesystem::create_directories(dir / ("W" + kDelim + "e"));
  std::filesystem::create_directories(dir / ("W" + kDelim + "n"));
  WriteBytes(dir / ("W" + kDelim + "a.txt"), "a");
  WriteBytes(dir / ("W" + kDelim + "s" + kDelim + "b.txt"), TextBytes(100));
  WriteBytes(dir / ("W" + kDelim + "n" + kDelim + "NODOT"), "no dot");
  WriteBytes(dir / ("W" + kDelim + ".hidden.txt"), "hidden");
  rtl::os::FileSetAttr(dir / ("W" + kDelim + ".hidden.txt"),
                       rtl::os::faHidden | rtl::os::faReadOnly);
}

std::set<std::string> NameSet(TOvraZip& zip) {
  std::vector<std::string> names = Names(zip);
  return std::set<std::string>(names.begin(), names.end());
}

int Changes(const TEventLog& log) {
  return static_cast<int>(std::count(log.Lines.begin(), log.Lines.end(), "change 2"));
}

TEST(AddFolderTree, AddsTheTreeRelativeToTheRootWithOneChange) {
  struct {
    const char* Name;
    bool StoreFolders, StoreRelativePath, WithSubFolders;
    const char* Mask;
    std::set<std::string> Want;
  } cases[] = {
      {"everything",
       true,
       true,
       true,
       "*",
       {"a.txt", "s/", "s/b.txt", "e/", "n/", "n/NODOT", ".hidden.txt"}},
      // The mask sees the whole path: no dot anywhere, no file.
      {"mask *.*", true, true, true, "*.*", {"a.txt", "s/", "s/b.txt", "e/", "n/", ".hidden.txt"}},
      {"no subfolders", true, true, false, "*", {"a.txt", "s/", "e/", "n/", ".hidden.txt"}},
      {"no folder entries", false, true, true, "*", {"a.txt", "s/b.txt", "n/NODOT", ".hidden.txt"}},
      {"no relative paths", true, false, true, "*", {"a.txt", "b.txt", "NODOT", ".hidden.txt"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    TScratch dir;
    MakeTree(dir);
    auto zip = Open(dir / "a.zip", true);
    zip->SetStoreFolders(c.StoreFolders);
    zip->SetStoreRelativePath(c.StoreRelativePath);
    TEventLog log;
    log.Attach(*zip);
    EXPECT_TRUE(zip->AddFolderTree(dir / "W", dir / "W", c.Mask, c.WithSubFolders));
    EXPECT_EQ(NameSet(*zip), c.Want);
    EXPECT_EQ(Changes(log), 1);
    EXPECT_EQ(log.Lines.back(), "change 2");
    EXPECT_FALSE(TZipTestAccess::InBatch(*zip));
    const std::vector<std::string> names = Names(*zip);
    auto at = [&](const std::string& n) { return std::find(names.begin(), names.end(), n); };
    if (c.StoreFolders && c.StoreRelativePath && c.WithSubFolders) {
      EXPECT_LT(at("s/"), at("s/b.txt"));
    }
    // Only files announce themselves.
    for (const std::string& line : log.Lines) EXPECT_NE(line.back(), '/') << line;
    zip->CloseArchive();
    zip->OpenArchiveFile(dir / "a.zip");
    EXPECT_EQ(NameSet(*zip), c.Want);
  }
}

TEST(AddFolderTree, EntriesCarryTheFileData) {
  TScratch dir;
  MakeTree(dir);
  auto zip = Open(dir / "a.zip", true);
  zip->AddFolderTree(dir / "W", dir / "W", "*", true);
  const std::vector<std::string> names = Names(*zip);
  const int b = static_cast<int>(std::find(names.begin(), names.end(), "s/b.txt") - names.begin());
  EXPECT_EQ(EntryData(*zip, b), TextBytes(100));
  const int h =
      static_cast<int>(std::find(names.begin(), names.end(), ".hidden.txt") - names.begin());
  EXPECT_EQ(
      zip->EntryList().GetEntry(h)->CentralHeader.ExternalFileAttributes & rtl::os::faReadOnly,
      rtl::os::faReadOnly);
  const int s = static_cast<int>(std::find(names.begin(), names.end(), "s/") - names.begin());
  EXPECT_TRUE(zip->EntryList().GetEntry(s)->FolderEntry);
}

TEST(AddFolderTree, AFolderBelowTheRootGetsItsOwnEntryFromItsDotItem) {
  TScratch dir;
  MakeTree(dir);
  auto zip = Open(dir / "a.zip", true);
  zip->AddFolderTree(dir / ("W" + kDelim + "s"), dir / "W", "*", true);
  EXPECT_EQ(Names(*zip), (std::vector<std::string>{"s/", "s/b.txt"}));
  EXPECT_TRUE(zip->EntryList().GetEntry(0)->FolderEntry);
}

TEST(AddFolderTree, RootInOtherLetterCaseIsRemovedAllTheSame) {
  TScratch dir;
  std::filesystem::create_directories(dir / "Data");
  WriteBytes(dir / ("Data" + kDelim + "x.txt"), "x");
  auto zip = Open(dir / "a.zip", true);
  std::string root = dir / "DATA";
  zip->AddFolderTree(dir / "Data", root, "*", true);
  EXPECT_EQ(Names(*zip), (std::vector<std::string>{"x.txt"}));
}

TEST(AddFolderTree, AMissingFolderAddsNothingAndStillReportsOnce) {
  TScratch dir;
  auto zip = Open(dir / "a.zip", true);
  TEventLog log;
  log.Attach(*zip);
  EXPECT_TRUE(zip->AddFolderTree(dir / "missing", dir.Path(), "*", true));
  EXPECT_EQ(zip->EntryList().Count(), 0);
  EXPECT_EQ(log.Lines, (std::vector<std::string>{"change 2"}));
}

TEST(AddFolderTree, AnErrorEndsTheWalkAfterClearingInBatchAndReporting) {
  TScratch dir;
  MakeTree(dir);
  auto zip = Open(dir / "a.zip", true);
  TEventLog log;
  log.Attach(*zip);
  EXPECT_THROW(zip->AddFolderTree(dir / "W", dir / "W", "[", true), rtl::Exception);
  EXPECT_FALSE(TZipTestAccess::InBatch(*zip));
  EXPECT_EQ(log.Lines.back(), "change 2");
}

// The adds of a run write the directory once, at the end: the archive must
// come out as the same adds one by one would leave it, lookups must follow
// the list through a replacement, and the comment must survive records
// written over its old place.
TEST(AddAsOneChange, LeavesTheBytesOfSingleAddsAndLookupsInStep) {
  const std::vector<std::pair<std::string, std::string>> adds = {
      {"a.txt", "a"},          {"s/b.txt", TextBytes(40)}, {"c.bin", RandomBytes(70000)},
      {"s/b.txt", "replaced"}, {"A.TXT", "other case"},    {"e.txt", ""}};
  TScratch dir;
  auto prepare = [&](const std::string& name) {
    auto zip = Open(dir / name, true);
    zip->SetStoreFolders(false);
    zip->SetCommentText("kept\r\nacross the run");
    AddBytes(*zip, "first.txt", TextBytes(10));
    return zip;
  };
  auto single = prepare("single.zip");
  for (const auto& [name, data] : adds) AddBytes(*single, name, data);
  auto run = prepare("run.zip");
  run->EntryList().AddAsOneChange([&] {
    for (const auto& [name, data] : adds) {
      AddBytes(*run, name, data);
      EXPECT_EQ(run->EntryList().IndexOfName(name), run->EntryList().Count() - 1) << name;
    }
    EXPECT_EQ(run->EntryList().IndexOfName("first.txt"), 0);
    EXPECT_EQ(run->EntryList().IndexOfName("missing.txt"), -1);
  });
  EXPECT_EQ(Names(*run), Names(*single));
  single->CloseArchive();
  run->CloseArchive();
  EXPECT_EQ(ReadBytes(dir / "run.zip"), ReadBytes(dir / "single.zip"));
}

// An archive held in a caller's stream changes where it lies: a run that
// fails part-way must leave it whole, with what was added before.
TEST(AddAsOneChange, AFailedRunLeavesAStreamArchiveWholeWithWhatItAdded) {
  auto owned = std::make_unique<rtl::TMemoryStream>();
  TOvraZip maker(nullptr);
  maker.WriteEmptyArchive(*owned);
  rtl::TMemoryStream* bytes = owned.get();
  TOvraZip zip(nullptr);
  zip.SetStoreFolders(false);
  zip.OpenArchiveStream(std::move(owned));
  EXPECT_THROW(zip.EntryList().AddAsOneChange([&] {
    AddBytes(zip, "a.txt", "a");
    AddBytes(zip, "b.txt", TextBytes(30));
    throw rtl::Exception("stop");
  }),
               rtl::Exception);
  auto copy = std::make_unique<rtl::TMemoryStream>();
  copy->WriteBuffer(bytes->Memory(), static_cast<int32_t>(bytes->Size()));
  TOvraZip reader(nullptr);
  reader.OpenArchiveStream(std::move(copy));
  EXPECT_EQ(Names(reader), (std::vector<std::string>{"a.txt", "b.txt"}));
}

// A walk reads and deflates files ahead on the component's threads: the
// archive, the events and the thread they come on must not depend on how
// many there are. More small files than one window of them, empty files,
// one cut into blocks and one that does not compress.
void MakeWideTree(const TScratch& dir) {
  for (int i = 0; i < 150; ++i) {
    const std::string folder = dir / ("W" + kDelim + "d" + std::to_string(i % 3));
    std::filesystem::create_directories(folder);
    WriteBytes(folder + kDelim + "f" + std::to_string(i) + ".txt",
               i % 50 == 7 ? std::string() : TextBytes(static_cast<size_t>(i % 40 + 1)));
  }
  WriteBytes(dir / ("W" + kDelim + "big.txt"), TextBytes(12000));
  WriteBytes(dir / ("W" + kDelim + "noise.bin"), RandomBytes(100000));
  WriteBytes(dir / ("W" + kDelim + "noise-big.bin"), RandomBytes(600000));
}

TEST(AddFolderTree, ThreadsChangeNeitherTheBytesNorTheEventsNorTheirThread) {
  for (const TZipSaveMethod method : {FastSave, RebuildAll}) {
    SCOPED_TRACE(method == FastSave ? "FastSave" : "RebuildAll");
    TScratch dir;
    MakeWideTree(dir);
    const std::thread::id caller = std::this_thread::get_id();
    std::vector<std::string> archives, logs[2];
    for (const int threads : {1, 4}) {
      const std::string path = dir / ("t" + std::to_string(threads) + ".zip");
      auto zip = Open(path, true);
      zip->SetSaveMethod(method);
      zip->SetThreads(threads);
      std::vector<std::string>& log = logs[archives.size()];
      bool elsewhere = false;
      auto note = [&](const std::string& line) {
        elsewhere = elsewhere || std::this_thread::get_id() != caller;
        log.push_back(line);
      };
      zip->SetOnAddItem([&](TOvraZip&, const std::string& name) { note("add " + name); });
      zip->SetOnCompressFile([&](TOvraZip&, int32_t c, int32_t t) {
        note("compress " + std::to_string(c) + "/" + std::to_string(t));
      });
      zip->SetOnZipChange([&](TOvraZip&, int32_t code) { note("change " + std::to_string(code)); });
      zip->AddFolderTree(dir / "W", dir / "W", "*", true);
      EXPECT_FALSE(elsewhere);
      EXPECT_EQ(zip->EntryList().Count(), 3 + 150 + 3);
      zip->CloseArchive();
      archives.push_back(ReadBytes(path));
    }
    EXPECT_EQ(logs[0], logs[1]);
    EXPECT_EQ(archives[0], archives[1]);
    // From data deflated in one piece and from data cut into blocks.
    EXPECT_GT(std::count_if(logs[0].begin(), logs[0].end(),
                            [](const std::string& line) { return line.rfind("compress", 0) == 0; }),
              2);
  }
}

// A file that is found but cannot be opened ends the walk in its turn: the
// archive in a caller's stream holds what came before it, as a walk one
// file at a time leaves it, however far the threads read ahead.
TEST(AddFolderTree, AFileThatCannotBeOpenedEndsTheWalkInItsTurn) {
  TScratch dir;
  MakeWideTree(dir);
  std::error_code ec;
  std::filesystem::create_symlink(dir / "none.txt", dir / ("W" + kDelim + "d1" + kDelim + "f2"),
                                  ec);
  if (ec) GTEST_SKIP() << "no symbolic links here: " << ec.message();
  std::vector<std::string> archives;
  for (const int threads : {1, 4}) {
    auto owned = std::make_unique<rtl::TMemoryStream>();
    TOvraZip maker(nullptr);
    maker.WriteEmptyArchive(*owned);
    rtl::TMemoryStream* bytes = owned.get();
    TOvraZip zip(nullptr);
    zip.SetThreads(threads);
    zip.OpenArchiveStream(std::move(owned));
    EXPECT_THROW(zip.AddFolderTree(dir / "W", dir / "W", "*", true), rtl::EFOpenError);
    // d1 lists f1.txt, f10.txt ... f19.txt, then the link f2.
    EXPECT_EQ(Names(zip).back(), "d1/f19.txt");
    archives.emplace_back(static_cast<const char*>(bytes->Memory()),
                          static_cast<size_t>(bytes->Size()));
  }
  EXPECT_EQ(archives[0], archives[1]);
}

TEST(AddFileEntry, AMissingFileGivesNoEntryAndNoEvent) {
  TScratch dir;
  auto zip = Open(dir / "a.zip", true);
  TEventLog log;
  log.Attach(*zip);
  EXPECT_EQ(zip->EntryList().AddFileEntry(dir / "none.txt", "none.txt"), nullptr);
  EXPECT_TRUE(log.Lines.empty());
}

TEST(AddFileEntry, TakesTheFileDataAttributesAndTime) {
  TScratch dir;
  const std::string data = RandomBytes(100000);
  WriteBytes(dir / "f.bin", data);
  auto zip = Open(dir / "a.zip", true);
  TOvraZipEntriesEntry* entry = zip->EntryList().AddFileEntry(dir / "f.bin", "f.bin");
  ASSERT_NE(entry, nullptr);
  rtl::os::TFileSearch search(dir / "f.bin", rtl::os::faAnyFile);
  rtl::os::TSearchRec item;
  ASSERT_TRUE(search.Next(item));
  EXPECT_EQ(entry->CentralHeader.LastModFileTimeDate, item.Time);
  EXPECT_EQ(entry->CentralHeader.ExternalFileAttributes, item.Attr & 0xFFFF);
  EXPECT_EQ(EntryData(*zip, 0), data);
}

TEST(StripRootFolder, RemovesALeadingRootByTextWithoutRegardToCase) {
  const std::string d = kDelim;
  struct {
    std::string Path, Root, Want;
  } cases[] = {
      {"C:" + d + "W" + d + "s" + d + "b.txt", "C:" + d + "W", "s" + d + "b.txt"},
      {"C:" + d + "w" + d + "a.txt", "c:" + d + "W", "a.txt"},
      {"C:" + d + "Database" + d + "x.txt", "C:" + d + "Data", "base" + d + "x.txt"},
      {"other" + d + "x.txt", "C:" + d + "W", "other" + d + "x.txt"},
      {"x.txt", "", "x.txt"},
      {"R" + d, "R", ""},
  };
  TOvraZip zip(nullptr);
  for (const auto& c : cases)
    EXPECT_EQ(zip.EntryList().StripRootFolder(c.Path, c.Root), c.Want) << c.Path;
}

}  // namespace

// With UnixModes, where files carry modes, a walk stores each file's and
// folder's mode and time as Info-ZIP does; off, and on Windows, the entries
// are as they always were. Both save methods read back whole.
TEST(AddFolderTree, UnixModesStoreTheModeAndTimeWhereFilesHaveThem) {
  for (const TZipSaveMethod method : {FastSave, RebuildAll}) {
    for (const bool unixModes : {false, true}) {
      SCOPED_TRACE(std::string(method == FastSave ? "fast" : "rebuild") +
                   (unixModes ? " modes" : " plain"));
      TScratch dir;
      MakeTree(dir);
      auto zip = Open(dir / "a.zip", true);
      zip->SetSaveMethod(method);
      zip->SetUnixModes(unixModes);
      zip->AddFolderTree(dir / "W", dir / "W", "*", true);
      zip->CloseArchive();
      zip->OpenArchiveFile(dir / "a.zip");
      const bool stored = unixModes && rtl::os::HasFileModes;
      for (const TOvraZipEntriesEntry& entry : zip->EntryList()) {
        SCOPED_TRACE(entry.FileName());
        const TCentralDirectoryFile& central = entry.CentralHeader;
        std::string path = entry.FileName();
        if (path.back() == '/') path.pop_back();
        for (char& c : path) c = c == '/' ? rtl::os::PathDelim : c;
        const std::string onDisk = dir / ("W" + kDelim + path);
        rtl::os::TFileStatus status;
        ASSERT_TRUE(rtl::os::GetFileStatus(onDisk, status));
        EXPECT_EQ(central.VersionMadeBy >> 8, stored ? 3 : 0);
        EXPECT_EQ(central.ExternalFileAttributes >> 16, stored ? status.Mode & 0xFFFF : 0);
        EXPECT_EQ(central.ExternalFileAttributes & 0xFFFF, rtl::os::FileGetAttr(onDisk) & 0xFFFF);
        // The extended timestamp: id, length 5, flags 1, the seconds.
        std::string ut;
        if (stored) {
          zipbuilder::Put16(ut, 0x5455);
          zipbuilder::Put16(ut, 5);
          ut += '\x01';
          zipbuilder::Put32(ut, static_cast<uint32_t>(status.Modified.Seconds));
        }
        EXPECT_EQ(central.ExtraField, ut);
        EXPECT_EQ(entry.LocalHeader.ExtraField, ut);
      }
      const std::vector<std::string> names = Names(*zip);
      const auto b = std::find(names.begin(), names.end(), "s/b.txt") - names.begin();
      EXPECT_EQ(EntryData(*zip, static_cast<int>(b)), TextBytes(100));
    }
  }
}
