// Adding streams and removing entries: the bytes written, the records kept,
// the events raised, the comment carried along.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "codec/ZlibStreams.h"
#include "tests/OvraZip/writing/Support.h"
#include "tests/support/ZipTestAccess.h"

namespace {

using namespace writing;

// One way of saving that a test is run under. Looping over kSaves holds the in-place path and both
// rebuild paths to the same expectations; a new way of saving goes in the table, not in the tests.
struct TSave {
  const char* Name;
  TZipSaveMethod Method;
  // Varied for RebuildAll alone; the FastSave row leaves it off.
  bool TempFiles;
};
const TSave kSaves[] = {
    {"FastSave", FastSave, false},
    {"RebuildAll in memory", RebuildAll, false},
    {"RebuildAll with temporary files", RebuildAll, true},
};

// Settings belong to the component, not to the file. Call this after opening and before the change
// under test, and again on each new component that Open returns.
void Use(TOvraZip& zip, const TSave& save) {
  zip.SetSaveMethod(save.Method);
  zip.SetUseTempFiles(save.TempFiles);
}

// An end record without a comment is 22 bytes: the 4-byte signature, then 18 bytes for disk
// numbers, counts, directory size, directory offset and comment length. In an empty archive all 18
// are zero.
TEST(WriteEmptyArchive, WritesABareEndRecordThatOpensWithoutEntries) {
  TScratch dir;
  MakeEmptyArchive(dir / "e.zip");
  EXPECT_EQ(ReadBytes(dir / "e.zip"), std::string("PK\x05\x06", 4) + std::string(18, '\0'));
  auto zip = Open(dir / "e.zip");
  EXPECT_TRUE(zip->IsZipFile());
  EXPECT_EQ(zip->EntryList().Count(), 0);
}

TEST(FastSaveAdd, OneAddToTheEmptyArchiveLaysOutBothRecordsAndTheEndRecord) {
  TScratch dir;
  auto zip = Open(dir / "a.zip", true);
  zip->SetStoreFolders(false);
  const std::string data = TextBytes(500);
  AddBytes(*zip, "notes.txt", data);
  zip->CloseArchive();

  const std::string b = ReadBytes(dir / "a.zip");
  const uint32_t L = 9;
  // The packed size depends on the deflater, so it is read from the local header instead of being
  // fixed here. The exact size check that follows proves it plausible before it is used to cut out
  // the data: 22 for the end record, 30 + 9 for the local header and name, 46 + 9 for the central
  // ones.
  const uint32_t packed = Get32(b, 18);
  ASSERT_EQ(b.size(), 22 + 30 + L + packed + 46 + L);
  EXPECT_EQ(RawInflate(b.substr(30 + L, packed)), data);
  // Local header at 0.
  EXPECT_EQ(Get32(b, 0), 0x04034B50u);
  // The fields in order: version needed (20, that is 2.0, for deflate), flags, method 8 for
  // deflate, time and date, CRC-32, the packed size read above at 18, the plain size, the name
  // length and the extra length. Flags of zero also mean that no data descriptor follows the data.
  EXPECT_EQ(Get16(b, 4), 20u);
  EXPECT_EQ(Get16(b, 6), 0u);
  EXPECT_EQ(Get16(b, 8), 8u);
  EXPECT_EQ(Get32(b, 10), DateTimeToDosDateTime(SomeDate()));
  EXPECT_EQ(Get32(b, 14), TOvraZipEntries::StringCrc32(data));
  EXPECT_EQ(Get32(b, 22), data.size());
  EXPECT_EQ(Get16(b, 26), L);
  EXPECT_EQ(Get16(b, 28), 0u);
  EXPECT_EQ(b.substr(30, L), "notes.txt");
  // Central header right behind the data.
  const size_t c = 30 + L + packed;
  EXPECT_EQ(Get32(b, c), 0x02014B50u);
  // A central header has a "version made by" before the version needed, so the fields it shares
  // with the local header lie two bytes further on. The attributes are at 38 and the local
  // header's offset at 42, which is 0 for the first record.
  EXPECT_EQ(Get16(b, c + 4), 20u);
  EXPECT_EQ(Get16(b, c + 6), 20u);
  EXPECT_EQ(Get16(b, c + 8), 0u);
  EXPECT_EQ(Get32(b, c + 20), packed);
  EXPECT_EQ(Get32(b, c + 38), 0x20u);
  EXPECT_EQ(Get32(b, c + 42), 0u);
  // End record.
  const size_t e = c + 46 + L;
  EXPECT_EQ(Get32(b, e), 0x06054B50u);
  // Both counts, this disk's and the total, are 1. The directory is a single header of 46 + 9 = 55
  // bytes starting at c, so its offset plus its size is e, where this record begins.
  EXPECT_EQ(Get16(b, e + 8), 1u);
  EXPECT_EQ(Get16(b, e + 10), 1u);
  EXPECT_EQ(Get32(b, e + 12), 46 + L);
  EXPECT_EQ(Get32(b, e + 16), c);
  EXPECT_EQ(Get16(b, e + 20), 0u);
}

// With nothing to compress, the entry is stored with method 0 instead of as an empty deflate
// stream. The CRC-32 of no bytes is 0, and Level is ctUnknown because no deflate level applies.
TEST(AddStream, EmptySourceGivesAStoredEntryAndNoCompression) {
  for (const TSave& save : kSaves) {
    SCOPED_TRACE(save.Name);
    TScratch dir;
    auto zip = Open(dir / "a.zip", true);
    Use(*zip, save);
    TEventLog log;
    log.Attach(*zip, true);
    TOvraZipEntriesEntry* entry = AddBytes(*zip, "empty.txt", "");
    const TCentralDirectoryFile& c = entry->CentralHeader;
    EXPECT_EQ(c.CompressionMethod, 0);
    EXPECT_EQ(c.Crc32, 0u);
    EXPECT_EQ(c.CompressedSize, 0u);
    EXPECT_EQ(c.UncompressedSize, 0u);
    EXPECT_EQ(entry->Level, ctUnknown);
    // Earlier log lines differ between the ways of saving, so the last two alone are compared. The
    // log must hold at least two lines for this range to be valid.
    std::vector<std::string> tail(log.Lines.end() - 2, log.Lines.end());
    EXPECT_EQ(tail, (std::vector<std::string>{"change 2", "add empty.txt"}));
    for (const std::string& line : log.Lines) EXPECT_NE(line, "compress");
  }
}

TEST(AddStream, SourcePositionedPartWayGivesOnlyTheRest) {
  TScratch dir;
  auto zip = Open(dir / "a.zip", true);
  const std::string data = TextBytes(50);
  rtl::TMemoryStream source;
  source.WriteString(data);
  // TextBytes gives roughly 27 bytes for each unit asked for, so 50 units are well over the 100
  // bytes skipped here. The add must start where the stream stands, without rewinding it, and
  // leave it at its end.
  source.SetPosition(100);
  TOvraZipEntriesEntry* entry =
      zip->EntryList().AddStreamEntry("part.txt", 0x20, SomeDate(), source);
  EXPECT_EQ(entry->CentralHeader.UncompressedSize, data.size() - 100);
  EXPECT_EQ(source.Position(), static_cast<int64_t>(data.size()));
  EXPECT_EQ(EntryData(*zip, 0), data.substr(100));
}

// The type changes the packed size but nothing the header says of it: the flag bits stay 0, and
// Level reads ctNormal whichever type was set. The data joins compressible text to noise, so both
// kinds pass through one stream.
TEST(AddStream, EveryCompressionTypeWritesFlagZeroAndDataThatInflates) {
  const TZipCompressionType types[] = {ctNormal, ctMaximum, ctFast, ctSuperFast, ctNone};
  const std::string data = TextBytes(2000) + RandomBytes(3000);
  for (const TSave& save : kSaves) {
    for (TZipCompressionType type : types) {
      SCOPED_TRACE(std::string(save.Name) + ", type " + std::to_string(type));
      TScratch dir;
      auto zip = Open(dir / "a.zip", true);
      Use(*zip, save);
      zip->SetCompressionType(type);
      TOvraZipEntriesEntry* entry = AddBytes(*zip, "d.bin", data);
      EXPECT_EQ(entry->CentralHeader.GeneralPurposeBitFlag, 0);
      EXPECT_EQ(entry->CentralHeader.CompressionMethod, 8);
      EXPECT_EQ(entry->Level, ctNormal);
      // Even ctNone writes method 8, a deflate stream made of stored blocks. Their block headers
      // come on top of the data, so the result is larger than the source.
      if (type == ctNone) {
        EXPECT_GT(entry->CentralHeader.CompressedSize, data.size());
      } else {
        EXPECT_LT(entry->CentralHeader.CompressedSize, data.size());
      }
      // Read while the archive is still open: the add has to have reached the file when it
      // returns. The data begins at 30 + 5, behind the fixed header and the five letters of d.bin.
      const std::string b = ReadBytes(dir / "a.zip");
      EXPECT_EQ(Get16(b, 6), 0u);
      EXPECT_EQ(RawInflate(b.substr(30 + 5, entry->CentralHeader.CompressedSize)), data);
    }
  }
}

TEST(AddStream, CompressProgressComesPerFullOutputBufferOnly) {
  TScratch dir;
  auto zip = Open(dir / "a.zip", true);
  // Without compression the output is about as long as the input, which makes the number of filled
  // 64 KiB buffers predictable.
  zip->SetCompressionType(ctNone);
  std::vector<std::pair<int32_t, int32_t>> seen;
  zip->SetOnCompressFile([&](TOvraZip&, int32_t c, int32_t t) { seen.emplace_back(c, t); });
  const std::string big = RandomBytes(1000000);
  AddBytes(*zip, "big.bin", big);
  ASSERT_GE(seen.size(), 10u);
  // 1000000 / 65536 is 15 in whole numbers, so at most 16 reports may come. Reporting per read or
  // per block of another size would break one of the two bounds.
  EXPECT_LE(seen.size(), 1000000u / 65536u + 1);
  int32_t last = 0;
  for (auto [current, total] : seen) {
    EXPECT_EQ(total, 1000000);
    EXPECT_GE(current, last);
    last = current;
  }
  // 20,000 bytes never fill a 64 KiB output buffer, so a small file is added without a single
  // report.
  seen.clear();
  AddBytes(*zip, "small.bin", RandomBytes(20000));
  EXPECT_TRUE(seen.empty());
}

TEST(AddStream, ReplacementKeepsOneEntryOfTheNameAndReportsOneAdd) {
  // The same name in local form; letter case counts where file names do.
  const bool windows = rtl::os::PathDelim == '\\';
  // On Windows the replacement also differs in case, and the entry takes the new spelling;
  // elsewhere a change of case would name another file, so just the delimiter differs.
  const std::string replacing = windows ? "docs\\Readme.TXT" : "docs\\readme.txt";
  const std::string stored = windows ? "docs/Readme.TXT" : "docs/readme.txt";
  for (const TSave& save : kSaves) {
    SCOPED_TRACE(save.Name);
    TScratch dir;
    auto zip = Open(dir / "a.zip", true);
    Use(*zip, save);
    AddBytes(*zip, "docs/readme.txt", "old text");
    AddBytes(*zip, "other.txt", "other");
    ASSERT_EQ(Names(*zip), (std::vector<std::string>{"docs/", "docs/readme.txt", "other.txt"}));
    TEventLog log;
    log.Attach(*zip);
    AddBytes(*zip, replacing, "new text");
    // The replaced entry leaves its place and the new one goes last, so other.txt moves up to
    // index 1. The docs/ entry exists already and is not added again.
    EXPECT_EQ(Names(*zip), (std::vector<std::string>{"docs/", "other.txt", stored}));
    int changes = 0;
    for (const std::string& line : log.Lines) {
      // A removal reports change 3 and an add change 2. Replacing must look like one add from
      // outside, so the removal inside it may not show.
      EXPECT_NE(line, "change 3");
      if (line.rfind("change", 0) == 0) ++changes;
    }
    EXPECT_EQ(changes, 1);
    // The event carries the name as the caller gave it, with its backslash, not the name stored.
    EXPECT_EQ(log.Lines.back(), "add " + replacing);

    zip->CloseArchive();
    zip->OpenArchiveFile(dir / "a.zip");
    EXPECT_EQ(Names(*zip), (std::vector<std::string>{"docs/", "other.txt", stored}));
    EXPECT_EQ(EntryData(*zip, 2), "new text");
    EXPECT_EQ(EntryData(*zip, 1), "other");
  }
}

// An add replaces the entry stored under the name it stores, not one whose
// raw name only reads as that name.
TEST(AddStream, ReplacesTheEntryOfTheNameItStores) {
  // The given name is first turned into its stored form, and that form is compared with the raw
  // names. In the last case a:/b:/c loses both prefixes and is stored as c, so the old c goes,
  // while b:/c stays although its name without the prefix would read the same.
  struct {
    const char* Why;
    std::vector<std::string> Before;  // raw names as stored
    std::string Added;
    std::vector<std::string> After;  // the added entry last
  } cases[] = {
      {"a backslash is another stored name", {"X\\.xml"}, "X\\.xml", {"X\\.xml", "X/.xml"}},
      {"the stored name's entry goes", {"X\\.xml", "X/.xml"}, "X\\.xml", {"X\\.xml", "X/.xml"}},
      {"two prefixes go", {"b:/c", "c"}, "a:/b:/c", {"b:/c", "c"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Why);
    zipbuilder::TBuilder b;
    // Each old entry holds its own name in its data, so the check below can tell which entry
    // survived, not just that one of that name did.
    for (const std::string& name : c.Before) b.Add(zipbuilder::Stored(name, "old " + name));
    for (const TSave& save : kSaves) {
      SCOPED_TRACE(save.Name);
      TScratch dir;
      WriteBytes(dir / "a.zip", b.Build().Bytes);
      auto zip = Open(dir / "a.zip");
      Use(*zip, save);
      // Otherwise a folder entry X/ would join the list and the expected names would not match.
      zip->SetStoreFolders(false);
      zip->SetStoreRelativePath(true);
      AddBytes(*zip, c.Added, "new");
      zip->CloseArchive();
      zip->OpenArchiveFile(dir / "a.zip");
      ASSERT_EQ(Names(*zip), c.After);
      // The last name is the added entry and is checked on its own below. Writing i + 1 < size
      // keeps the unsigned bound from wrapping if a list were empty.
      for (size_t i = 0; i + 1 < c.After.size(); ++i)
        EXPECT_EQ(EntryData(*zip, static_cast<int>(i)), "old " + c.After[i]);
      EXPECT_EQ(EntryData(*zip, static_cast<int>(c.After.size() - 1)), "new");
    }
  }
}

// The drive is dropped and each level left gets an entry of its own, outermost first. The second
// file lies in the same folder, finds both levels present and adds just itself.
TEST(AddStream, FolderEntriesPrecedeTheFileForEachMissingLevel) {
  for (const TSave& save : kSaves) {
    SCOPED_TRACE(save.Name);
    TScratch dir;
    auto zip = Open(dir / "a.zip", true);
    Use(*zip, save);
    TEventLog log;
    log.Attach(*zip);
    AddBytes(*zip, "C:\\Work\\a\\b.txt", "b");
    AddBytes(*zip, "C:\\Work\\a\\c.txt", "c");
    EXPECT_EQ(Names(*zip),
              (std::vector<std::string>{"Work/", "Work/a/", "Work/a/b.txt", "Work/a/c.txt"}));
    // A folder entry has the DOS directory attribute 0x10 and no data to pack, hence method 0.
    for (int i : {0, 1}) {
      const TOvraZipEntriesEntry& folder = *zip->EntryList().GetEntry(i);
      EXPECT_EQ(folder.CentralHeader.ExternalFileAttributes, 0x10u);
      EXPECT_TRUE(folder.FolderEntry);
      EXPECT_EQ(folder.CentralHeader.CompressionMethod, 0);
    }
    std::vector<std::string> adds;
    // The folder entries are made without an add event of their own: two calls give two events,
    // though four entries are added.
    for (const std::string& line : log.Lines)
      if (line.rfind("add ", 0) == 0) adds.push_back(line);
    EXPECT_EQ(adds, (std::vector<std::string>{"add C:\\Work\\a\\b.txt", "add C:\\Work\\a\\c.txt"}));
  }
}

TEST(AddStream, StoredNamesFollowStoreRelativePathAndNeverBeginWithASlash) {
  // The delimiter that is not the platform's own. It does not count as a path delimiter when the
  // folder part is cut off, so a name using it keeps its folders, written with slashes and without
  // folder entries.
  const std::string other = rtl::os::PathDelim == '/' ? "\\" : "/";
  // With relative paths on, folder entries are expected too. A network path loses server and share
  // together, as they are its root: //server/share/dir/f.txt leaves dir/ and dir/f.txt.
  struct {
    std::string Given;
    bool Relative;
    std::vector<std::string> Stored;
  } cases[] = {
      // Without relative paths only what follows the last path delimiter stays.
      {"a" + kDelim + "b" + kDelim + "c.txt", false, {"c.txt"}},
      {"a" + other + "b" + other + "c.txt", false, {"a/b/c.txt"}},
      {"x:y.txt", false, {"y.txt"}},
      // An absolute path loses its root as it would its drive.
      {"/abs/x.txt", true, {"abs/", "abs/x.txt"}},
      {"//server/share/dir/f.txt", true, {"dir/", "dir/f.txt"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Given);
    TScratch dir;
    auto zip = Open(dir / "a.zip", true);
    zip->SetStoreRelativePath(c.Relative);
    AddBytes(*zip, c.Given, "data");
    EXPECT_EQ(Names(*zip), c.Stored);
  }
}

// The name length field has 16 bits, so 65,535 bytes is the most it can hold. The 70,000 here must
// be refused before the list or the file is touched; cut to 16 bits, the length would be written
// as 4,464.
TEST(AddStream, ANameTooLongForItsLengthFieldRaisesBeforeAnythingChanges) {
  for (const TSave& save : kSaves) {
    SCOPED_TRACE(save.Name);
    TScratch dir;
    auto zip = Open(dir / "a.zip", true);
    Use(*zip, save);
    AddBytes(*zip, "a.txt", "a");
    const std::string before = ReadBytes(dir / "a.zip");
    zip->SetStoreFolders(false);
    EXPECT_THROW(AddBytes(*zip, std::string(70000, 'n'), "data"), rtl::Exception);
    EXPECT_EQ(zip->EntryList().Count(), 1);
    zip->CloseArchive();
    EXPECT_EQ(ReadBytes(dir / "a.zip"), before);
  }
}

TEST(FastSaveAdd, ADirectoryOffsetBeyondTheArchiveIsRefusedBeforeAnythingChanges) {
  // The file is the 22-byte end record alone, so 23 is the smallest of these offsets and just past
  // its end. The others are near the signed and unsigned 32-bit limits, where adding to them could
  // wrap; none is the ZIP64 marker 0xFFFFFFFF.
  for (uint32_t offset : {23u, 0x7FFFFF00u, 0xFFFFFF00u}) {
    SCOPED_TRACE(offset);
    std::string end;
    zipbuilder::Put32(end, 0x06054B50);
    for (int i = 0; i < 4; ++i) zipbuilder::Put16(end, 0);
    zipbuilder::Put32(end, 0);
    zipbuilder::Put32(end, offset);
    zipbuilder::Put16(end, 0);
    TScratch dir;
    WriteBytes(dir / "a.zip", end);
    auto zip = Open(dir / "a.zip");
    // The archive still opens, since it claims no entries. It is the add that needs the offset, to
    // know where to write, and so has to refuse it.
    ASSERT_TRUE(zip->IsZipFile());
    zip->SetStoreFolders(false);
    EXPECT_THROW(AddBytes(*zip, "a.txt", "a"), rtl::Exception);
    EXPECT_EQ(zip->EntryList().Count(), 0);
    zip->CloseArchive();
    EXPECT_EQ(ReadBytes(dir / "a.zip"), end);
  }
}

// 100,000 entries without ZIP64 records: the end record counts 34,464, the
// directory's size all of them. They are read as its size says, and an add
// keeps every one.
TEST(AddStream, PastTheCountOfAnEndRecordWithoutZip64EveryEntryIsReadAndKept) {
  zipbuilder::TBuilder b;
  // Empty data keeps the archive small, and the number as name lets a check by index show that the
  // order held.
  for (int i = 0; i < 100000; ++i) b.Add(zipbuilder::Stored(std::to_string(i), ""));
  const std::string bytes = b.Build().Bytes;
  for (const TSave& save : kSaves) {
    SCOPED_TRACE(save.Name);
    TScratch dir;
    WriteBytes(dir / "many.zip", bytes);
    auto zip = Open(dir / "many.zip");
    ASSERT_EQ(zip->EntryList().Count(), 100000);
    const TOvraZip::TDirectoryFacts facts = zip->DirectoryFacts();
    // 100,000 - 65,536 = 34,464 is what is left of the count in 16 bits. Trusting it would lose
    // 65,536 entries at the next rewrite of the directory, so the loader has to go by the
    // directory's size.
    EXPECT_EQ(facts.EndRecordEntries, 100000u % 65536u);
    EXPECT_TRUE(facts.DirectoryReadWhole);
    EXPECT_TRUE(facts.CountFromDirectorySize);
    Use(*zip, save);
    zip->SetStoreFolders(false);
    AddBytes(*zip, "one-more.txt", "x");
    zip->CloseArchive();
    zip = Open(dir / "many.zip");
    ASSERT_EQ(zip->EntryList().Count(), 100001);
    // The last of the old entries keeps its index, and the added one stands behind it at 100,000.
    EXPECT_EQ(zip->EntryList().GetEntry(99999)->CentralHeader.FileName, "99999");
    EXPECT_FALSE(zip->DirectoryFacts().CountFromDirectorySize);  // ZIP64 records now
  }
}

// The end record counts 16 bits: the 65,536th entry brings the ZIP64 end
// record and its locator, the removal of one takes them away again.
TEST(AddStream, TheEntryPast65535BringsZip64EndRecordsAndTheyGoWithIt) {
  zipbuilder::TBuilder b;
  // 65,535 is the largest count the 16-bit field can hold and also the value that marks a ZIP64
  // count. Without ZIP64 records it has to be read as a plain number, as the first count check
  // demands.
  for (int i = 0; i < 0xFFFF; ++i) b.Add(zipbuilder::Stored(std::to_string(i), ""));
  const std::string full = b.Build().Bytes;
  const std::string zip64End("PK\x06\x06", 4), locator("PK\x06\x07", 4);
  for (const TSave& save : kSaves) {
    SCOPED_TRACE(save.Name);
    TScratch dir;
    WriteBytes(dir / "full.zip", full);
    auto zip = Open(dir / "full.zip");
    ASSERT_EQ(zip->EntryList().Count(), 0xFFFF);
    Use(*zip, save);
    zip->SetStoreFolders(false);
    AddBytes(*zip, "one-more.txt", "x");
    zip->CloseArchive();
    std::string bytes = ReadBytes(dir / "full.zip");
    // ZIP64 end record (56 bytes), locator (20), end record (22).
    ASSERT_GT(bytes.size(), 98u);
    // Counted from the end: the end record takes the last 22 bytes, the locator starts 20 before
    // it at 42, and the ZIP64 end record 56 before that at 98. At 14 from the end is the count of
    // entries on this disk, now holding the marker.
    EXPECT_EQ(bytes.substr(bytes.size() - 98, 4), zip64End);
    EXPECT_EQ(bytes.substr(bytes.size() - 42, 4), locator);
    EXPECT_EQ(bytes.substr(bytes.size() - 14, 2), std::string("\xFF\xFF", 2));

    zip = Open(dir / "full.zip");
    ASSERT_EQ(zip->EntryList().Count(), 0x10000);
    EXPECT_EQ(EntryData(*zip, zip->EntryList().IndexOfName("one-more.txt")), "x");
    // Open returned a new component, which does not have the settings made on the one before.
    Use(*zip, save);
    zip->EntryList().RemoveEntry(zip->EntryList().IndexOfName("one-more.txt"));
    zip->CloseArchive();
    bytes = ReadBytes(dir / "full.zip");
    // Back at 65,535 entries the count fits again, so the ZIP64 records must go instead of being
    // kept with outdated values.
    EXPECT_EQ(bytes.find(locator), std::string::npos);
    zip = Open(dir / "full.zip");
    EXPECT_EQ(zip->EntryList().Count(), 0xFFFF);
  }
}

TEST(FastSaveAdd, BytesBehindTheOldEndRecordAreCut) {
  for (const std::string comment : {"", "note"}) {
    SCOPED_TRACE("comment '" + comment + "'");
    TScratch dir;
    // The new entry adds 35 bytes of local header and name, 51 of central header and name, and a
    // few of data. That is less than the 200 bytes behind the end record, so unless the file is
    // cut, some of them remain at its end.
    WriteBytes(dir / "a.zip",
               zipbuilder::Build({zipbuilder::Stored("a.txt", "aaa")}, comment).Bytes +
                   std::string(200, 'j'));
    auto zip = Open(dir / "a.zip");
    ASSERT_EQ(zip->EntryList().Count(), 1);
    zip->SetStoreFolders(false);
    AddBytes(*zip, "b.txt", "bbb");
    zip->CloseArchive();
    const std::string b = ReadBytes(dir / "a.zip");
    const size_t endAt = b.size() - 22 - comment.size();
    ASSERT_EQ(Get32(b, endAt), 0x06054B50u) << "the archive ends with its end record";
    // Directory offset plus directory size has to be the place of the end record, so nothing is
    // left between the two.
    EXPECT_EQ(Get32(b, endAt + 12) + Get32(b, endAt + 16), endAt);
    EXPECT_EQ(b.substr(endAt + 22), comment);
  }
}

TEST(AddStream, TheCompressionTypeDecidesTheLevel) {
  // The words repeat after 613 steps and the line ends after 11, so the two together repeat after
  // 6,743, past the 4,000 made here. That leaves matches to find, but enough variety for the
  // levels to give different sizes.
  std::string text;
  for (unsigned i = 0; i < 4000; ++i)
    text += "word" + std::to_string(i * 7919 % 613) + (i % 11 ? " " : "\r\n");
  auto packedSize = [&](TZipCompressionType type) {
    // Each type packs into a fresh archive, and the type is set before the add. The size is
    // returned by value, as the entry goes away with its component.
    TScratch dir;
    auto zip = Open(dir / "a.zip", true);
    zip->SetCompressionType(type);
    return AddBytes(*zip, "t.txt", text)->CentralHeader.CompressedSize;
  };
  const uint32_t maximum = packedSize(ctMaximum), normal = packedSize(ctNormal),
                 fast = packedSize(ctFast), none = packedSize(ctNone);
  // Maximum may tie with normal, but fast has to come out larger than normal. The super fast type
  // shares the level of fast, and no compression exceeds the text by the headers of its stored
  // blocks.
  EXPECT_LE(maximum, normal);
  EXPECT_LT(normal, fast);
  EXPECT_EQ(packedSize(ctSuperFast), fast);
  EXPECT_GT(none, text.size());
}

TEST(AddStream, DateBefore1980IsStoredAsZero) {
  TScratch dir;
  auto zip = Open(dir / "a.zip", true);
  rtl::TMemoryStream source;
  source.WriteString("old");
  source.SetPosition(0);
  TOvraZipEntriesEntry* entry =
      zip->EntryList().AddStreamEntry("old.txt", 0x20, rtl::EncodeDate(1979, 6, 1), source);
  // DOS dates start in 1980, so 1979 cannot be expressed. Zero goes into both headers instead of a
  // wrapped year.
  EXPECT_EQ(entry->CentralHeader.LastModFileTimeDate, 0u);
  EXPECT_EQ(entry->LocalHeader.LastModFileTimeDate, 0u);
}

TEST(AddStream, InBatchHoldsBackTheChangeButNotAddItem) {
  TScratch dir;
  auto zip = Open(dir / "a.zip", true);
  TEventLog log;
  log.Attach(*zip);
  TZipTestAccess::SetInBatch(*zip, true);
  AddBytes(*zip, "a.txt", "a");
  zip->EntryList().RemoveEntry(0);
  // The removal empties the archive and still reports its rebuild. Neither change 2 for the add
  // nor change 3 for the removal may appear while the batch lasts.
  EXPECT_EQ(log.Lines, (std::vector<std::string>{"add a.txt", "rebuild 100/100"}));
}

TEST(Rebuild, PackedDataShorterThanTheCentralSizeIsRefusedAndTheArchiveKept) {
  // The central header claims 3 GiB of packed data; the local one the truth.
  zipbuilder::TEntry big = zipbuilder::Stored("big.bin", RandomBytes(300));
  // 0xC0000000 is 3 GiB and too large for a signed 32-bit integer, so code that narrowed the size
  // would see a negative number. The header still loads; the lie comes to light when the data is
  // to be copied.
  big.CompressedSize = 0xC0000000u;
  big.LocalCompressedSize = 300;
  const zipbuilder::TArchive a = zipbuilder::Build(
      {zipbuilder::Stored("a.txt", "aaaa"), big, zipbuilder::Stored("c.txt", "c")});
  for (bool removal : {false, true}) {
    for (bool tempFiles : {false, true}) {
      SCOPED_TRACE(std::string(removal ? "removal" : "add") +
                   (tempFiles ? ", temporary files" : ""));
      TScratch dir;
      WriteBytes(dir / "a.zip", a.Bytes);
      auto zip = Open(dir / "a.zip");
      ASSERT_TRUE(zip->IsZipFile());
      zip->SetStoreFolders(false);
      zip->SetSaveMethod(RebuildAll);
      zip->SetUseTempFiles(tempFiles);
      try {
        // Both ways have to copy big.bin, since the removal takes a.txt at index 0. A try block is
        // used because the message must name the entry at fault, which EXPECT_THROW does not
        // check.
        if (removal)
          zip->EntryList().RemoveEntry(0);
        else
          AddBytes(*zip, "n.txt", "new");
        ADD_FAILURE() << "the rebuild went ahead";
      } catch (const rtl::Exception& e) {
        EXPECT_EQ(std::string(e.what()), "Cannot process this file: big.bin ");
      }
      zip->CloseArchive();
      // The failure comes part way through a rebuild, so this shows that the new archive does not
      // take the old one's place before it is complete.
      EXPECT_EQ(ReadBytes(dir / "a.zip"), a.Bytes);
    }
  }
}

TEST(RebuildAdd, ReportsSizingCopiesDirectoryAndEndInOrder) {
  for (bool tempFiles : {false, true}) {
    SCOPED_TRACE(tempFiles ? "temporary files" : "memory");
    TScratch dir;
    auto zip = Open(dir / "a.zip", true);
    zip->SetStoreFolders(false);
    // These two adds run before the log is attached, so the log covers the third alone.
    AddBytes(*zip, "one.txt", "1");
    AddBytes(*zip, "two.txt", "2");
    zip->SetSaveMethod(RebuildAll);
    zip->SetUseTempFiles(tempFiles);
    TEventLog log;
    log.Attach(*zip);
    AddBytes(*zip, "three.txt", "3");
    std::vector<std::string> want;
    // Sizing is reported when the new archive is built in memory; with temporary files that phase
    // is absent. Each phase counts from 0 to one less than its records: two copies give 0/1 and
    // 1/1, three directory entries 0/2 to 2/2, and 100/100 marks the end.
    if (!tempFiles) want = {"remove 0/1", "remove 1/1"};
    for (const char* line : {"rebuild 0/1", "rebuild 1/1", "rebuild 0/2", "rebuild 1/2",
                             "rebuild 2/2", "rebuild 100/100", "change 2", "add three.txt"})
      want.push_back(line);
    EXPECT_EQ(log.Lines, want);
  }
}

TEST(RemoveEntry, RebuildReportsSizingThenCopiesThenEnd) {
  // Of three entries two remain, so sizing, copying and the directory each report 0/1 and 1/1. Of
  // one entry none remains, so these phases have nothing to report and the end alone is left.
  struct {
    bool TempFiles;
    int Entries;
    std::vector<std::string> Want;
  } cases[] = {
      {false,
       3,
       {"remove 0/1", "remove 1/1", "rebuild 0/1", "rebuild 1/1", "rebuild 0/1", "rebuild 1/1",
        "rebuild 100/100", "change 3"}},
      {true,
       3,
       {"rebuild 0/1", "rebuild 1/1", "rebuild 0/1", "rebuild 1/1", "rebuild 100/100", "change 3"}},
      {false, 1, {"rebuild 100/100", "change 3"}},
      {true, 1, {"rebuild 100/100", "change 3"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.Entries) +
                 (c.TempFiles ? " with temporary files" : " in memory"));
    TScratch dir;
    auto zip = Open(dir / "a.zip", true);
    zip->SetStoreFolders(false);
    for (int i = 0; i < c.Entries; ++i)
      AddBytes(*zip, std::string(1, 'e').append(std::to_string(i)), "data");
    zip->SetSaveMethod(RebuildAll);
    zip->SetUseTempFiles(c.TempFiles);
    TEventLog log;
    log.Attach(*zip);
    zip->EntryList().RemoveEntry(0);
    EXPECT_EQ(log.Lines, c.Want);
  }
}

TEST(RemoveEntry, TheOnlyEntryGoesByRebuildingEvenUnderFastSave) {
  TScratch dir;
  auto zip = Open(dir / "a.zip", true);
  zip->SetStoreFolders(false);
  AddBytes(*zip, "only.txt", TextBytes(100));
  rtl::TStringList comment;
  comment.Add("kept");
  zip->Comment();
  zip->SetComment(comment);
  TEventLog log;
  log.Attach(*zip);
  zip->EntryList().RemoveEntry(0);
  // The rebuild line is the proof: no save method was set here, yet the removal reports a rebuild.
  EXPECT_EQ(log.Lines, (std::vector<std::string>{"rebuild 100/100", "change 3"}));
  zip->CloseArchive();
  const std::string b = ReadBytes(dir / "a.zip");
  // The comment outlives the last entry. The list gives "kept" a CR LF, which makes 6 bytes, and
  // that is the length in the last two bytes of the record.
  EXPECT_EQ(b, std::string("PK\x05\x06", 4) + std::string(16, '\0') + std::string("\x06\0", 2) +
                   "kept\r\n");
}

TEST(RemoveEntry, KeepsTheOrderAndTheDataOfTheOthers) {
  const std::vector<std::string> names = {"a.txt", "b.bin", "c.txt", "d.bin"};
  for (const TSave& save : kSaves) {
    // The first, an inner and the last entry: removing them moves all the others, one of them, or
    // none.
    for (int removed : {0, 2, 3}) {
      SCOPED_TRACE(std::string(save.Name) + ", removing " + names[static_cast<size_t>(removed)]);
      TScratch dir;
      auto zip = Open(dir / "a.zip", true);
      zip->SetStoreFolders(false);
      std::vector<std::string> data;
      for (size_t i = 0; i < names.size(); ++i) {
        // Size and content differ from entry to entry, so data read from a wrong offset cannot
        // pass for the right data.
        data.push_back(i % 2 ? RandomBytes(70000 + i, static_cast<unsigned>(i))
                             : TextBytes(300 + i));
        AddBytes(*zip, names[i], data[i]);
      }
      // Taken before the removal, to compare with the offsets after it.
      std::vector<uint32_t> offsets;
      for (int i = 0; i < zip->EntryList().Count(); ++i)
        offsets.push_back(zip->EntryList().GetEntry(i)->CentralHeader.RelativeOffsetOfLocalHeader);
      Use(*zip, save);
      zip->EntryList().RemoveEntry(removed);
      if (save.Method == FastSave && removed == 3) {
        // The record that came last: the others stay where they were.
        for (int i = 0; i < 3; ++i)
          EXPECT_EQ(zip->EntryList().GetEntry(i)->CentralHeader.RelativeOffsetOfLocalHeader,
                    offsets[static_cast<size_t>(i)]);
      }
      std::vector<std::string> wantNames = names;
      wantNames.erase(wantNames.begin() + removed);
      data.erase(data.begin() + removed);
      // First the list in memory, then the file read afresh. An offset corrected in one but not in
      // the other fails one of the two rounds.
      for (bool reopened : {false, true}) {
        if (reopened) {
          zip->CloseArchive();
          zip->OpenArchiveFile(dir / "a.zip");
        }
        ASSERT_EQ(Names(*zip), wantNames);
        for (int i = 0; i < 3; ++i) EXPECT_EQ(EntryData(*zip, i), data[static_cast<size_t>(i)]);
      }
      const std::string b = ReadBytes(dir / "a.zip");
      EXPECT_EQ(Get32(b, b.size() - 22), 0x06054B50u) << "the archive ends with its end record";
    }
  }
}

TEST(RemoveEntry, ARebuildTheReloadDoesNotRecogniseClosesTheArchiveAndRaises) {
  for (bool tempFiles : {false, true}) {
    SCOPED_TRACE(tempFiles ? "temporary files" : "memory");
    TScratch dir;
    auto zip = Open(dir / "a.zip", true);
    zip->SetStoreFolders(false);
    // A time/date of 0, which the directory loading does not accept.
    rtl::TMemoryStream source;
    source.WriteString("old");
    source.SetPosition(0);
    zip->EntryList().AddStreamEntry("old.txt", 0x20, rtl::EncodeDate(1979, 6, 1), source);
    AddBytes(*zip, "b.txt", "b");
    AddBytes(*zip, "c.txt", "c");
    // Set after the adds, which go through under the default way of saving without the directory
    // being loaded again. The rebuild does load its result, and there the zero date of old.txt is
    // met.
    zip->SetSaveMethod(RebuildAll);
    zip->SetUseTempFiles(tempFiles);
    EXPECT_THROW(zip->EntryList().RemoveEntry(2), rtl::Exception);
    // The component must not keep a list that no longer matches the file. It ends closed and
    // empty, and later adds raise as they do with no archive open.
    EXPECT_FALSE(zip->IsZipFile());
    EXPECT_EQ(zip->EntryList().Count(), 0);
    EXPECT_THROW(AddBytes(*zip, "d.txt", "d"), rtl::Exception);
  }
}

TEST(RemoveEntry, InPlaceRefusesAnEntryWithNoLocalHeaderWhereTheDirectoryPoints) {
  // The middle entry's offset points into the first entry's data.
  zipbuilder::TArchive a =
      zipbuilder::Build({zipbuilder::Stored("a.txt", TextBytes(20)),
                         zipbuilder::Stored("b.txt", "bbbb"), zipbuilder::Stored("c.txt", "cccc")});
  // Past the first central header, 46 bytes and the 5 of a.txt, then 42 into the second, where its
  // local offset is. The assertion on the next line guards the patch: if the builder's layout
  // changed, the test would stop there instead of damaging some other field.
  const size_t secondOffsetField = a.CentralAt + 46 + 5 + 42;
  ASSERT_EQ(Get32(a.Bytes, secondOffsetField), a.LocalAt[1]);
  const uint32_t inside = static_cast<uint32_t>(a.Packed[0].Begin + 10);
  // ZIP numbers are little-endian, so the low byte goes first.
  for (int i = 0; i < 4; ++i) a.Bytes[secondOffsetField + i] = static_cast<char>(inside >> (8 * i));
  TScratch dir;
  WriteBytes(dir / "a.zip", a.Bytes);
  auto zip = Open(dir / "a.zip");
  ASSERT_TRUE(zip->IsZipFile());
  try {
    zip->EntryList().RemoveEntry(1);
    ADD_FAILURE() << "the removal went ahead";
  } catch (const rtl::Exception& e) {
    EXPECT_EQ(std::string(e.what()), "Cannot process this file: b.txt ");
  }
  // The refusal must come before anything is moved: the list and the file are both as they were.
  EXPECT_EQ(zip->EntryList().Count(), 3);
  zip->CloseArchive();
  EXPECT_EQ(ReadBytes(dir / "a.zip"), a.Bytes);
}

// Local records longer than their central headers tell: data descriptors
// of each length, local extra fields unlike the central ones. Removal in
// place leaves exactly the records of the others.
TEST(RemoveEntry, InPlaceCutsTheWholeLocalRecordAndNothingMore) {
  using zipbuilder::TDescriptor;
  using zipbuilder::TEntry;
  struct {
    const char* Name;
    // 12 bytes are the CRC-32 and two 4-byte sizes, 16 put a 4-byte signature before them, and 24
    // also widen each size to 8 bytes.
    TDescriptor Descriptor;
    // The two lengths differ on purpose: taking the central length for the local record would
    // misjudge where the data starts and ends, by 8 bytes in one shape and 10 in the other.
    std::string LocalExtra, CentralExtra;
  } shapes[] = {
      {"12-byte descriptor", TDescriptor::WithoutSignature, "", ""},
      {"16-byte descriptor", TDescriptor::WithSignature, "", ""},
      {"24-byte descriptor", TDescriptor::Zip64, "", ""},
      {"longer local extra", TDescriptor::None, std::string("\x99\x99\x08\0", 4) + "12345678",
       std::string("\x99\x99\0\0", 4)},
      {"longer central extra", TDescriptor::None, "", std::string("\x99\x99\x06\0", 4) + "123456"},
  };
  for (const auto& shape : shapes) {
    TEntry odd = zipbuilder::Deflated("odd.txt", TextBytes(40));
    odd.Descriptor = shape.Descriptor;
    odd.LocalExtra = shape.LocalExtra;
    odd.CentralExtra = shape.CentralExtra;
    const std::vector<TEntry> all = {zipbuilder::Stored("a.txt", "aaaa"), odd,
                                     zipbuilder::Stored("c.txt", "cccc")};
    // Removing the odd record tests where its cut ends. Removing a.txt tests that the odd record
    // moves whole, and removing c.txt that the cut does not reach into it.
    for (size_t removed = 0; removed < all.size(); ++removed) {
      SCOPED_TRACE(std::string(shape.Name) + ", removing " + all[removed].Name);
      TScratch dir;
      WriteBytes(dir / "a.zip", zipbuilder::Build(all).Bytes);
      auto zip = Open(dir / "a.zip");
      ASSERT_EQ(zip->EntryList().Count(), 3);
      zip->EntryList().RemoveEntry(static_cast<int32_t>(removed));
      zip->CloseArchive();
      std::vector<TEntry> rest = all;
      rest.erase(rest.begin() + static_cast<std::ptrdiff_t>(removed));
      // Comparing with an archive built without the entry covers the directory and its offsets
      // too, not just the local records.
      EXPECT_EQ(ReadBytes(dir / "a.zip"), zipbuilder::Build(rest).Bytes);
    }
  }
}

// Entries differing in case only are two files on Linux, one on Windows.
TEST(RemoveEntry, NamesCompareAsThePlatformsFileNames) {
  const bool windows = rtl::os::PathDelim == '\\';
  for (const TSave& save : kSaves) {
    SCOPED_TRACE(save.Name);
    TScratch dir;
    WriteBytes(dir / "a.zip", zipbuilder::Build({zipbuilder::Stored("Readme", "upper"),
                                                 zipbuilder::Stored("readme", "lower"),
                                                 zipbuilder::Stored("other", "other")})
                                  .Bytes);
    auto zip = Open(dir / "a.zip");
    Use(*zip, save);
    zip->SetStoreFolders(false);
    // On Windows the lookup ignores case and meets Readme first, so that one goes and readme
    // stays; elsewhere the exact name is found. Then README replaces the entry left on Windows,
    // but joins Readme as another file elsewhere.
    zip->EntryList().RemoveEntry(zip->EntryList().IndexOfName("readme"));
    EXPECT_EQ(Names(*zip), (windows ? std::vector<std::string>{"readme", "other"}
                                    : std::vector<std::string>{"Readme", "other"}));
    AddBytes(*zip, "README", "new");
    EXPECT_EQ(Names(*zip), (windows ? std::vector<std::string>{"other", "README"}
                                    : std::vector<std::string>{"Readme", "other", "README"}));
  }
}

TEST(RemoveEntry, IndexOutsideTheListChangesNothing) {
  TScratch dir;
  auto zip = Open(dir / "a.zip", true);
  AddBytes(*zip, "a.txt", "a");
  const std::string before = ReadBytes(dir / "a.zip");
  // With one entry, 0 is the sole valid index; these are its neighbours on both sides.
  for (int32_t index : {-1, 1}) {
    EXPECT_THROW(zip->EntryList().RemoveEntry(index), rtl::EListError);
    EXPECT_EQ(zip->EntryList().Count(), 1);
  }
  zip->CloseArchive();
  EXPECT_EQ(ReadBytes(dir / "a.zip"), before);
}

// An archive holding one entry and the given stored comment, written past
// the component so that any bytes can stand in the comment.
void WithStoredComment(const std::string& path, const std::string& comment) {
  {
    // The inner scope destroys the component before the file is read and written again below.
    auto zip = Open(path, true);
    zip->SetStoreFolders(false);
    AddBytes(*zip, "first.txt", TextBytes(20));
    // With a second entry a removal still leaves one, so the test of removals does not end up in
    // the special case of an emptied archive.
    AddBytes(*zip, "second.txt", TextBytes(30));
  }
  std::string b = ReadBytes(path);
  // The archive has no comment yet, so its last two bytes are the end record's comment length, low
  // byte first. The comment must be no longer than 65,535 bytes to fit them.
  b[b.size() - 2] = static_cast<char>(comment.size() & 0xFF);
  b[b.size() - 1] = static_cast<char>(comment.size() >> 8);
  WriteBytes(path, b + comment);
}

TEST(Comment, ComesThroughAddsAndRemovalsInItsCrLfFormAtItsLength) {
  // The comment is brought to lines ending in CR LF and then cut to the length it had. "a\nb"
  // becomes "a\r\nb\r\n", of which 3 bytes leave "a\r\n"; "abc" becomes "abc\r\n", and 3 bytes
  // give "abc" back.
  struct {
    const char* Stored;
    const char* After;
  } comments[] = {
      {"line one\r\nline two\r\n", "line one\r\nline two\r\n"},
      {"a\nb", "a\r\n"},
      {"abc", "abc"},
  };
  enum TStep { kAdd, kRemove };
  for (const auto& c : comments) {
    for (const TSave& save : kSaves) {
      for (TStep step : {kAdd, kRemove}) {
        SCOPED_TRACE(std::string(save.Name) + (step == kAdd ? " add, " : " removal, ") + c.Stored);
        TScratch dir;
        WithStoredComment(dir / "a.zip", c.Stored);
        auto zip = Open(dir / "a.zip");
        Use(*zip, save);
        if (step == kAdd)
          AddBytes(*zip, "third.txt", "3");
        else
          zip->EntryList().RemoveEntry(0);
        zip->CloseArchive();
        const std::string b = ReadBytes(dir / "a.zip");
        const std::string after = c.After;
        ASSERT_GE(b.size(), after.size() + 22);
        EXPECT_EQ(b.substr(b.size() - after.size()), after);
        // The length field lies right before the comment and has to hold the stored length, so no
        // byte of the comment stands outside it.
        EXPECT_EQ(Get16(b, b.size() - after.size() - 2), std::string(c.Stored).size());
      }
    }
  }
}

TEST(Comment, LongerThanTheEndRecordHoldsRaisesBeforeAnythingChanges) {
  TScratch dir;
  auto zip = Open(dir / "a.zip", true);
  AddBytes(*zip, "a.txt", "a");
  const std::string before = ReadBytes(dir / "a.zip");
  rtl::TStringList comment;
  comment.Add(std::string(65534, 'c'));  // with CR LF one byte too many
  zip->Comment();
  EXPECT_THROW(zip->SetComment(comment), rtl::Exception);
  zip->CloseArchive();
  EXPECT_EQ(ReadBytes(dir / "a.zip"), before);
}

TEST(Comment, TheEndRecordHoldsUpTo65535Bytes) {
  TScratch dir;
  auto zip = Open(dir / "a.zip", true);
  AddBytes(*zip, "a.txt", "a");
  const std::string longest(65535, 'c');
  // Set as text, the comment gets no line end added, so all 65,535 bytes are available. The file
  // is read after this call, so the failed attempt below must leave the long comment itself in
  // place.
  zip->SetCommentText(longest);
  const std::string before = ReadBytes(dir / "a.zip");
  EXPECT_THROW(zip->SetCommentText(longest + "c"), rtl::Exception);
  zip->CloseArchive();
  EXPECT_EQ(ReadBytes(dir / "a.zip"), before);
  zip->OpenArchiveFile(dir / "a.zip");
  EXPECT_EQ(zip->CommentText(), longest);
}

// A comment written is one read back, at every length and archive size;
// an archive without entries under a long comment is still an archive.
TEST(Comment, EveryLengthWrittenReadsBack) {
  // The lengths run from none to the most the field holds. 65,513 and the 22 bytes of the end
  // record make an archive of 65,535 bytes in all, so the record sits as far from the end as that
  // file allows.
  struct {
    size_t EntryBytes;  // 0: no entry
    size_t Length;
  } cases[] = {{3, 0}, {3, 1024}, {3, 5000}, {0, 257}, {0, 65513}, {70000, 65535}};
  for (const auto& c : cases) {
    for (bool asLines : {false, true}) {
      SCOPED_TRACE(std::to_string(c.EntryBytes) + "-byte entry, comment " +
                   std::to_string(c.Length) + (asLines ? ", as lines" : ""));
      // As lines, the CR LF takes the place of the last two letters, so the length under test
      // stays the same: 1,024 becomes 1,022 letters and the line end. A length of 0 has no room
      // for it and stays empty.
      const std::string text = c.Length < 2 || !asLines ? std::string(c.Length, 'c')
                                                        : std::string(c.Length - 2, 'c') + "\r\n";
      TScratch dir;
      auto zip = Open(dir / "a.zip", true);
      if (c.EntryBytes > 0) AddBytes(*zip, "a.bin", RandomBytes(c.EntryBytes));
      if (asLines) {
        rtl::TStringList lines;
        lines.SetText(text);
        zip->SetComment(lines);
      } else {
        zip->SetCommentText(text);
      }
      zip->CloseArchive();
      zip->OpenArchiveFile(dir / "a.zip");
      ASSERT_TRUE(zip->IsZipFile());
      // Shows that the end record was found behind the comment and that the entries were not
      // gathered in some other way.
      EXPECT_TRUE(zip->DirectoryFacts().FromEndRecord);
      EXPECT_EQ(zip->Entries().Count(), c.EntryBytes > 0 ? 1 : 0);
      // Compared inside EXPECT_TRUE so that a failure prints the length read instead of two
      // comments of up to 65,535 bytes.
      EXPECT_TRUE(zip->CommentText() == text) << zip->CommentText().size() << " bytes read";
    }
  }
}

TEST(NoArchive, AddsAndRemovalsRaiseAndWriteNothing) {
  TScratch dir;
  WriteBytes(dir / "plain.txt", "not an archive at all");
  // Two ways of having no archive: nothing was ever opened, and a file was opened that is not a
  // ZIP file. Both must refuse alike.
  TOvraZip closed(nullptr);
  TOvraZip unrecognised(nullptr);
  unrecognised.OpenArchiveFile(dir / "plain.txt");
  ASSERT_FALSE(unrecognised.IsZipFile());
  // The file exists, so AddFileEntry cannot raise merely because its source is missing.
  WriteBytes(dir / "f.txt", "file");
  for (TOvraZip* zip : {&closed, &unrecognised}) {
    TOvraZipEntries& entries = zip->EntryList();
    rtl::TMemoryStream source;
    source.WriteString("x");
    source.SetPosition(0);
    EXPECT_THROW(entries.AddStreamEntry("x", 0x20, SomeDate(), source), rtl::Exception);
    EXPECT_THROW(entries.AddStreamFast("x", 0x20, SomeDate(), source), rtl::Exception);
    EXPECT_THROW(entries.AddStreamRebuild("x", 0x20, SomeDate(), source), rtl::Exception);
    EXPECT_THROW(zip->AddFolderTree(dir.Path(), dir.Path(), "*", true), rtl::Exception);
    EXPECT_THROW(entries.AddFileEntry(dir / "f.txt", "f.txt"), rtl::Exception);
    EXPECT_THROW(entries.RemoveEntry(0), rtl::Exception);
    EXPECT_EQ(entries.Count(), 0);
  }
  EXPECT_EQ(ReadBytes(dir / "plain.txt"), "not an archive at all");
}

// An archive whose one entry was written with a data descriptor: zero crc
// and sizes in the local header, the real ones behind the data.
std::string DescriptorArchive(const std::string& data, std::string& packedOut) {
  TCompressionStream deflater(Z_DEFAULT_COMPRESSION);
  const std::string z = deflater.Compress(data);
  // Compress gives a zlib stream. ZIP wants the bare deflate data, so the 2-byte header and the
  // 4-byte Adler-32 trailer come off.
  const std::string packed(z.begin() + 2, z.end() - 4);
  packedOut = packed;
  const uint32_t crc = TOvraZipEntries::StringCrc32(data);
  auto le16 = [](uint32_t v) {
    return std::string{static_cast<char>(v), static_cast<char>(v >> 8)};
  };
  auto le32 = [&](uint32_t v) { return le16(v & 0xFFFF) + le16(v >> 16); };
  const std::string name = "dd.txt";
  const uint32_t timeDate = DateTimeToDosDateTime(SomeDate());
  std::string b;
  // Flag 8, bit 3, says that the CRC-32 and the sizes follow the data, so those three fields are
  // zero here. The central header below carries the same flag but the real values.
  b += le32(0x04034B50) + le16(20) + le16(8) + le16(8) + le32(timeDate) + le32(0) + le32(0) +
       le32(0) + le16(static_cast<uint32_t>(name.size())) + le16(0) + name + packed;
  // The descriptor in its 16-byte form: signature, CRC-32, packed size, plain size.
  b += le32(0x08074B50) + le32(crc) + le32(static_cast<uint32_t>(packed.size())) +
       le32(static_cast<uint32_t>(data.size()));
  // Noted before the central header is appended, as both the directory's offset and its size are
  // worked out from it.
  const uint32_t directoryAt = static_cast<uint32_t>(b.size());
  b += le32(0x02014B50) + le16(20) + le16(20) + le16(8) + le16(8) + le32(timeDate) + le32(crc) +
       le32(static_cast<uint32_t>(packed.size())) + le32(static_cast<uint32_t>(data.size())) +
       le16(static_cast<uint32_t>(name.size())) + le16(0) + le16(0) + le16(0) + le16(0) +
       le32(0x20) + le32(0) + name;
  const uint32_t directorySize = static_cast<uint32_t>(b.size()) - directoryAt;
  b += le32(0x06054B50) + le16(0) + le16(0) + le16(1) + le16(1) + le32(directorySize) +
       le32(directoryAt) + le16(0);
  return b;
}

TEST(DataDescriptor, ARebuildCopiesTheEntryWithoutOneAndLaterAddsKeepItThatWay) {
  for (bool tempFiles : {false, true}) {
    SCOPED_TRACE(tempFiles ? "temporary files" : "memory");
    TScratch dir;
    const std::string data = TextBytes(200);
    std::string packed;
    WriteBytes(dir / "d.zip", DescriptorArchive(data, packed));
    auto zip = Open(dir / "d.zip");
    ASSERT_TRUE(zip->IsZipFile());
    zip->SetStoreFolders(false);
    zip->SetSaveMethod(RebuildAll);
    zip->SetUseTempFiles(tempFiles);
    const uint32_t crc = TOvraZipEntries::StringCrc32(data);
    // After the rebuild, and after a FastSave add, which rewrites the
    // central directory from the records in memory.
    for (TZipSaveMethod method : {RebuildAll, FastSave}) {
      SCOPED_TRACE(method == RebuildAll ? "rebuilt" : "then added to");
      zip->SetSaveMethod(method);
      AddBytes(*zip, method == RebuildAll ? "new.txt" : "later.txt", "more");
      const std::string b = ReadBytes(dir / "d.zip");
      // The rebuild has to change three things together: clear bit 3, fill in the CRC-32 and
      // sizes, and drop the 16 bytes behind the data. With one left undone, the header would
      // promise a descriptor that is missing or hide one that is there. The same checks then run
      // on the file after the FastSave add.
      EXPECT_EQ(Get16(b, 6) & 8, 0u);
      EXPECT_EQ(Get32(b, 14), crc);
      EXPECT_EQ(Get32(b, 18), packed.size());
      EXPECT_EQ(Get32(b, 22), data.size());
      // 36 is the 30-byte header and the 6 letters of dd.txt. The data is copied as packed, not
      // deflated anew.
      EXPECT_EQ(b.substr(36, packed.size()), packed);
      EXPECT_EQ(Get32(b, 36 + packed.size()), 0x04034B50u) << "no descriptor behind the data";
      // The directory's offset is at 16 in the end record, which takes the last 22 bytes as there
      // is no comment.
      const size_t directory = Get32(b, b.size() - 22 + 16);
      EXPECT_EQ(Get16(b, directory + 8) & 8, 0u);
      EXPECT_EQ(Get32(b, directory + 16), crc);
      EXPECT_EQ(Get32(b, directory + 20), packed.size());
    }

    // In-place removal spans the record as it now is.
    zip->EntryList().RemoveEntry(1);
    zip->CloseArchive();
    zip->OpenArchiveFile(dir / "d.zip");
    ASSERT_EQ(Names(*zip), (std::vector<std::string>{"dd.txt", "later.txt"}));
    EXPECT_EQ(EntryData(*zip, 0), data);
    EXPECT_EQ(EntryData(*zip, 1), "more");
  }
}

TEST(DataDescriptor, InPlaceRemovalSpansTheDescriptor) {
  TScratch dir;
  const std::string data = TextBytes(200);
  std::string packed;
  WriteBytes(dir / "d.zip", DescriptorArchive(data, packed));
  auto zip = Open(dir / "d.zip");
  zip->SetStoreFolders(false);
  // Added without a rebuild, so the first record keeps its descriptor for the removal to deal
  // with.
  AddBytes(*zip, "second.txt", "second");
  zip->EntryList().RemoveEntry(0);
  zip->CloseArchive();
  const std::string b = ReadBytes(dir / "d.zip");
  // The removed record is 30 + 6 bytes, the packed data and the 16 of the descriptor. A cut ending
  // with the packed data would leave the descriptor at the front of the file, and its signature
  // would be read here instead of a local header's.
  EXPECT_EQ(Get32(b, 0), 0x04034B50u);
  EXPECT_EQ(b.substr(30, 10), "second.txt");
  zip->OpenArchiveFile(dir / "d.zip");
  ASSERT_EQ(Names(*zip), (std::vector<std::string>{"second.txt"}));
  EXPECT_EQ(EntryData(*zip, 0), "second");
}

}  // namespace
