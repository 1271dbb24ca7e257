// Salvage of damaged archives: which entries come back, which are reported
// lost and why, and the new archive written from them.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "EncryptedFixtures.h"
#include "OvraZip/OvraZip.h"
#include "rtl/Exceptions.h"
#include "rtl/Os.h"
#include "tests/support/Scratch.h"
#include "tests/support/ZipBuilder.h"

namespace {

using namespace ovrazip;
using namespace zipbuilder;
using testsupport::ReadBytes;
using testsupport::TScratchFolder;
using testsupport::WriteBytes;

using TNamed = std::vector<std::pair<std::string, std::string>>;  // name, bytes or reason

// Damages small archives in known ways and checks what TOvraZipSalvage makes of them. Each row of
// kCases builds its damaged bytes when the test runs and names the entries expected back and those
// expected lost. The parameterised test writes the bytes to a scratch file, salvages it, writes a
// new archive and salvages that one again, which must then be whole. Separate tests cover the
// metadata carried over, replaced data, the limit on work and a missing file.
const std::string kAlpha(300, 'a');
const std::string kBravo = "bravo, stored as it is";
const std::string kCharlie = std::string(200, 'c') + "harlie";

// Deflated and stored entries are mixed on purpose of coverage: deflated data marks its own end,
// while stored data can be delimited just by a recorded size, so the two differ once sizes are
// missing.
std::vector<TEntry> ThreeEntries(TDescriptor descriptor = TDescriptor::None) {
  std::vector<TEntry> entries = {Deflated("a.txt", kAlpha), Stored("b.bin", kBravo),
                                 Deflated("dir/c.txt", kCharlie)};
  for (TEntry& e : entries) e.Descriptor = descriptor;
  return entries;
}

TArchive Three() { return Build(ThreeEntries(), "archive note"); }

// Overwrites in place and keeps the length, so all offsets recorded elsewhere in the archive still
// hold.
std::string Zeroed(std::string bytes, size_t at, size_t length) {
  bytes.replace(at, length, std::string(length, '\0'));
  return bytes;
}

// x.txt twice, the directory listing only the first copy.
std::string TwoCopiesFirstListed() {
  const TArchive listed = Build({Stored("x.txt", "first")});
  TBuilder second;
  second.WithCentralDirectory = false;
  second.Add(Stored("x.txt", "second"));
  const std::string extra = second.Build().Bytes;
  // The second copy goes between the first entry and the directory. The first entry does not move,
  // so the offset the directory holds for it stays right.
  std::string bytes =
      listed.Bytes.substr(0, listed.CentralAt) + extra + listed.Bytes.substr(listed.CentralAt);
  const size_t endAt = listed.EndAt + extra.size();
  const uint32_t directoryAt = listed.CentralAt + static_cast<uint32_t>(extra.size());
  // Bytes 16 to 19 of the end record hold the directory's offset, low byte first. The directory
  // has moved by extra.size(), and without this change the offset would lead to the second copy's
  // local header.
  for (int i = 0; i < 4; ++i) bytes[endAt + 16 + i] = static_cast<char>(directoryAt >> (8 * i));
  return bytes;
}

struct TCase {
  const char* Label;
  std::function<std::string()> Damaged;
  TNamed Recovered;  // in order, with their bytes
  TNamed Lost;       // with the reason
  // Entries known of, which can be more than those recovered and lost together: of two copies
  // without a directory one is recovered and none reported lost, yet 2 are expected.
  int32_t Expected;
  // Concerns the archive, not its entries: with the directory zeroed all three come back, and it
  // is still not whole.
  bool Whole = false;
};

// Copies the strings above, so it has to stay below them: objects at this level are initialised in
// the order they are written.
const TNamed kAll = {{"a.txt", kAlpha}, {"b.bin", kBravo}, {"dir/c.txt", kCharlie}};

const TCase kCases[] = {
    {"intact", [] { return Three().Bytes; }, kAll, {}, 3, true},
    {"a byte of packed data changed",
     [] {
       TArchive a = Three();
       a.Bytes[a.Packed[1].Begin + 2] ^= 0x20;
       return a.Bytes;
     },
     {{"a.txt", kAlpha}, {"dir/c.txt", kCharlie}},
     {{"b.bin", "data fails its CRC-32"}},
     3},
    {"cut inside the last entry's data",
     [] {
       const TArchive a = Three();
       return a.Bytes.substr(0, a.Packed[2].Begin + 5);
     },
     {{"a.txt", kAlpha}, {"b.bin", kBravo}},
     {{"dir/c.txt", "cut short"}},
     3},
    {"cut inside a local header",
     [] {
       const TArchive a = Three();
       return a.Bytes.substr(0, a.LocalAt[2] + 20);
     },
     {{"a.txt", kAlpha}, {"b.bin", kBravo}},
     {},
     2},
    {"first local header zeroed",
     [] {
       const TArchive a = Three();
       return Zeroed(a.Bytes, a.LocalAt[0], 30);
     },
     {{"b.bin", kBravo}, {"dir/c.txt", kCharlie}},
     {{"a.txt", "local header not found"}},
     3},
    {"directory zeroed",
     [] {
       const TArchive a = Three();
       return Zeroed(a.Bytes, a.CentralAt, a.EndAt - a.CentralAt);
     },
     kAll,
     {},
     3},
    {"end record gone",
     [] {
       const TArchive a = Three();
       return a.Bytes.substr(0, a.EndAt);
     },
     kAll,
     {},
     3},
    {"bytes before the first entry",
     [] { return "From: someone\r\n\r\nPK" + Three().Bytes; },
     kAll,
     {},
     3},
    {"no directory, data descriptors behind deflated data",
     [] {
       std::vector<TEntry> entries = ThreeEntries(TDescriptor::WithSignature);
       entries.erase(entries.begin() + 1);
       TBuilder b;
       b.Entries = entries;
       b.WithCentralDirectory = false;
       return b.Build().Bytes;
     },
     {{"a.txt", kAlpha}, {"dir/c.txt", kCharlie}},
     {},
     2},
    {"data descriptors, sizes from the directory",
     [] { return Build(ThreeEntries(TDescriptor::WithoutSignature)).Bytes; },
     kAll,
     {},
     3,
     true},
    {"stored with a data descriptor and no directory: its size is nowhere",
     [] {
       TBuilder b;
       b.Entries = ThreeEntries(TDescriptor::WithSignature);
       b.WithCentralDirectory = false;
       return b.Build().Bytes;
     },
     {{"a.txt", kAlpha}, {"dir/c.txt", kCharlie}},
     {{"b.bin", "size not recorded"}},
     3},
    {"two copies of a name, no directory: the later",
     [] {
       TBuilder b;
       b.Add(Stored("x.txt", "first")).Add(Stored("x.txt", "second"));
       b.WithCentralDirectory = false;
       return b.Build().Bytes;
     },
     {{"x.txt", "second"}},
     {},
     2},
    {"two copies of a name: the one the directory points to",
     TwoCopiesFirstListed,
     {{"x.txt", "first"}},
     {},
     1},
    {"encrypted and unknown methods are not guessed at",
     [] {
       TEntry locked = Stored("locked.bin", "secret");
       locked.Flags = 1;
       TEntry other = Stored("other.bin", "packed by some method");
       other.Method = 98;  // PPMd, which no build reads
       return Build({locked, Stored("b.bin", kBravo), other}).Bytes;
     },
     {{"b.bin", kBravo}},
     // Six bytes flagged encrypted: too few for any encryption's header.
     {{"locked.bin", "damaged data"}, {"other.bin", "compression method 98 not supported"}},
     3},
};

class SalvageCase : public ::testing::TestWithParam<TCase> {};

TEST_P(SalvageCase, RecoversExactlyTheIntactEntries) {
  const TCase& c = GetParam();
  TScratchFolder folder("salvage");
  const std::string path = folder / "damaged.zip";
  WriteBytes(path, c.Damaged());

  TOvraZipSalvage salvage(path);
  TNamed recovered, lost;
  for (int32_t i = 0; i < salvage.Count(); ++i)
    recovered.emplace_back(salvage.Entry(i).FileName, salvage.ReadEntry(i));
  for (const TSalvageLoss& loss : salvage.Lost()) lost.emplace_back(loss.Name, loss.Reason);
  EXPECT_EQ(recovered, c.Recovered);
  EXPECT_EQ(lost, c.Lost);
  EXPECT_EQ(salvage.Expected(), c.Expected);
  EXPECT_EQ(salvage.Whole(), c.Whole);

  // The new archive reads back whole with the same entries.
  const std::string copy = folder / "salvaged.zip";
  salvage.WriteTo(copy);
  TOvraZipSalvage again(copy);
  // Lost entries must leave no trace in the new archive, or it would not count as whole.
  EXPECT_TRUE(again.Whole());
  TNamed reread;
  for (int32_t i = 0; i < again.Count(); ++i)
    reread.emplace_back(again.Entry(i).FileName, again.ReadEntry(i));
  EXPECT_EQ(reread, c.Recovered);
}

INSTANTIATE_TEST_SUITE_P(Damage, SalvageCase, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<TCase>& instance) {
                           std::string name;
                           for (const char* p = instance.param.Label; *p; ++p)
                             if (std::isalnum(static_cast<unsigned char>(*p))) name += *p;
                           return name;
                         });

