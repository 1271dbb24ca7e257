// Repairs that fail: the exact message, and the map and an older backup as
// they were.
#include <gtest/gtest.h>

#include <filesystem>

#include "app/Repair.h"
#include "rtl/Os.h"
#include "tests/app/repair_support.h"
#include "tests/support/FileSizeLimit.h"
#include "tests/support/ZipBuilder.h"

using namespace tessaly;

using namespace repairtest;

namespace {

const std::string GoodDocument = "<ap:DocumentPath DocumentPath=\"C:\\x.mmap\"/>";
const std::string OlderBackup = "an older backup";

std::string Zip(std::vector<TFixtureEntry> entries) { return FixtureZip(entries, "8.0.217"); }

TFixtureEntry Document(const std::string& text) { return {"Document.xml", text}; }

// Maps the component reads only in part, or with doubts: refused.
// (A ZIP64 map is read whole: it is repaired, below the table.)

// Cut short between two entries: no central directory and no end record
// behind the first entry, which a walk over local headers still finds.
std::string CutShort() {
  const zipbuilder::TArchive a = zipbuilder::Build(
      {zipbuilder::Deflated("Document.xml", GoodDocument), zipbuilder::Stored("bin/a.png", "png")});
  return a.Bytes.substr(0, a.LocalAt[1]);
}

void Put64(std::string& s, uint64_t v) {
  zipbuilder::Put32(s, static_cast<uint32_t>(v));
  zipbuilder::Put32(s, static_cast<uint32_t>(v >> 32));
}

// A ZIP64 end record and its locator in front of the end record, as writers
// put them for more than 65,535 entries. Not a refusal: such a map is read
// whole (see ZIP64 below).
std::string WithZip64EndRecord() {
  const zipbuilder::TArchive a =
      zipbuilder::Build({zipbuilder::Deflated("Document.xml", GoodDocument)});
  std::string s = a.Bytes.substr(0, a.EndAt);
  const uint64_t zip64At = s.size();
  zipbuilder::Put32(s, 0x06064B50);
  Put64(s, 44);  // the size of what follows
  zipbuilder::Put16(s, 45);
  zipbuilder::Put16(s, 45);
  zipbuilder::Put32(s, 0);
  zipbuilder::Put32(s, 0);
  Put64(s, 1);
  Put64(s, 1);
  Put64(s, a.EndAt - a.CentralAt);
  Put64(s, a.CentralAt);
  zipbuilder::Put32(s, 0x07064B50);
  zipbuilder::Put32(s, 0);
  Put64(s, zip64At);
  zipbuilder::Put32(s, 1);
  return s + a.Bytes.substr(a.EndAt);
}

// The second file entry's local record lies inside the first one's data:
// its central header points there, and everything it finds checks out.
std::string Overlapping() {
  zipbuilder::TBuilder inner;
  inner.WithCentralDirectory = false;
  inner.Add(zipbuilder::Stored("bin/b.txt", "bbb"));
  zipbuilder::TArchive a = zipbuilder::Build({zipbuilder::Deflated("Document.xml", GoodDocument),
                                              zipbuilder::Stored("bin/a.bin", inner.Build().Bytes),
                                              zipbuilder::Stored("bin/b.txt", "bbb")});
  size_t at = a.CentralAt;
  for (int i = 0; i < 2; ++i)
    at += 46 + zipbuilder::Get16(a.Bytes, at + 28) + zipbuilder::Get16(a.Bytes, at + 30) +
          zipbuilder::Get16(a.Bytes, at + 32);
  std::string offset;
  zipbuilder::Put32(offset, static_cast<uint32_t>(a.Packed[1].Begin));
  a.Bytes.replace(at + 42, 4, offset);
  return a.Bytes;
}

// An end record that counts one entry less than its directory holds: the
// entry behind would be lost.
std::string MiscountedEntries() {
  zipbuilder::TBuilder b;
  b.Add(zipbuilder::Deflated("Document.xml", GoodDocument))
      .Add(zipbuilder::Stored("bin/a.png", "png"));
  b.EntryCount = 1;
  return b.Build().Bytes;
}

const std::string Damaged = "the map is damaged and was not changed: ";

struct TFailureCase {
  const char* Label;
  std::string MapBytes;     // empty: no file at the map's path
  std::string Message;      // after the failure text; "$M" stands for the map's path
  std::string Detail = {};  // the batch row's; empty: the same as Message
};

const TFailureCase FailureCases[] = {
    {"missing_file", "", "File \"$M\" not found!"},
    {"text_file", "<?xml version=\"1.0\"?>\r\n<not a map/>\r\n", "File not found",
     "not a ZIP archive"},
    {"no_document", Zip({{"Documents.xml", GoodDocument}, {"bin/a.png", "png"}}), "File not found",
     "no Document.xml in the map"},
    {"encrypted_document", Zip({{"Document.xml.zencr", "secret"}, {"bin/a.png", "png"}}),
     "File not found", "password-protected map: its document is encrypted and cannot be repaired"},
    {"unsupported_method", Zip({Document(GoodDocument), {"bin/a.png", "png", 98}}),
     "Cannot process this file: bin/a.png "},
    {"encrypted", Zip({{"Document.xml", GoodDocument, 8, 1}}),
     "Cannot process this file: Document.xml "},
    // Block type 3 is reserved: inflate rejects it.
    {"damaged_deflate",
     Zip({Document(GoodDocument), TFixtureEntry("bin/a.bin", "abc").WithPacked("\x07")}), "Error"},
    {"crc_mismatch",
     Zip({Document(GoodDocument),
          TFixtureEntry("bin/a.bin", "abc").WithCrc32(zipbuilder::Crc("abc") ^ 1)}),
     "Damaged data in file: bin/a.bin "},
    {"no_marker", Zip({Document("<ap:DocumentPath documentpath=\"x\" DocumentPath =\"y\"/>")}),
     "DocumentPath not found in Document.xml"},
    {"no_closing_quote", Zip({Document("<ap:DocumentPath DocumentPath=\"C:\\x.mmap/>")}),
     "DocumentPath not found in Document.xml"},
    // Unpacked, the second copy wins; the read-back check sees the first one differ.
    {"duplicate_name", Zip({Document(GoodDocument), {"x.txt", "first"}, {"x.txt", "second"}}),
     "The repaired map does not match the original at entry x.txt"},
    {"cut_short", CutShort(), Damaged + "it has no end record (cut short?)"},
    {"overlapping_entries", Overlapping(), Damaged + "the data of its entries overlap"},
    {"miscounted_entries", MiscountedEntries(),
     Damaged + "its directory holds more than the 1 entries read"},
    {"parent_folder_entry", Zip({Document(GoodDocument), {"../outside.txt", "x"}}),
     "Cannot process this file: ../outside.txt "},
};

std::string Replace(std::string text, const std::string& what, const std::string& with) {
  const size_t at = text.find(what);
  return at == std::string::npos ? text : text.replace(at, what.size(), with);
}

void PrintTo(const TFailureCase& c, std::ostream* os) { *os << c.Label; }

class RepairFailures : public ::testing::TestWithParam<TFailureCase> {};

TEST_P(RepairFailures, LeaveMapAndBackupAlone) {
  const TFailureCase& c = GetParam();
  const std::string folder = ScratchFolder();
  const std::string map = folder + rtl::os::PathDelim + "map.mmap";
  if (!c.MapBytes.empty()) WriteBytes(map, c.MapBytes);
  WriteBytes(map + ".bak", OlderBackup);
  const auto leftoversBefore = WorkLeftovers();

  const TRepairOutcome outcome = RepairMapFile(map);
  EXPECT_FALSE(outcome.Success);
  EXPECT_EQ(outcome.Message, FailureText + Replace(c.Message, "$M", map));
  EXPECT_EQ(outcome.Detail, Replace(c.Detail.empty() ? c.Message : c.Detail, "$M", map));
  if (c.MapBytes.empty())
    EXPECT_FALSE(Exists(map));
  else
    EXPECT_EQ(ReadBytes(map), c.MapBytes);
  EXPECT_EQ(ReadBytes(map + ".bak"), OlderBackup);
  EXPECT_FALSE(Exists(folder + rtl::os::PathDelim + "outside.txt"));
  EXPECT_TRUE(NewLeftovers(leftoversBefore).empty());
}

INSTANTIATE_TEST_SUITE_P(Table, RepairFailures, ::testing::ValuesIn(FailureCases),
                         [](const auto& instance) { return std::string(instance.param.Label); });

// A map with ZIP64 end records is read whole and repaired; its new copy
// fits the classic records and gets no ZIP64 record.
TEST(RepairZip64, MapWithZip64EndRecordsIsRepaired) {
  const std::string map = ScratchFolder() + rtl::os::PathDelim + "map.mmap";
  const std::string bytes = WithZip64EndRecord();
  WriteBytes(map, bytes);

  const TRepairOutcome outcome = RepairMapFile(map);
  EXPECT_TRUE(outcome.Success) << outcome.Message;
  EXPECT_EQ(ReadBytes(map + ".bak"), bytes);
  const std::string repaired = ReadBytes(map);
  EXPECT_EQ(repaired.find("PK\x06\x06"), std::string::npos);
  EXPECT_EQ(repaired.find("PK\x06\x07"), std::string::npos);
  EXPECT_EQ(ReadArchive(map).Files.at("Document.xml"), "<ap:DocumentPath DocumentPath=\"\"/>");
}

// Names that differ in letter case only: the folder walk packs them under one
// name (or the folder holds one file), which the read-back check refuses.
TEST(RepairFailure, NamesDifferingInCaseOnly) {
  const std::string map = ScratchFolder() + rtl::os::PathDelim + "map.mmap";
  const std::string bytes = Zip({Document(GoodDocument), {"a.txt", "lower"}, {"A.txt", "upper"}});
  WriteBytes(map, bytes);

  const TRepairOutcome outcome = RepairMapFile(map);
  EXPECT_FALSE(outcome.Success);
  const std::string prefix = FailureText + "The repaired map does not match the original at entry ";
  EXPECT_TRUE(outcome.Message == prefix + "a.txt" || outcome.Message == prefix + "A.txt")
      << outcome.Message;
  EXPECT_EQ(ReadBytes(map), bytes);
  EXPECT_FALSE(Exists(map + ".bak"));
}

TEST(RepairFailure, EmptyPath) {
  const auto leftoversBefore = WorkLeftovers();
  const TRepairOutcome outcome = RepairMapFile("");
  EXPECT_FALSE(outcome.Success);
  EXPECT_EQ(outcome.Message, FailureText + "File \"\" not found!");
  EXPECT_TRUE(NewLeftovers(leftoversBefore).empty());
}

// The read-only attribute is what counts: running as root on Linux, the
// system would let us write the file anyway, so the test sets the attribute
// and checks that the repair leaves the map alone all the same.
TEST(RepairFailure, ReadOnlyMapIsNotReplaced) {
  const std::string map = ScratchFolder() + rtl::os::PathDelim + "map.mmap";
  const std::string backup = map + ".bak";
  const std::string bytes = Zip({Document(GoodDocument)});
  WriteBytes(map, bytes);
  ASSERT_TRUE(rtl::os::FileSetAttr(map, rtl::os::faReadOnly));
  ASSERT_NE(rtl::os::FileGetAttr(map) & rtl::os::faReadOnly, 0u);

  WriteBytes(backup, OlderBackup);

  const TRepairOutcome outcome = RepairMapFile(map);
  rtl::os::FileSetAttr(map, rtl::os::faArchive);
  EXPECT_FALSE(outcome.Success);
  // Refused before a backup is made: a read-only backup would block later runs.
  EXPECT_EQ(outcome.Message, FailureText + rtl::os::ErrorText(5));
  EXPECT_EQ(outcome.Detail, "the map is read-only");
  EXPECT_EQ(ReadBytes(map), bytes);
  EXPECT_EQ(ReadBytes(backup), OlderBackup);
}

// Likewise a Document.xml unpacked read-only is not written over.
TEST(RepairFailure, ReadOnlyDocumentIsNotReplaced) {
  const std::string map = ScratchFolder() + rtl::os::PathDelim + "map.mmap";
  const std::string bytes = Zip({{"Document.xml", GoodDocument, 8, 0, 0x21}});
  WriteBytes(map, bytes);
  const TRepairOutcome outcome = RepairMapFile(map);
  EXPECT_FALSE(outcome.Success);
  EXPECT_EQ(outcome.Message, FailureText + "File access denied");
  EXPECT_EQ(ReadBytes(map), bytes);
  EXPECT_FALSE(Exists(map + ".bak"));
}

// An entry that carries the folder attribute and data is a file: its data
// must come through, or the repair must fail; a success without it would
// lose the data.
TEST(RepairFailure, FileWithTheFolderAttributeIsNotLost) {
  const std::string map = ScratchFolder() + rtl::os::PathDelim + "map.mmap";
  const std::string bytes = Zip({Document(GoodDocument), {"notes.txt", "my notes", 8, 0, 0x10}});
  WriteBytes(map, bytes);
  const TRepairOutcome outcome = RepairMapFile(map);
  if (outcome.Success) {
    EXPECT_EQ(ReadArchive(map).Files.at("notes.txt"), "my notes");
  } else {
    EXPECT_EQ(ReadBytes(map), bytes);
  }
}

// A folder in the backup's place cannot be written over, by root either.
TEST(RepairFailure, BackupCannotBeWritten) {
  const std::string map = ScratchFolder() + rtl::os::PathDelim + "map.mmap";
  const std::string bytes = Zip({Document(GoodDocument)});
  WriteBytes(map, bytes);
  std::filesystem::create_directory(map + ".bak");
  const auto leftoversBefore = WorkLeftovers();

  const TRepairOutcome outcome = RepairMapFile(map);
  EXPECT_FALSE(outcome.Success);
  ASSERT_GT(outcome.Message.size(), FailureText.size());
  EXPECT_EQ(outcome.Message.substr(0, FailureText.size()), FailureText);
  EXPECT_EQ(outcome.Message.find("Backup file name"), std::string::npos);
  EXPECT_EQ(ReadBytes(map), bytes);
  EXPECT_TRUE(rtl::os::DirectoryExists(map + ".bak"));
  EXPECT_TRUE(NewLeftovers(leftoversBefore).empty());
  // The backup's temporary copy beside the map is gone too.
  EXPECT_EQ(FolderNames(map), (std::set<std::string>{"map.mmap", "map.mmap.bak"}));
}

#if !defined(_WIN32)
// A backup copy that fails part-way (the disk full) names the backup and
// leaves the older backup as it was. Stored zeros make a map larger than anything the repair writes
// on the way, so only the backup runs into the limit; a second name of the
// map makes the backup a copy.
TEST(RepairFailure, BackupFailingPartWayKeepsTheOlderBackup) {
  const std::string map = ScratchFolder() + rtl::os::PathDelim + "map.mmap";
  const std::string backup = map + ".bak";
  std::vector<TFixtureEntry> entries = {Document(GoodDocument)};
  for (int i = 0; i < 16; ++i)
    entries.emplace_back("bin/zeros" + std::to_string(i) + ".bin", std::string(64 * 1024, '\0'), 0);
  const std::string bytes = Zip(entries);
  WriteBytes(map, bytes);
  ASSERT_TRUE(rtl::os::LinkFile(map, map + ".other"));
  WriteBytes(backup, OlderBackup);
  TRepairOutcome outcome;
  testsupport::WithFileSizeLimit(512 * 1024, [&] { outcome = RepairMapFile(map); });
  EXPECT_FALSE(outcome.Success);
  EXPECT_EQ(outcome.Message,
            FailureText + "Cannot write file \"" + backup + "\". " + rtl::os::ErrorText(101));
  EXPECT_EQ(ReadBytes(map), bytes);
  EXPECT_EQ(ReadBytes(backup), OlderBackup);
}
#endif

// Bytes that do not compress, the same on every run.
std::string Noise(size_t size, uint32_t seed) {
  std::string bytes(size, '\0');
  for (char& c : bytes) {
    seed = seed * 1664525u + 1013904223u;
    c = static_cast<char>(seed >> 24);
  }
  return bytes;
}

// A write that runs out of room names the file and the system's reason.
struct TFullDiskCase {
  const char* Label;
  bool KeepEntries;
  std::vector<TFixtureEntry> Files;  // beside Document.xml
  bool InMapFolder;                  // the file named: beside the map, else in the work folder
};

void PrintTo(const TFullDiskCase& c, std::ostream* os) { *os << c.Label; }

const size_t FullDiskLimit = 256 * 1024;

const TFullDiskCase FullDiskCases[] = {
    {"unpacking", false, {{"bin/big.bin", Noise(2 * FullDiskLimit, 1), 0}}, false},
    {"packing",
     false,
     {{"bin/a.bin", Noise(FullDiskLimit / 2, 2), 0},
      {"bin/b.bin", Noise(FullDiskLimit / 2, 3), 0},
      {"bin/c.bin", Noise(FullDiskLimit / 2, 4), 0}},
     false},
    {"keep_entries", true, {{"bin/big.bin", Noise(2 * FullDiskLimit, 5), 0}}, true},
};

class RepairOnAFullDisk : public ::testing::TestWithParam<TFullDiskCase> {};

TEST_P(RepairOnAFullDisk, NamesTheFileAndTheReason) {
  const TFullDiskCase& c = GetParam();
  const std::string folder = ScratchFolder();
  const std::string map = folder + rtl::os::PathDelim + "map.mmap";
  std::vector<TFixtureEntry> entries = c.Files;
  entries.insert(entries.begin(), Document(GoodDocument));
  const std::string bytes = Zip(entries);
  WriteBytes(map, bytes);
  TRepairOptions options;
  options.KeepEntries = c.KeepEntries;
  TRepairOutcome outcome;
#if defined(_WIN32)
  GTEST_SKIP() << "no file-size limit on Windows";
#else
  testsupport::WithFileSizeLimit(FullDiskLimit, [&] { outcome = RepairMapFile(map, options); });
#endif

  EXPECT_FALSE(outcome.Success);
  const std::string named =
      FailureText + "Cannot write file \"" + (c.InMapFolder ? folder : rtl::os::GetTempPath());
  EXPECT_EQ(outcome.Message.substr(0, named.size()), named) << outcome.Message;
  const std::string reason = "\". " + rtl::os::ErrorText(101);
  ASSERT_GT(outcome.Message.size(), reason.size());
  EXPECT_EQ(outcome.Message.substr(outcome.Message.size() - reason.size()), reason);
  EXPECT_EQ(ReadBytes(map), bytes);
  EXPECT_EQ(FolderNames(map), (std::set<std::string>{"map.mmap"}));
}

INSTANTIATE_TEST_SUITE_P(Table, RepairOnAFullDisk, ::testing::ValuesIn(FullDiskCases),
                         [](const auto& instance) { return std::string(instance.param.Label); });

}  // namespace
