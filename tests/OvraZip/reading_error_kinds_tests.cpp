// Errors by kind: damage of an archive's bytes is EZipDamaged, a caller's
// misuse EZipState or EZipArgument; a classic directory that does not read
// leaves the file counted as no archive, its reason kept apart from a file
// that holds none.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "OvraZip/OvraZip.h"
#include "reading_support.h"
#include "tests/support/ZipBuilder.h"

using namespace ovrazip;

namespace {

using namespace zipbuilder;
using readingtest::MemoryStreamOf;
using readingtest::OpenBytes;

// Counted from the record's signature: signature 4, two disk numbers 2 each, two entry counts 2
// each and directory size 4 make 16.
constexpr uint32_t kDirectoryAtField = 16;  // in the end record

// Works on its own copy, so one good archive can serve several cases. Four bytes replace four,
// which keeps the length and the offsets held in TArchive valid. The field must lie wholly inside
// bytes: a start past the end throws std::out_of_range.
std::string Patched32(std::string bytes, size_t at, uint32_t value) {
  std::string field;
  Put32(field, value);
  bytes.replace(at, 4, field);
  return bytes;
}

// A timeDate of 0 gives month 0 and day 0 in DOS form, which no calendar has; the sizes and
// signatures stay sound.
TArchive OneEntry(uint32_t timeDate = kDosTime) {
  TEntry entry = Stored("a.txt", "aaa");
  entry.TimeDate = timeDate;
  TBuilder b;
  b.Add(entry);
  return b.Build();
}

TEST(ErrorKinds, ADirectoryThatDoesNotReadIsDamageNotAnotherFile) {
  const TArchive good = OneEntry();
  TBuilder scanned;
  scanned.WithCentralDirectory = false;
  scanned.Add(Stored("a.txt", "aaa"));
  struct Case {
    const char* What;
    std::string Bytes;
    // Two flags, since being no archive does not imply damage: text is false and false, a spoilt
    // directory false and true.
    bool Recognised;
    bool Damaged;
  };
  const std::vector<Case> cases = {
      {"a sound archive", good.Bytes, true, false},
      {"text", "no archive at all, just words", false, false},
      {"local records only", scanned.Build().Bytes, true, false},
      {"a header without its signature", Patched32(good.Bytes, good.CentralAt, 0x12345678), false,
       true},
      {"a directory said to begin past its end record",
       Patched32(good.Bytes, good.EndAt + kDirectoryAtField, good.EndAt + 100), false, true},
      {"a header whose time is no date", OneEntry(0).Bytes, false, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.What);
    // A new object for each case, so that no damage text is carried over from the one before.
    TOvraZip zip(nullptr);
    OpenBytes(zip, c.Bytes);
    EXPECT_EQ(zip.IsZipFile(), c.Recognised);
    const std::string damage = zip.DirectoryFacts().DirectoryDamage;
    EXPECT_EQ(!damage.empty(), c.Damaged) << damage;
    // Only the prefix is fixed; the reason after it may differ from case to case.
    if (c.Damaged) {
      EXPECT_EQ(damage.rfind("Damaged archive directory: ", 0), 0u) << damage;
    }
  }
}

// The first error an operation raises, or a note that it raised none.
template <class Kind>
std::string KindOf(const std::function<void()>& operation) {
  // The handler for Kind must come first, as the general one would catch it too. Classes derived
  // from Kind count as Kind. An empty result means the expected error came; otherwise the text
  // shows up in the failed comparison.
  try {
    operation();
  } catch (const Kind& e) {
    return "";
  } catch (const std::exception& e) {
    return std::string("another kind: ") + e.what();
  }
  return "no error";
}

TEST(ErrorKinds, DamageAndMisuseEachHaveTheirKind) {
  const TArchive empty = TBuilder().Build();
  // No entries: the archive opens, and only an add meets the directory's place.
  const std::string beyond =
      Patched32(empty.Bytes, empty.EndAt + kDirectoryAtField, empty.EndAt + 100);
  TBuilder scannedBuilder;
  scannedBuilder.WithCentralDirectory = false;
  scannedBuilder.Add(Stored("a.txt", "aaa"));
  const std::string scanned = scannedBuilder.Build().Bytes;

  const auto add = [](TOvraZip& zip, const std::string& name) {
    auto source = MemoryStreamOf("new");
    zip.EntryList().AddStreamEntry(name, 0x20, 45000.0, *source);
  };
  struct Case {
    const char* What;
    std::function<void(TOvraZip&)> Run;
    // KindOf for one error class; std::function gives the differing instantiations one type for
    // the table.
    std::function<std::string(const std::function<void()>&)> Kind;
  };
  // The rows hold references to the archives and to add above, which must outlive the table. The
  // long texts have 65536 bytes, one more than a 16-bit length can hold.
  const std::vector<Case> cases = {
      {"an add where the directory is said to begin past the end",
       [&](TOvraZip& zip) {
         OpenBytes(zip, beyond);
         add(zip, "new.txt");
       },
       KindOf<EZipDamaged>},
      {"an add with no archive open", [&](TOvraZip& zip) { add(zip, "new.txt"); },
       KindOf<EZipState>},
      {"a comment on a directory rebuilt from local records",
       [&](TOvraZip& zip) {
         OpenBytes(zip, scanned);
         zip.SetCommentText("note");
       },
       KindOf<EZipState>},
      {"a replace on a directory rebuilt from local records",
       [&](TOvraZip& zip) {
         OpenBytes(zip, scanned);
         auto source = MemoryStreamOf("new");
         zip.ReplaceEntryData(0, *source);
       },
       KindOf<EZipState>},
      {"a name longer than 65535 bytes",
       [&](TOvraZip& zip) {
         OpenBytes(zip, empty.Bytes);
         add(zip, std::string(65536, 'n'));
       },
       KindOf<EZipArgument>},
      {"a comment longer than 65535 bytes",
       [&](TOvraZip& zip) {
         OpenBytes(zip, empty.Bytes);
         zip.SetCommentText(std::string(65536, 'c'));
       },
       KindOf<EZipArgument>},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.What);
    // Starts with no archive open, which the row without OpenBytes relies on.
    TOvraZip zip(nullptr);
    EXPECT_EQ(c.Kind([&] { c.Run(zip); }), "");
  }
}

}  // namespace