// The surviving directory as witness, one case per rule: judged on the new
// archive's entries, byte for byte, and on the words for standard error.
struct TRule {
  const char* Label;
  std::function<std::string()> Damaged;
  TNamed Written;
  std::vector<std::string> Notes;
};

// An unlisted record inserted before the directory, the end record's offset
// following it.
std::string WithUnlisted(const TArchive& listed, const std::string& extra) {
  std::string bytes =
      listed.Bytes.substr(0, listed.CentralAt) + extra + listed.Bytes.substr(listed.CentralAt);
  const uint32_t directoryAt = listed.CentralAt + static_cast<uint32_t>(extra.size());
  for (int i = 0; i < 4; ++i)
    bytes[listed.EndAt + extra.size() + 16 + i] = static_cast<char>(directoryAt >> (8 * i));
  return bytes;
}

std::string LocalRecords(const TArchive& a) { return a.Bytes.substr(0, a.CentralAt); }

void SetVersionNeeded(std::string& bytes, size_t headerAt, uint16_t version) {
  bytes[headerAt] = static_cast<char>(version & 0xFF);
  bytes[headerAt + 1] = static_cast<char>(version >> 8);
}

const std::string kDots(200, '.');

const TRule kRules[] = {
    {"a foreign record of a recovered name is left out",
     [] {
       return WithUnlisted(Build({Stored("doc.xml", "ours"), Stored("b.bin", kBravo)}),
                           LocalRecords(Build({Stored("doc.xml", "theirs")})));
     },
     {{"doc.xml", "ours"}, {"b.bin", kBravo}},
     {"m: 1 other intact records of recovered names left out"}},
    {"a damaged local name: the directory's name",
     [] {
       TArchive a = Three();
       a.Bytes[a.LocalAt[0] + 30] ^= 0x01;
       return a.Bytes;
     },
     kAll,
     {}},
    {"two archives in one file: the last",
     [] {
       return Build({Stored("a1", "x"), Stored("shared", "A")}).Bytes +
              Build({Stored("b1", "y"), Stored("shared", "B")}).Bytes;
     },
     {{"b1", "y"}, {"shared", "B"}},
     {"m: 2 records of another archive in the file left out"}},
    {"a stale directory with a newer entry: kept and told",
     [] {
       const TArchive stale = Build({Stored("Document.xml", "old"), Stored("b.bin", kBravo)});
       const TArchive newer = Build({Stored("Document.xml", "newer"), Stored("b.bin", kBravo)});
       std::string bytes = LocalRecords(newer) + stale.Bytes.substr(stale.CentralAt);
       const size_t endAt = newer.CentralAt + (stale.EndAt - stale.CentralAt);
       for (int i = 0; i < 4; ++i)
         bytes[endAt + 16 + i] = static_cast<char>(newer.CentralAt >> (8 * i));
       return bytes;
     },
     {{"Document.xml", "newer"}, {"b.bin", kBravo}},
     {"m: Document.xml: recovered a version other than the directory records"}},
    {"a 0-byte header inside damaged data is no entry",
     [] {
       TArchive a = Build({Stored("a.bin", kDots), Stored("b.bin", kBravo)});
       TBuilder garbage;
       garbage.WithCentralDirectory = false;
       garbage.Add(Stored("sd/P", ""));
       const std::string header = garbage.Build().Bytes;
       a.Bytes.replace(a.Packed[0].Begin + 50, header.size(), header);
       return a.Bytes;
     },
     {{"b.bin", kBravo}},
     {"m: lost a.bin: data fails its CRC-32"}},
    {"version needed as written on a Mac",
     [] {
       TArchive a = Three();
       for (uint32_t at : a.LocalAt) SetVersionNeeded(a.Bytes, at + 4, 0x1400);
       return a.Bytes.substr(0, a.EndAt);
     },
     kAll,
     {}},
};

