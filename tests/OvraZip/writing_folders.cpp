// Adding files and folder trees from disk: names relative to the root,
// folder entries, the mask, and one change notification per walk.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "tests/OvraZip/writing/Support.h"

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
    EXPECT_FALSE(zip->TEST_InBatch());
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
  EXPECT_EQ(zip->EntryList->GetEntry(h)->CentralHeader.ExternalFileAttributes & rtl::os::faReadOnly,
            rtl::os::faReadOnly);
  const int s = static_cast<int>(std::find(names.begin(), names.end(), "s/") - names.begin());
  EXPECT_TRUE(zip->EntryList->GetEntry(s)->FolderEntry);
}

TEST(AddFolderTree, AFolderBelowTheRootGetsItsOwnEntryFromItsDotItem) {
  TScratch dir;
  MakeTree(dir);
  auto zip = Open(dir / "a.zip", true);
  zip->AddFolderTree(dir / ("W" + kDelim + "s"), dir / "W", "*", true);
  EXPECT_EQ(Names(*zip), (std::vector<std::string>{"s/", "s/b.txt"}));
  EXPECT_TRUE(zip->EntryList->GetEntry(0)->FolderEntry);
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
  EXPECT_EQ(zip->EntryList->Count(), 0);
  EXPECT_EQ(log.Lines, (std::vector<std::string>{"change 2"}));
}

TEST(AddFolderTree, AnErrorEndsTheWalkAfterClearingInBatchAndReporting) {
  TScratch dir;
  MakeTree(dir);
  auto zip = Open(dir / "a.zip", true);
  TEventLog log;
  log.Attach(*zip);
  EXPECT_THROW(zip->AddFolderTree(dir / "W", dir / "W", "[", true), rtl::Exception);
  EXPECT_FALSE(zip->TEST_InBatch());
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
  run->EntryList->AddAsOneChange([&] {
    for (const auto& [name, data] : adds) {
      AddBytes(*run, name, data);
      EXPECT_EQ(run->EntryList->IndexOfName(name), run->EntryList->Count() - 1) << name;
    }
    EXPECT_EQ(run->EntryList->IndexOfName("first.txt"), 0);
    EXPECT_EQ(run->EntryList->IndexOfName("missing.txt"), -1);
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
  EXPECT_THROW(zip.EntryList->AddAsOneChange([&] {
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

TEST(AddFileEntry, AMissingFileGivesNoEntryAndNoEvent) {
  TScratch dir;
  auto zip = Open(dir / "a.zip", true);
  TEventLog log;
  log.Attach(*zip);
  EXPECT_EQ(zip->EntryList->AddFileEntry(dir / "none.txt", "none.txt"), nullptr);
  EXPECT_TRUE(log.Lines.empty());
}

TEST(AddFileEntry, TakesTheFileDataAttributesAndTime) {
  TScratch dir;
  const std::string data = RandomBytes(100000);
  WriteBytes(dir / "f.bin", data);
  auto zip = Open(dir / "a.zip", true);
  TOvraZipEntriesEntry* entry = zip->EntryList->AddFileEntry(dir / "f.bin", "f.bin");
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
    EXPECT_EQ(zip.EntryList->StripRootFolder(c.Path, c.Root), c.Want) << c.Path;
}

}  // namespace
