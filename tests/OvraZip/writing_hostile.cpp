// Hostile archives through every operation: each ends with a clear error
// that left the archive's bytes as they were, or with an archive that opens
// again and keeps every entry that could be read before.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "OvraZip/ZipErrors.h"
#include "tests/OvraZip/writing/Support.h"

namespace {

using namespace writing;
using zipbuilder::Put16;
using zipbuilder::Put32;
using zipbuilder::TArchive;

// Opens and NotAZip both return from OpenArchiveFile without an error and differ in what IsZipFile
// then says; Refused means that the open itself throws.
enum class TOpening { Opens, NotAZip, Refused };

struct THostile {
  const char* Name;
  std::string Bytes;
  TOpening Opening;
  // Compared with the whole exception message, so a change of wording in the component has to be
  // repeated here. It stays empty for the other two kinds of opening.
  std::string Refusal = "";  // the message of a refused one
};

// Overwrites the two bytes in place and keeps the length, so offsets taken from the TArchive stay
// valid after a patch.
void Set16(std::string& bytes, size_t at, uint32_t value) {
  std::string field;
  Put16(field, value);
  bytes.replace(at, 2, field);
}

void Set32(std::string& bytes, size_t at, uint32_t value) {
  std::string field;
  Put32(field, value);
  bytes.replace(at, 4, field);
}

TArchive ThreeEntries() {
  return zipbuilder::Build({zipbuilder::Stored("a.txt", TextBytes(3)),
                            zipbuilder::Deflated("b.txt", TextBytes(40)),
                            zipbuilder::Stored("c.txt", "cccc")});
}

// Offset of the central header of entry index of ThreeEntries.
size_t CentralAt(const TArchive& a, int index) {
  // A central header is 46 fixed bytes followed by the name, whose length is at offset 28. Extra
  // fields and comments are not stepped over, so this holds only while the entries have none. With
  // five-letter names each step is 51 bytes, and index 2 lies 102 bytes after the directory's
  // start.
  size_t at = a.CentralAt;
  for (int i = 0; i < index; ++i) at += 46 + Get16(a.Bytes, at + 28);
  return at;
}

std::vector<THostile> Hostiles() {
  std::vector<THostile> list;
  // Each case patches a fresh archive, so no damage carries over from one to the next.
  auto patched = [&](const char* name, TOpening opening, const std::function<void(TArchive&)>& f) {
    TArchive a = ThreeEntries();
    f(a);
    list.push_back({name, a.Bytes, opening});
  };
  patched("the last central comment runs past the directory", TOpening::NotAZip,
          [](TArchive& a) { Set16(a.Bytes, CentralAt(a, 2) + 32, 200); });
  patched("a name runs past the end of the file", TOpening::NotAZip,
          [](TArchive& a) { Set16(a.Bytes, CentralAt(a, 2) + 28, 0xFFFF); });
  patched("a wrong central signature", TOpening::NotAZip,
          [](TArchive& a) { a.Bytes[CentralAt(a, 1) + 2] = 'x'; });
  // One byte more than the gap between the directory's start and the end record, the smallest size
  // that is too large.
  patched("the directory size reaches past the end record", TOpening::NotAZip,
          [](TArchive& a) { Set32(a.Bytes, a.EndAt + 12, a.EndAt - a.CentralAt + 1); });
  // Just below 0xFFFFFFFF, the ZIP64 marker, so the field still counts as a plain offset. The
  // archive opens because the bad offset only matters once the entry's record is used.
  patched("an offset near 4 GiB", TOpening::Opens,
          [](TArchive& a) { Set32(a.Bytes, CentralAt(a, 1) + 42, 0xFFFFFF00); });
  // The local header of b.txt takes 30 bytes and its name 5, so 40 points a few bytes into its
  // compressed data.
  patched("an offset inside another entry's data", TOpening::Opens,
          [](TArchive& a) { Set32(a.Bytes, CentralAt(a, 2) + 42, a.LocalAt[1] + 40); });
  // For a record at offset 0 the data starts at 35, and 35 + 0xFFFFFFF0 is 19 in 32-bit
  // arithmetic: an end that looks harmless unless the sum is made in a wider type.
  patched("a compressed size that wraps the record's end", TOpening::Opens,
          [](TArchive& a) { Set32(a.Bytes, CentralAt(a, 0) + 20, 0xFFFFFFF0); });
  patched("two entries share one record", TOpening::Opens,
          [](TArchive& a) { Set32(a.Bytes, CentralAt(a, 2) + 42, a.LocalAt[1]); });
  // Both sizes of the stored entry are raised from 4 to 100, so they agree with each other and
  // only the position of the directory shows the damage.
  patched("data that runs into the directory", TOpening::Opens, [](TArchive& a) {
    Set32(a.Bytes, CentralAt(a, 2) + 20, 100);
    Set32(a.Bytes, CentralAt(a, 2) + 24, 100);
  });
  // ZIP64 locators that lead to no ZIP64 end record, or to one of several
  // disks, and a marker without a locator.
  auto locator = [&](const char* name, uint32_t disks, const std::string& refusal,
                     std::optional<uint32_t> recordAt = std::nullopt) {
    TArchive a = ThreeEntries();
    std::string bytes;
    Put32(bytes, 0x07064B50);
    Put32(bytes, 0);
    // By default the offset is the old place of the end record, which is where the locator itself
    // lands after the insertion, so it finds a locator's signature there. The case with 0 finds
    // the first local header instead.
    Put32(bytes, recordAt.value_or(a.EndAt));
    Put32(bytes, 0);
    Put32(bytes, disks);
    // A locator belongs directly before the end record. The directory lies ahead of the insertion,
    // so the end record's offset to it stays right.
    a.Bytes.insert(a.EndAt, bytes);
    list.push_back({name, a.Bytes, TOpening::Refused, refusal});
  };
  const std::string noRecord =
      "Damaged archive directory: its ZIP64 end record is not where its locator says";
  locator("a ZIP64 locator that leads nowhere", 1, noRecord);
  locator("a ZIP64 locator that leads to bytes of no ZIP64 end record", 1, noRecord, 0);
  locator("a ZIP64 locator of several disks", 3,
          "Archives split over several disks are not supported");
  {
    TArchive a = ThreeEntries();
    Set32(a.Bytes, a.EndAt + 16, 0xFFFFFFFF);
    list.push_back({"a ZIP64 directory offset", a.Bytes, TOpening::Refused,
                    "Damaged archive directory: its end record calls for a ZIP64 end record that "
                    "is not there"});
  }
  return list;
}

// Every entry's bytes as the component reads them; none for an entry that
// does not extract.
std::map<std::string, std::optional<std::string>> Readable(TOvraZip& zip) {
  // Keyed by name, so the comparison before and after an operation does not depend on the order of
  // entries. An empty optional keeps an unreadable entry apart from an empty one.
  std::map<std::string, std::optional<std::string>> data;
  for (TOvraZipEntriesEntry& entry : zip.Entries()) {
    try {
      rtl::TMemoryStream out;
      zip.Entries().ExtractToStream(entry, out);
      data[entry.FileName()] = out.Bytes();
    } catch (const rtl::Exception&) {
      data[entry.FileName()] = std::nullopt;
    }
  }
  return data;
}

enum class TKind { Add, Remove, Comment };

struct TOperation {
  const char* Name;
  TKind Kind;
  TZipSaveMethod Method;
  bool TempFiles;
};

const TOperation kOperations[] = {
    {"add, FastSave", TKind::Add, FastSave, false},
    {"add, RebuildAll", TKind::Add, RebuildAll, false},
    {"add, RebuildAll with temporary files", TKind::Add, RebuildAll, true},
    {"remove, FastSave", TKind::Remove, FastSave, false},
    {"remove, RebuildAll", TKind::Remove, RebuildAll, false},
    {"remove, RebuildAll with temporary files", TKind::Remove, RebuildAll, true},
    {"comment", TKind::Comment, FastSave, false},
};

// Runs the operation; the name of the entry it removes, if any.
std::string RunOperation(TOvraZip& zip, const TOperation& operation) {
  zip.SetSaveMethod(operation.Method);
  zip.SetUseTempFiles(operation.TempFiles);
  zip.SetStoreFolders(false);
  switch (operation.Kind) {
    case TKind::Add:
      // A local header of 30 + 7 bytes, a central header of 46 + 7 and 3 bytes of data make 93,
      // which fits the 128 bytes of growth the test allows.
      AddBytes(zip, "new.txt", "new");
      return "";
    case TKind::Remove: {
      // Taken before the removal, after which index 0 is another entry.
      const std::string name = zip.Entries().GetEntry(0)->FileName();
      zip.Entries().RemoveEntry(0);
      return name;
    }
    case TKind::Comment:
      zip.SetCommentText("a comment");
      return "";
  }
  return "";
}

TEST(HostileArchives, EndInAClearErrorThatChangedNothingOrInASoundArchive) {
  for (const THostile& hostile : Hostiles()) {
    SCOPED_TRACE(hostile.Name);
    TScratch dir;
    const std::string path = dir / "h.zip";
    WriteBytes(path, hostile.Bytes);
    TOvraZip reader(nullptr);
    if (hostile.Opening == TOpening::Refused) {
      try {
        reader.OpenArchiveFile(path);
        ADD_FAILURE() << "opened";
      } catch (const rtl::Exception& e) {
        EXPECT_EQ(e.Message(), hostile.Refusal);
      }
      EXPECT_FALSE(reader.IsZipFile());
      EXPECT_EQ(ReadBytes(path), hostile.Bytes);
      continue;
    }
    reader.OpenArchiveFile(path);
    ASSERT_EQ(reader.IsZipFile(), hostile.Opening == TOpening::Opens);
    // There are no entries to compare or change in a file that was not recognised as an archive.
    if (!reader.IsZipFile()) continue;
    const auto before = Readable(reader);
    reader.CloseArchive();

    for (const TOperation& operation : kOperations) {
      SCOPED_TRACE(operation.Name);
      // Every operation starts from the hostile bytes, not from the result of the one before.
      WriteBytes(path, hostile.Bytes);
      std::string removed;
      try {
        // Declared inside the try block, so the component is destroyed before the file is read
        // back, whether the operation succeeds or throws.
        auto zip = Open(path);
        removed = RunOperation(*zip, operation);
      } catch (const rtl::Exception&) {
        EXPECT_EQ(ReadBytes(path), hostile.Bytes) << "an error that changed the archive";
        continue;
      }
      // No growth beyond the records of the one small entry added: offsets
      // that wrap would make a sparse file of gigabytes, entries sharing
      // bytes would have them copied twice.
      ASSERT_LE(std::filesystem::file_size(path), hostile.Bytes.size() + 128);
      auto again = Open(path);
      ASSERT_TRUE(again->IsZipFile()) << "the result does not open";
      const auto after = Readable(*again);
      for (const auto& [name, data] : before) {
        // For an add or a comment, removed is empty and matches none of the entries' names.
        // Entries that could not be read before are not checked at all: an operation may keep or
        // drop them.
        if (name == removed) {
          EXPECT_EQ(after.count(name), 0u) << name;
        } else if (data) {
          ASSERT_EQ(after.count(name), 1u) << name;
          EXPECT_EQ(after.at(name), data) << name;
        }
      }
      if (operation.Kind == TKind::Add) {
        EXPECT_EQ(after.at("new.txt"), "new");
      }
    }
  }
}

// Entries that claim the same bytes: neither extracts, and nothing is
// written to the archive.
TEST(HostileArchives, OverlappingEntriesAreDamagedAndRefuseWrites) {
  TArchive a = ThreeEntries();
  // c.txt now points at the record of b.txt, while a.txt stays apart and must still extract.
  Set32(a.Bytes, CentralAt(a, 2) + 42, a.LocalAt[1]);
  TScratch dir;
  WriteBytes(dir / "o.zip", a.Bytes);
  auto zip = Open(dir / "o.zip");
  ASSERT_EQ(zip->Entries().Count(), 3);
  EXPECT_EQ(EntryData(*zip, 0), TextBytes(3));
  for (int i : {1, 2}) {
    try {
      EntryData(*zip, i);
      ADD_FAILURE() << "entry " << i << " extracted";
    } catch (const EZipDamaged& e) {
      EXPECT_EQ(e.Message(),
                "Damaged data in file: " + zip->Entries().GetEntry(i)->FileName() + " ");
    }
  }
  zip->SetStoreFolders(false);
  EXPECT_THROW(AddBytes(*zip, "new.txt", "new"), EZipUnsupported);
  // Refused although entry 0 is not one of the overlapping pair: the damage blocks writes to the
  // whole archive.
  EXPECT_THROW(zip->Entries().RemoveEntry(0), EZipUnsupported);
  zip->CloseArchive();
  EXPECT_EQ(ReadBytes(dir / "o.zip"), a.Bytes);
}

// The end record counts one of three headers and the directory's size says
// three: every writer refuses, naming the archive, and its bytes stay.
TEST(HostileArchives, ADirectoryReadInPartRefusesEveryWrite) {
  TArchive a = ThreeEntries();
  // The end record holds the count twice, for this disk and in total. Both are set to 1 so that
  // they agree, and only the directory's size contradicts them.
  Set16(a.Bytes, a.EndAt + 8, 1);
  Set16(a.Bytes, a.EndAt + 10, 1);
  TScratch dir;
  const std::string path = dir / "p.zip";
  const std::string refusal = "Cannot change the archive " + path +
                              ": its directory holds more than the 1 entries read, and a write "
                              "would drop the others";
  auto expectRefused = [&](const char* what, const std::function<void(TOvraZip&)>& write) {
    SCOPED_TRACE(what);
    WriteBytes(path, a.Bytes);
    auto zip = Open(path);
    ASSERT_EQ(zip->Entries().Count(), 1);
    try {
      write(*zip);
      ADD_FAILURE() << "written";
    } catch (const EZipUnsupported& e) {
      EXPECT_EQ(e.Message(), refusal);
    }
    zip->CloseArchive();
    EXPECT_TRUE(ReadBytes(path) == a.Bytes) << "the archive changed";
  };
  for (const TOperation& operation : kOperations)
    expectRefused(operation.Name, [&](TOvraZip& zip) { RunOperation(zip, operation); });
  // Replacing data is not among kOperations, so it gets its own call.
  expectRefused("replace", [](TOvraZip& zip) {
    rtl::TMemoryStream source;
    source.WriteString("x");
    source.SetPosition(0);
    zip.ReplaceEntryData(0, source);
  });
}

}  // namespace