class SalvageRule : public ::testing::TestWithParam<TRule> {};

TEST_P(SalvageRule, WritesTheEntriesTheDirectoryVouchesFor) {
  const TRule& c = GetParam();
  TScratchFolder folder("salvage");
  const std::string path = folder / "m";
  WriteBytes(path, c.Damaged());
  TOvraZipSalvage salvage(path);
  EXPECT_EQ(SalvageNotes(salvage, "m"), c.Notes);
  const std::string copy = folder / "new.zip";
  salvage.WriteTo(copy);

  TOvraZip zip(nullptr);
  zip.OpenArchiveFile(copy);
  ASSERT_TRUE(zip.IsZipFile());
  TNamed written;
  for (int32_t i = 0; i < zip.EntryList().Count(); ++i) {
    TOvraZipEntriesEntry& entry = *zip.EntryList().GetEntry(i);
    rtl::TMemoryStream bytes;
    zip.EntryList().ExtractToStream(entry, bytes);
    written.emplace_back(entry.FileName(), bytes.Bytes());
  }
  EXPECT_EQ(written, c.Written);
}

INSTANTIATE_TEST_SUITE_P(Witness, SalvageRule, ::testing::ValuesIn(kRules),
                         [](const ::testing::TestParamInfo<TRule>& instance) {
                           std::string name;
                           for (const char* p = instance.param.Label; *p; ++p)
                             if (std::isalnum(static_cast<unsigned char>(*p))) name += *p;
                           return name;
                         });

// A local header starting 1 to 3 bytes before the scan's 64 KiB boundary is
// found, and the directory's offsets are shifted by the bytes before the
// archive: the first local name is damaged, so only its offset leads to it.
TEST(Salvage, FindsRecordsAcrossTheScansBoundaryBehindBytesBefore) {
  for (size_t before : {65533u, 65534u, 65535u}) {
    SCOPED_TRACE(before);
    TArchive a = Three();
    a.Bytes[a.LocalAt[0] + 30] ^= 0x01;
    TScratchFolder folder("salvage");
    WriteBytes(folder / "m", std::string(before, 'x') + a.Bytes);
    TOvraZipSalvage salvage(folder / "m");
    TNamed recovered;
    for (int32_t i = 0; i < salvage.Count(); ++i)
      recovered.emplace_back(salvage.Entry(i).FileName, salvage.ReadEntry(i));
    EXPECT_EQ(recovered, kAll);
    EXPECT_TRUE(salvage.Lost().empty());
  }
}

// The archive that counts is the reader's: the outer one, whose comment
// holds another archive; the inner one's records are the comment's bytes.
TEST(Salvage, AnArchiveInTheCommentIsComment) {
  const std::string path = TESSALY_CORPUS_DIR "/libzip/zip-in-archive-comment.zip";
  if (!rtl::os::FileExists(path)) GTEST_SKIP() << "no " << path << " in the corpus";
  TOvraZipSalvage salvage(path);
  EXPECT_TRUE(salvage.Whole());
  ASSERT_EQ(salvage.Count(), 1);
  EXPECT_EQ(salvage.Entry(0).FileName, "test");
  EXPECT_TRUE(SalvageNotes(salvage, "m").empty());
}

// Names with control characters are names like any other; only what is
// printed escapes them.
TEST(Salvage, NamesWithControlCharacters) {
  const TNamed named = {{"tab\there", "1"}, {"cr\rlf\n", "2"}, {"esc\x1b[31m", "3"}};
  std::vector<TEntry> entries;
  for (const auto& [name, bytes] : named) entries.push_back(Stored(name, bytes));
  const TArchive a = Build(entries);
  TScratchFolder folder("salvage");
  WriteBytes(folder / "whole", a.Bytes);
  EXPECT_TRUE(TOvraZipSalvage(folder / "whole").Whole());

  std::string damaged = a.Bytes.substr(0, a.EndAt);
  damaged[a.LocalAt[2] + 30 + named[2].first.size()] ^= 0x01;  // the last entry's data
  WriteBytes(folder / "m", damaged);
  TOvraZipSalvage salvage(folder / "m");
  TNamed recovered;
  for (int32_t i = 0; i < salvage.Count(); ++i)
    recovered.emplace_back(salvage.Entry(i).FileName, salvage.ReadEntry(i));
  EXPECT_EQ(recovered, TNamed(named.begin(), named.begin() + 2));
  EXPECT_EQ(SalvageNotes(salvage, "m"),
            std::vector<std::string>{"m: lost esc\\x1b[31m: data fails its CRC-32"});
}

std::vector<std::string> FolderItems(const std::string& path) {
  std::vector<std::string> names;
  for (const auto& item : std::filesystem::directory_iterator(path))
    names.push_back(item.path().filename().string());
  // A directory iterator promises no order, so the names are sorted before they are compared.
  std::sort(names.begin(), names.end());
  return names;
}

// A salvage killed while writing left its staged file beside the new
// archive; the next salvage to that archive removes it, and nothing else.
TEST(Salvage, WritingTheNewArchiveRemovesAKilledRunsStagedFile) {
  TScratchFolder folder("salvage");
  const std::string path = folder / "damaged.zip";
  WriteBytes(path, "stub" + Build({Stored("a.txt", kAlpha)}).Bytes);
  const std::string leftover = "new.zip.ovz-" + std::string(32, 'a');
  const std::string users = "new.zip.ovz-" + std::string(32, 'x');
  WriteBytes(folder / leftover, "killed");
  WriteBytes(folder / users, "mine");

  TOvraZipSalvage(path).WriteTo(folder / "new.zip");
  EXPECT_EQ(FolderItems(folder.Path()),
            (std::vector<std::string>{"damaged.zip", "new.zip", users}));
}

// Name, times, attributes and comments (byte for byte, line breaks too) come
// from the surviving directory; a local extra field that readers refuse is
// left out, a sound one kept.
TEST(Salvage, WritesWhatTheDirectoryDescribes) {
  TEntry padded = Deflated("padded.txt", kAlpha);
  padded.LocalExtra = "MJHI\x04" + std::string(10, 'x');  // claims 18760 bytes
  padded.Comment = "entry note";
  padded.ExternalAttributes = 0x21;
  padded.TimeDate = kDosTime + 1;
  TEntry sound = Stored("sound.bin", kBravo);
  sound.LocalExtra = std::string("\x55\x54\x05\x00\x01\x00\x00\x00\x00", 9);
  TScratchFolder folder("salvage");
  const std::string path = folder / "damaged.zip";
  WriteBytes(path, "stub" + Build({padded, sound}, "archive\nnote").Bytes);

  TOvraZipSalvage salvage(path);
  ASSERT_EQ(salvage.Count(), 2);
  EXPECT_FALSE(salvage.Whole());
  const std::string copy = folder / "new.zip";
  salvage.WriteTo(copy);
  EXPECT_EQ(FolderItems(folder.Path()), (std::vector<std::string>{"damaged.zip", "new.zip"}));

  TOvraZip zip(nullptr);
  zip.OpenArchiveFile(copy);
  ASSERT_TRUE(zip.IsZipFile());
  EXPECT_EQ(zip.CommentText(), "archive\nnote");
  const TOvraZipEntriesEntry& first = *zip.EntryList().GetEntry(0);
  EXPECT_EQ(first.CentralHeader.FileComment, "entry note");
  EXPECT_EQ(first.CentralHeader.ExternalFileAttributes, 0x21u);
  EXPECT_EQ(first.CentralHeader.LastModFileTimeDate, kDosTime + 1);
  EXPECT_EQ(first.LocalHeader.ExtraFieldLength, 0);
  EXPECT_EQ(zip.EntryList().GetEntry(1)->LocalHeader.ExtraField, sound.LocalExtra);
}

TEST(Salvage, ReplacedDataKeepsItsPlace) {
  TScratchFolder folder("salvage");
  const std::string path = folder / "damaged.zip";
  const TArchive a = Three();
  WriteBytes(path, a.Bytes.substr(0, a.EndAt));
  TOvraZipSalvage salvage(path);
  ASSERT_EQ(salvage.Count(), 3);
  salvage.ReplaceEntry(1, "edited");
  // Empty data keeps the entry as an empty file; it does not remove it.
  salvage.ReplaceEntry(2, "");
  const std::string copy = folder / "new.zip";
  salvage.WriteTo(copy);

  TOvraZipSalvage again(copy);
  ASSERT_EQ(again.Count(), 3);
  EXPECT_EQ(again.Entry(1).FileName, "b.bin");
  EXPECT_EQ(again.ReadEntry(0), kAlpha);
  EXPECT_EQ(again.ReadEntry(1), "edited");
  EXPECT_EQ(again.ReadEntry(2), "");
  // Replacements go to the new archive, and the damaged file keeps its bytes.
  EXPECT_EQ(ReadBytes(path), a.Bytes.substr(0, a.EndAt));
}

// New data of more than one deflate block is packed in blocks on the
// component's threads, as an add packs it.
TEST(Salvage, ReplacedDataLargerThanABlockReadsBack) {
  TScratchFolder folder("salvage");
  const std::string path = folder / "damaged.zip";
  const TArchive a = Three();
  WriteBytes(path, a.Bytes.substr(0, a.EndAt));
  std::string large;
  for (int i = 0; large.size() < 600 * 1024; ++i) large += "line " + std::to_string(i) + "\n";
  TOvraZipSalvage salvage(path);
  ASSERT_EQ(salvage.Count(), 3);
  salvage.ReplaceEntry(1, large);
  const std::string copy = folder / "new.zip";
  salvage.WriteTo(copy);

  TOvraZip zip(nullptr);
  zip.OpenArchiveFile(copy);
  ASSERT_TRUE(zip.IsZipFile());
  const TOvraZipEntriesEntry& replaced = *zip.EntryList().GetEntry(1);
  EXPECT_EQ(replaced.CompressionMethod(), 8);
  EXPECT_LT(replaced.CompressedSize(), large.size() / 2);
  TOvraZipSalvage again(copy);
  EXPECT_TRUE(again.Whole());
  EXPECT_EQ(again.ReadEntry(1), large);
}

// Thousands of overlapping stored candidates, each claiming the rest of the
// file: checking every one in full would read the file thousands of times.
TEST(Salvage, OverlappingCandidatesCostBoundedWork) {
  std::string bytes;
  const size_t count = 80000, step = 40;
  for (size_t i = 0; i < count; ++i) {
    // What remains of the file after this header (30 bytes) and name (5). The first candidate
    // claims 80000 * 40 - 35 = 3199965 bytes and the last one 5, so checking all of them in full
    // would read about 128 GB from a file of 3.2 MB.
    const auto rest = static_cast<uint32_t>((count - i) * step - 35);
    std::string h;
    Put32(h, 0x04034B50);
    Put16(h, 20);
    Put16(h, 0);
    Put16(h, 0);
    Put32(h, kDosTime);
    Put32(h, 0x12345678);
    Put32(h, rest);
    Put32(h, rest);
    Put16(h, 5);
    Put16(h, 0);
    h += "n.bin";
    // Pads to 40 bytes, so each header starts inside the data that the ones before it claim.
    bytes += h + std::string(step - h.size(), 'z');
  }
  TScratchFolder folder("salvage");
  const std::string path = folder / "many.zip";
  WriteBytes(path, bytes);
  TOvraZipSalvage salvage(path);
  EXPECT_EQ(salvage.Count(), 0);
  // One loss carries the entry's name, and a single further one stands for the candidates left
  // unexamined, so the list stays short too.
  ASSERT_EQ(salvage.Lost().size(), 2u);
  EXPECT_EQ(salvage.Lost()[0].Name, "n.bin");
  EXPECT_EQ(salvage.Lost()[1].Reason, "not examined: too much damage");
}

TEST(Salvage, AFileThatCannotBeReadRaises) {
  TScratchFolder folder("salvage");
  // The constructor itself reads the file, so the error comes from there and not from a later
  // call.
  EXPECT_THROW(TOvraZipSalvage(folder / "absent.zip"), rtl::Exception);
}

// Encrypted entries are kept as their records hold them; only with the
// password is their data checked, and only then is a damaged one lost.
TEST(Salvage, EncryptedEntriesAreKeptAsFoundAndCheckedWithThePassword) {
  using encryptedfixtures::Aes;
  using encryptedfixtures::Traditional;
  const std::string text(5000, 't');
  TEntry damaged = Aes(Deflated("bad.txt", text), "pw", 1, 2);
  damaged.Packed.back() ^= 1;  // its authentication code
  TBuilder b;
  b.Add(Traditional(Deflated("old.txt", text), "pw"))
      .Add(Aes(Stored("aes.txt", text), "pw", 3, 2))
      .Add(damaged)
      .Add(Stored("plain.txt", kBravo));
  b.WithCentralDirectory = false;
  struct TRow {
    std::string Password;
    std::vector<std::string> Kept, Unverified;
    TNamed Lost;
  };
  const TRow rows[] = {
      {"", {"old.txt", "aes.txt", "bad.txt", "plain.txt"}, {"old.txt", "aes.txt", "bad.txt"}, {}},
      {"wrong",
       {"old.txt", "aes.txt", "bad.txt", "plain.txt"},
       {"old.txt", "aes.txt", "bad.txt"},
       {}},
      {"pw", {"old.txt", "aes.txt", "plain.txt"}, {}, {{"bad.txt", "damaged data"}}},
  };
  for (const TRow& row : rows) {
    SCOPED_TRACE("password '" + row.Password + "'");
    TScratchFolder folder("salvage");
    WriteBytes(folder / "damaged.zip", b.Build().Bytes);
    TOvraZipSalvage salvage(folder / "damaged.zip", row.Password);
    std::vector<std::string> kept;
    for (int32_t i = 0; i < salvage.Count(); ++i) kept.push_back(salvage.Entry(i).FileName);
    TNamed lost;
    for (const TSalvageLoss& loss : salvage.Lost()) lost.emplace_back(loss.Name, loss.Reason);
    EXPECT_EQ(kept, row.Kept);
    EXPECT_EQ(salvage.Unverified(), row.Unverified);
    EXPECT_EQ(lost, row.Lost);
    // Written as found: the password reads the new archive's entries.
    salvage.WriteTo(folder / "salvaged.zip");
    TOvraZip zip(nullptr);
    zip.OpenReadOnly(folder / "salvaged.zip");
    zip.SetPassword("pw");
    for (const char* name : {"old.txt", "aes.txt"}) {
      rtl::TMemoryStream out;
      zip.EntryList().ExtractToStream(*zip.EntryList().GetEntry(zip.EntryList().IndexOfName(name)),
                                      out);
      EXPECT_TRUE(out.Bytes() == text) << name;
    }
  }
}

}  // namespace
