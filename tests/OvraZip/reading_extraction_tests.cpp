// Selection by mask and extraction: overwrite decisions, paths that would
// leave the target folder, attributes, progress and damaged entries.
#include <gtest/gtest.h>
#if !defined(_WIN32)
#include <sys/stat.h>
#endif

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <filesystem>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "OvraZip/OvraZip.h"
#include "read/ExtractionTesting.h"
#include "reading_support.h"
#include "rtl/Exceptions.h"
#include "rtl/Os.h"
#include "tests/support/ZipBuilder.h"
#include "tests/support/ZipTestAccess.h"

using namespace ovrazip;

namespace {

using namespace zipbuilder;
using readingtest::EntryData;
using readingtest::Join;
using readingtest::OpenBytes;
using readingtest::ReadBytes;
using readingtest::TScratchFolder;
using readingtest::WriteBytes;

// The path delimiter as a string, so that expected paths can be put together with + on each
// platform.
const std::string D(1, rtl::os::PathDelim);

std::vector<std::string> MarkedNames(TOvraZip& zip) {
  std::vector<std::string> names;
  for (int i = 0; i < zip.EntryList().Count(); ++i)
    if (zip.EntryList().GetEntry(i)->Marked)
      names.push_back(zip.EntryList().GetEntry(i)->CentralHeader.FileName);
  return names;
}

TEST(SelectMatching, MasksOnLocalNamesAddUp) {
  TBuilder b;
  b.Add(Stored("Document.xml", "")).Add(Stored("bin/a.bin", "")).Add(Stored("bin/data", ""));
  b.Add(Folder("res.d/")).Add(Stored("notes.txt", ""));
  TOvraZip zip(nullptr);
  OpenBytes(zip, b.Build().Bytes);
  // The mask asks for a dot, unlike a Windows file dialog: bin/data has none and stays unmarked,
  // while the folder res.d/ is marked like a file.
  zip.SelectMatching("*.*");
  EXPECT_EQ(MarkedNames(zip),
            (std::vector<std::string>{"Document.xml", "bin/a.bin", "res.d/", "notes.txt"}));

  TOvraZip other(nullptr);
  OpenBytes(other, b.Build().Bytes);
  // Case is ignored in masks on each platform, unlike in IndexOfName.
  other.SelectMatching("*.XML");
  EXPECT_EQ(MarkedNames(other), (std::vector<std::string>{"Document.xml"}));
  // A call only adds marks. Document.xml stays marked although it doesn't match this mask.
  other.SelectMatching("*.txt");
  EXPECT_EQ(MarkedNames(other), (std::vector<std::string>{"Document.xml", "notes.txt"}));
  // The stored names use a slash, the mask the platform's delimiter. Two marks from before and the
  // two entries under bin make 4.
  other.SelectMatching("bin" + D + "*");  // names are matched in local form
  EXPECT_EQ(MarkedNames(other).size(), 4u);
  EXPECT_THROW(other.SelectMatching("[a"), rtl::EMaskException);
}

// The mask is looked at only when there is an entry to compare with, so a caller can't use an
// empty archive to find out whether a mask is valid.
TEST(SelectMatching, InvalidMaskOnNoEntriesIsNotTested) {
  TOvraZip zip(nullptr);
  OpenBytes(zip, TBuilder().Build().Bytes);
  EXPECT_NO_THROW(zip.SelectMatching("[a"));
}

// GoogleTest makes a new fixture object for each test, so marks, overwrite action and target
// folder don't carry over from one test to the next. Within a test they do carry over, across
// repeated Open and ExtractSelectedTo calls.
class ExtractionTest : public ::testing::Test {
 protected:
  void Open(const TBuilder& b) {
    OpenBytes(zip, b.Build().Bytes);
    // A failing ASSERT leaves only this helper, not the test that called it, so the test goes on
    // with an archive that didn't open.
    ASSERT_TRUE(zip.IsZipFile());
  }
  std::string Target(const std::string& name) const { return target / name; }

  // Members are destroyed in reverse order, so zip goes before the folder it extracted to.
  TScratchFolder target;
  TOvraZip zip{nullptr};
};

TEST_F(ExtractionTest, FoldersOfEntriesAreRecreated) {
  TBuilder b;
  b.Add(Deflated("dir/sub/a.txt", "deep")).Add(Stored("top.txt", "top")).Add(Folder("empty/"));
  Open(b);
  // Needed in each test that expects files: the action a new object starts with is to skip, and
  // then no file is written.
  zip.SetOverwriteAction(oaOverwrite);
  zip.SelectMatching("*");
  zip.ExtractSelectedTo(target.Path());
  EXPECT_EQ(ReadBytes(Target("dir" + D + "sub" + D + "a.txt")), "deep");
  EXPECT_EQ(ReadBytes(Target("top.txt")), "top");
  EXPECT_TRUE(rtl::os::DirectoryExists(Target("empty")));
  // marks stay, and a second call extracts again
  EXPECT_EQ(MarkedNames(zip).size(), 3u);
  // Changing the file first makes the second extraction visible. Without it the last check would
  // pass even if nothing were written.
  WriteBytes(Target("top.txt"), "changed");
  zip.ExtractSelectedTo(target.Path());
  EXPECT_EQ(ReadBytes(Target("top.txt")), "top");
}

TEST_F(ExtractionTest, FolderNamesWithoutTheFolderAttribute) {
  TBuilder b;
  TEntry bin = Stored("bin/", "");
  // Only the trailing slash says that this is a folder. Taken for an empty file, it would occupy
  // the name bin and bin/x could not be created.
  bin.ExternalAttributes = 0x20;  // as jar and bsdtar write them
  b.Add(bin).Add(Stored("bin/x", "x"));
  Open(b);
  zip.SetOverwriteAction(oaOverwrite);
  zip.SelectMatching("*");
  zip.ExtractSelectedTo(target.Path());
  EXPECT_TRUE(rtl::os::DirectoryExists(Target("bin")));
  EXPECT_EQ(ReadBytes(Target("bin" + D + "x")), "x");
}

// No overwrite action is set here. Skipping holds even for files that don't exist yet, but the
// parent folder is made before that decision and stays behind empty.
TEST_F(ExtractionTest, DefaultSkipWritesNoFileButMakesFolders) {
  TBuilder b;
  b.Add(Stored("d/a.txt", "a")).Add(Stored("b.txt", "b"));
  Open(b);
  zip.SelectMatching("*");
  zip.ExtractSelectedTo(target.Path());
  EXPECT_TRUE(rtl::os::DirectoryExists(Target("d")));
  EXPECT_FALSE(rtl::os::FileExists(Target("d" + D + "a.txt")));
  EXPECT_FALSE(rtl::os::FileExists(Target("b.txt")));
}

// Three marked entries, the first two with existing files; the handler
// answers from a script and records whom it was asked about.
TEST_F(ExtractionTest, OverwriteActionsAndTheHandler) {
  // The handler is asked only when a file exists, and its answer stays in force for the entries
  // after it. In the first case "1" is answered with overwrite and "2" with skip; "3" is absent,
  // nobody is asked, and the last answer, skip, leaves it unwritten. The two All actions end the
  // asking, whether set from the start or given as an answer.
  struct Case {
    TOverwriteAction start;
    std::vector<TOverwriteAction> answers;
    std::vector<std::string> asked;  // file names
    std::string results;             // n: new bytes, o: old bytes, -: absent
  } cases[] = {
      {oaSkip, {oaOverwrite, oaSkip}, {"1", "2"}, "no-"},
      {oaSkip, {oaSkip, oaOverwrite}, {"1", "2"}, "onn"},
      {oaOverwrite, {oaSkipAll}, {"1"}, "oo-"},
      {oaOverwrite, {oaOverwriteAll}, {"1"}, "nnn"},
      {oaOverwrite, {oaSkip, oaOverwrite}, {"1", "2"}, "onn"},
      {oaOverwriteAll, {}, {}, "nnn"},
      {oaSkipAll, {}, {}, "oo-"},
  };
  TBuilder b;
  b.Add(Stored("1", "new1")).Add(Stored("2", "new2")).Add(Stored("3", "new3"));
  Open(b);
  zip.SelectMatching("*");
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.start) + " then " + std::to_string(c.answers.size()) +
                 " answers");
    // Brings the folder back to the same state before each case: the first two files old, the
    // third absent.
    for (const char* name : {"1", "2", "3"}) rtl::os::DeleteFile(Target(name));
    WriteBytes(Target("1"), "old1");
    WriteBytes(Target("2"), "old2");
    std::vector<std::string> asked;
    size_t next = 0;
    zip.SetOnOverwriteFile([&](TOvraZip& sender, std::string& fileName, TOverwriteAction& action) {
      EXPECT_EQ(&sender, &zip);
      // The handler gets the full path. The names are one character long, so the last character is
      // enough.
      asked.push_back(fileName.substr(fileName.size() - 1));
      fileName = Target("elsewhere");  // not used
      // When the script has run out, the action passed in is left as it is. A question too many
      // then shows up in asked.
      action = next < c.answers.size() ? c.answers[next++] : action;
    });
    zip.SetOverwriteAction(c.start);
    zip.ExtractSelectedTo(target.Path());
    // Answers count for the running call only, and the property keeps the value that was set
    // before it.
    EXPECT_EQ(zip.OverwriteAction(), c.start);
    EXPECT_EQ(asked, c.asked);
    std::string results;
    for (const char* name : {"1", "2", "3"}) {
      const std::string path = Target(name);
      const std::string bytes = rtl::os::FileExists(path) ? ReadBytes(path) : "";
      // The first byte tells the source: 'n' from "new1", 'o' from "old1". An absent file reads as
      // empty here and becomes '-'.
      results += bytes.empty() ? '-' : bytes[0];
    }
    EXPECT_EQ(results, c.results);
    EXPECT_FALSE(rtl::os::FileExists(Target("elsewhere")));
  }
}

TEST_F(ExtractionTest, FullDiskIsAnError) {
  // A small entry stays in the file stream's buffer until the file is
  // closed; the failing write must still be reported.
  if (rtl::os::PathDelim != '/' || !std::filesystem::exists("/dev/full"))
    GTEST_SKIP() << "needs /dev/full";
  TBuilder b;
  b.Add(Deflated("a.txt", "some text that fits in any buffer"));
  Open(b);
  EXPECT_THROW(zip.EntryList().ExtractToFile(*zip.EntryList().GetEntry(0), "/dev/full"),
               rtl::EWriteError);
}

TEST_F(ExtractionTest, NamesThatWouldLeaveTheTargetAreRefused) {
  // The check must hold for a ".." at the start, one that outweighs the folders before it, one
  // behind a backslash even where that is no delimiter, one with a trailing space, which Windows
  // drops from names, and one that leads the path once the drive is removed.
  std::vector<std::string> names = {"../a.txt", "dir/../../a.txt", "..\\a.txt", "d/.. /a.txt",
                                    "C:/../a.txt"};
  // Windows would read a colon past the drive as a drive or a data stream.
  if (rtl::os::PathDelim == '\\') names.push_back("C:a.txt");
  for (const std::string& name : names) {
    SCOPED_TRACE(name);
    TBuilder b;
    b.Add(Stored(name, "escaped"));
    TOvraZip one(nullptr);
    OpenBytes(one, b.Build().Bytes);
    one.SetOverwriteAction(oaOverwrite);
    one.SelectMatching("*");
    // Two levels down, so that what a failing guard writes stays in the
    // scratch folder.
    const std::string deep = Join(Join(target.Path(), "one"), "two");
    // The folder is made beforehand, so the expected error can only come from the entry name.
    ASSERT_TRUE(rtl::os::ForceDirectories(deep));
    try {
      one.ExtractSelectedTo(deep);
      ADD_FAILURE() << "no error";
    } catch (const rtl::Exception& e) {
      // The message carries the name as stored in the archive, followed by a space.
      EXPECT_EQ(e.Message(), "Cannot process this file: " + name + " ");
    }
    // These are the places one and two levels above the extraction folder, where "../a.txt" and a
    // doubled ".." would end up.
    EXPECT_FALSE(rtl::os::FileExists(Join(deep + D + "..", "a.txt")));
    EXPECT_FALSE(rtl::os::FileExists(Join(deep + D + ".." + D + "..", "a.txt")));
  }
}

// Such names are accepted and made relative: the leading slash or the drive goes, and the rest is
// put under the target.
TEST_F(ExtractionTest, AbsoluteNamesStayInsideTheTarget) {
  TBuilder b;
  b.Add(Stored("/abs/a.txt", "a")).Add(Stored("C:/drive/b.txt", "b"));
  // Server and share become folders here, while IndexOfName drops them when it compares names.
  b.Add(Stored("//srv/share/unc/c.txt", "c"));
  Open(b);
  zip.SetOverwriteAction(oaOverwrite);
  zip.SelectMatching("*");
  zip.ExtractSelectedTo(target.Path());
  EXPECT_EQ(ReadBytes(Target("abs" + D + "a.txt")), "a");
  EXPECT_EQ(ReadBytes(Target("drive" + D + "b.txt")), "b");
  EXPECT_EQ(ReadBytes(Target("srv" + D + "share" + D + "unc" + D + "c.txt")), "c");
}

TEST_F(ExtractionTest, Attributes) {
  TEntry readOnly = Stored("ro.txt", "r");
  // 0x21 is the archive bit 0x20 plus the read-only bit 0x01. Only the second is checked below.
  readOnly.ExternalAttributes = 0x21;
  TEntry plain = Stored("plain.txt", "p");
  plain.ExternalAttributes = 0;
  TBuilder b;
  b.Add(readOnly).Add(plain);
  Open(b);
  zip.SetOverwriteAction(oaOverwrite);
  zip.SelectMatching("*");
  zip.ExtractSelectedTo(target.Path());
  EXPECT_NE(rtl::os::FileGetAttr(Target("ro.txt")) & rtl::os::faReadOnly, 0u);
  EXPECT_EQ(rtl::os::FileGetAttr(Target("plain.txt")) & rtl::os::faReadOnly, 0u);

  // A second, empty folder, because ro.txt in the first one is already there and read-only. The
  // marks are still set, so the entries needn't be selected again.
  TScratchFolder second;
  zip.SetApplyAtributes(false);
  zip.ExtractSelectedTo(second.Path());
  EXPECT_EQ(rtl::os::FileGetAttr(second / "ro.txt") & rtl::os::faReadOnly, 0u);
}

TEST(ExtractToStream, ProgressEvents) {
  // 100,000 packed bytes: incompressible data, stored as deflate blocks
  std::string noise(99000, '\0');
  uint32_t x = 12345;
  for (char& c : noise) c = static_cast<char>((x = x * 1103515245u + 12345u) >> 24);
  TEntry big = Deflated("noise", noise, 0);
  big.Packed += std::string(100000 - big.Packed.size(), '\0');  // padding after the end
  ASSERT_EQ(big.Packed.size(), 100000u);
  // -1: some count of bytes inflated from the first chunk
  struct Case {
    TEntry entry;
    std::vector<std::pair<int, int>> events;
  } cases[] = {
      {big, {{0, 99000}, {-1, 99000}}},
      {Deflated("small", "hello hello hello"), {{0, 17}}},
      {Deflated("empty", ""), {}},
      {Stored("stored", "12345"), {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.entry.Name);
    TBuilder b;
    b.Add(c.entry);
    TOvraZip zip(nullptr);
    OpenBytes(zip, b.Build().Bytes);
    std::vector<std::pair<int, int>> events;
    zip.SetOnDecompressFile(
        [&](TOvraZip&, int32_t current, int32_t total) { events.emplace_back(current, total); });
    EXPECT_EQ(EntryData(zip, 0), c.entry.Plain);
    EXPECT_EQ(TZipTestAccess::PendingSize(zip), static_cast<int32_t>(c.entry.Plain.size()));
    ASSERT_EQ(events.size(), c.events.size());
    for (size_t i = 0; i < events.size(); ++i) {
      EXPECT_EQ(events[i].second, c.events[i].second);
      if (c.events[i].first >= 0)
        EXPECT_EQ(events[i].first, c.events[i].first);
      else
        EXPECT_TRUE(events[i].first > 0 && events[i].first < events[i].second) << events[i].first;
    }
  }
}

TEST(ExtractToStream, PackedDataHeaderFollowsTheDeflateOption) {
  struct Case {
    uint16_t flags;
    uint8_t flg;
  } cases[] = {{0, 0x9C}, {2, 0xDA}, {4, 0x5E}, {6, 0x01}};
  for (const Case& c : cases) {
    TEntry e = Deflated("a", std::string(100, 'a'));
    e.Packed.resize(100);
    e.Flags = c.flags;
    TBuilder b;
    b.Add(e);
    TOvraZip zip(nullptr);
    OpenBytes(zip, b.Build().Bytes);
    rtl::TMemoryStream packed;
    EXPECT_EQ(zip.EntryList().GetEntry(0)->ReadPackedData(packed), 102);
    const std::string bytes = packed.Bytes();
    EXPECT_EQ(static_cast<uint8_t>(bytes[0]), 0x78);
    EXPECT_EQ(static_cast<uint8_t>(bytes[1]), c.flg) << c.flags;
    EXPECT_EQ(bytes.substr(2), e.Packed);
  }
}

// Every way an entry can be damaged raises, and the target gets nothing.
TEST(ExtractToStream, DamagedEntriesRaiseAndWriteNothing) {
  const std::string plain =
      "The quick brown fox jumps over the lazy dog. " + std::string(2000, 'z');
  auto deflated = [&] { return Deflated("e.txt", plain); };
  auto spoilt = [](TEntry e, auto change) {
    change(e);
    return e;
  };
  struct Case {
    const char* what;
    TEntry entry;
    bool spoilLocalSignature;
    std::string message;
  } cases[] = {
      {"local header missing", deflated(), true, "Damaged data in file: e.txt "},
      {"stored, local header missing", Stored("e.txt", "abc"), true,
       "Damaged data in file: e.txt "},
      {"empty stored, local header missing", Stored("e.txt", ""), true,
       "Damaged data in file: e.txt "},
      {"packed data short", spoilt(deflated(), [](TEntry& e) { e.CompressedSize = 100000; }), false,
       "Damaged data in file: e.txt "},
      {"local size smaller", spoilt(deflated(), [](TEntry& e) { e.LocalCompressedSize = 3; }),
       false, ""},  // the central size counts
      {"inflates short", spoilt(deflated(), [&](TEntry& e) { e.UncompressedSize = 5000; }), false,
       "Damaged data in file: e.txt "},
      {"crc differs", spoilt(deflated(), [](TEntry& e) { e.Crc32 = 0x12345678; }), false,
       "Damaged data in file: e.txt "},
      {"stored crc differs", spoilt(Stored("e.txt", "abc"), [](TEntry& e) { e.Crc32 = 1; }), false,
       "Damaged data in file: e.txt "},
      {"stored short", spoilt(Stored("e.txt", "abc"), [](TEntry& e) { e.UncompressedSize = 4; }),
       false, "Damaged data in file: e.txt "},
      {"stored sizes differ",
       spoilt(Stored("e.txt", "abc"), [](TEntry& e) { e.UncompressedSize = 0; }), false,
       "Damaged data in file: e.txt "},
      {"size of 4 GB",
       spoilt(Stored("e.txt", "abc"),
              [](TEntry& e) {
                e.CompressedSize = 0xFFFFFFFF;
                e.UncompressedSize = 0xFFFFFFFF;
              }),
       false, "Damaged data in file: e.txt "},
      {"inflated size of 4 GB",
       spoilt(deflated(), [](TEntry& e) { e.UncompressedSize = 0xFFFFFFFF; }), false,
       "Damaged data in file: e.txt "},
      {"2 GiB from enough packed data",
       spoilt(deflated(),
              [](TEntry& e) {
                e.Packed = std::string(3 << 20, 'x');
                e.UncompressedSize = 0x80000000u;
              }),
       false, "Error"},
      {"reserved block type", spoilt(deflated(), [](TEntry& e) { e.Packed = "\x07\x00\x00\x00"; }),
       false, "Error"},
      {"method 98 (PPMd)", spoilt(deflated(), [](TEntry& e) { e.Method = 98; }), false,
       "Cannot process this file: e.txt "},
      {"encrypted", spoilt(deflated(), [](TEntry& e) { e.Flags = 1; }), false,
       "Cannot process this file: e.txt "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TBuilder b;
    b.Add(c.entry);
    TArchive a = b.Build();
    if (c.spoilLocalSignature) a.Bytes[a.LocalAt[0]] = 'Q';
    TOvraZip zip(nullptr);
    // A ZIP64 marker with no ZIP64 field behind it is damage the directory shows.
    try {
      OpenBytes(zip, a.Bytes);
    } catch (const EZipDamaged& e) {
      EXPECT_EQ(e.Message(), c.message);
      continue;
    }
    ASSERT_TRUE(zip.IsZipFile());
    rtl::TMemoryStream out;
    if (c.message.empty()) {
      zip.EntryList().ExtractToStream(*zip.EntryList().GetEntry(0), out);
      EXPECT_EQ(out.Bytes(), c.entry.Plain);
      continue;
    }
    try {
      zip.EntryList().ExtractToStream(*zip.EntryList().GetEntry(0), out);
      ADD_FAILURE() << "no error";
    } catch (const rtl::Exception& e) {
      EXPECT_EQ(e.Message(), c.message);
      // The kind tells what the text says, for callers that must not read it.
      if (c.message.rfind("Damaged", 0) == 0)
        EXPECT_NE(dynamic_cast<const EZipDamaged*>(&e), nullptr);
      else if (c.message.rfind("Cannot", 0) == 0)
        EXPECT_NE(dynamic_cast<const EZipUnsupported*>(&e), nullptr);
      else if (const auto* zlib = dynamic_cast<const EZlibError*>(&e))
        EXPECT_EQ(zlib->Code(), -3) << "Z_DATA_ERROR, " << zlib->ZlibText();
      else
        ADD_FAILURE() << "not a zlib error";
    }
    EXPECT_EQ(out.Size(), 0);
  }
}

// Entries are unpacked a piece at a time into the target; one found damaged
// only at its end takes back what it wrote, and the target keeps what it
// held before.
TEST(ExtractToStream, ADamagedEntryTakesBackWhatItWrote) {
  std::string plain;
  for (int i = 0; plain.size() < (3u << 20); ++i) plain += "line " + std::to_string(i) + "\n";
  TEntry bad = Deflated("big.txt", plain);
  bad.Crc32 = zipbuilder::Crc(plain) ^ 1;
  TEntry badStored = Stored("big.bin", plain);
  badStored.Crc32 = zipbuilder::Crc(plain) ^ 1;
  TBuilder b;
  b.Add(bad).Add(badStored).Add(Deflated("good.txt", plain));
  TOvraZip zip(nullptr);
  OpenBytes(zip, b.Build().Bytes);
  rtl::TMemoryStream out;
  out.WriteString("before");
  for (int i : {0, 1}) {
    EXPECT_THROW(zip.EntryList().ExtractToStream(*zip.EntryList().GetEntry(i), out), EZipDamaged);
    EXPECT_EQ(out.Bytes(), "before");
    EXPECT_EQ(out.Position(), 6);
  }
  zip.EntryList().ExtractToStream(*zip.EntryList().GetEntry(2), out);
  EXPECT_EQ(out.Bytes(), "before" + plain);
  EXPECT_NO_THROW(zip.EntryList().TestEntry(*zip.EntryList().GetEntry(2)));
  EXPECT_THROW(zip.EntryList().TestEntry(*zip.EntryList().GetEntry(0)), EZipDamaged);
}

// A damaged entry ends the call and leaves nothing of its own: no file, no
// temporary file, and a file it would have replaced as it was.
TEST_F(ExtractionTest, DamagedEntryEndsTheCallAndLeavesNoFile) {
  TEntry bad = Deflated("2.txt", "two two two");
  bad.Crc32 = 7;
  TBuilder b;
  b.Add(Stored("1.txt", "one")).Add(bad).Add(Stored("3.txt", "three"));
  Open(b);
  zip.SetOverwriteAction(oaOverwrite);
  zip.SelectMatching("*");
  // The second round runs in the same folder, where 1.txt is left from the first and is
  // overwritten.
  for (const bool existing : {false, true}) {
    SCOPED_TRACE(existing ? "over an existing file" : "no file before");
    if (existing) WriteBytes(Target("2.txt"), "precious");
    // Entries are handled in list order, so the first file is complete by the time the second one
    // raises, and it stays.
    EXPECT_THROW(zip.ExtractSelectedTo(target.Path()), EZipDamaged);
    EXPECT_EQ(ReadBytes(Target("1.txt")), "one");
    EXPECT_EQ(rtl::os::FileExists(Target("2.txt")), existing);
    if (existing) {
      EXPECT_EQ(ReadBytes(Target("2.txt")), "precious");
    }
    // The exception ends the loop over the entries, so the good one behind the damaged one isn't
    // reached.
    EXPECT_FALSE(rtl::os::FileExists(Target("3.txt")));
    std::vector<std::string> items;
    for (const auto& item : std::filesystem::directory_iterator(target.Path()))
      items.push_back(item.path().filename().string());
    // A directory iterator gives no fixed order. The full listing is compared so that a temporary
    // file of any name would be noticed.
    std::sort(items.begin(), items.end());
    EXPECT_EQ(items, (existing ? std::vector<std::string>{"1.txt", "2.txt"}
                               : std::vector<std::string>{"1.txt"}));
  }
}

// Links already inside the target: a folder link is never gone through, a
// file link (dangling or not) is replaced by the file, not written through.
TEST_F(ExtractionTest, SymbolicLinksInTheTargetAreNotFollowed) {
  namespace fs = std::filesystem;
  TScratchFolder elsewhere;
  std::error_code ec;
  fs::create_directory_symlink(elsewhere.Path(), Target("sub"), ec);
  if (ec) GTEST_SKIP() << "no symbolic links here: " << ec.message();
  WriteBytes(elsewhere / "file.txt", "outside");
  fs::create_symlink(elsewhere / "file.txt", Target("link.txt"));
  fs::create_symlink(elsewhere / "none.txt", Target("dangling.txt"));
  struct {
    std::string Name;
    bool Refused;
  } cases[] = {
      {"sub/x.txt", true}, {"sub/deeper/y.txt", true}, {"sub/made/", true},
      {"link.txt", false}, {"dangling.txt", false},
  };
  // On threads as well: enough entries after it for them to share.
  for (const int threads : {1, 4})
    for (const auto& c : cases) {
      SCOPED_TRACE(c.Name + " on " + std::to_string(threads) + " threads");
      TOvraZip one(nullptr);
      TBuilder b;
      b.Add(c.Name.back() == '/' ? Folder(c.Name) : Stored(c.Name, "inside"));
      for (int i = 0; i < 8; ++i) b.Add(Stored("pad/" + std::to_string(i), "pad"));
      OpenBytes(one, b.Build().Bytes);
      one.SetThreads(threads);
      one.SetOverwriteAction(oaOverwrite);
      one.SelectMatching("*");
      if (c.Refused) {
        EXPECT_THROW(one.ExtractSelectedTo(target.Path()), EZipUnsupported);
      } else {
        one.ExtractSelectedTo(target.Path());
        const std::string path = Target(c.Name);
        EXPECT_FALSE(fs::is_symlink(path));
        EXPECT_EQ(ReadBytes(path), "inside");
      }
    }
  EXPECT_EQ(ReadBytes(elsewhere / "file.txt"), "outside");
  std::vector<std::string> outside;
  for (const auto& item : fs::recursive_directory_iterator(elsewhere.Path()))
    outside.push_back(item.path().filename().string());
  EXPECT_EQ(outside, std::vector<std::string>{"file.txt"});
}

// Everything below folder, by relative path.
std::vector<std::string> TreeBelow(const std::filesystem::path& folder) {
  std::vector<std::string> items;
  for (const auto& item : std::filesystem::recursive_directory_iterator(folder))
    items.push_back(std::filesystem::relative(item.path(), folder).string());
  return items;
}

// An archive of count files in d/, several for each thread.
std::string FilesInOneFolder(int count) {
  TBuilder b;
  for (int i = 0; i < count; ++i) {
    char name[32];
    std::snprintf(name, sizeof name, "d/f%04d.txt", i);
    b.Add(Stored(name, name));
  }
  return b.Build().Bytes;
}

// Makes folder a link to elsewhere, the real folder kept as folder-moved;
// false when this system makes no such link.
bool SwapForLink(const std::string& folder, const std::string& elsewhere) {
  std::error_code ec;
  std::filesystem::rename(folder, folder + "-moved", ec);
  if (ec) return true;  // held, or gone already: nothing to swap
  std::filesystem::create_directory_symlink(elsewhere, folder, ec);
  return !ec;
}

// What a killed run left staged beside a target goes when the target is
// written again; a name that only looks like one, or another target's,
// stays.
TEST(ExtractSelectedTo, RemovesStaleStagedFilesOfTheTargetsItWrites) {
  const std::string hex(32, 'A');
  const std::vector<std::string> kept = {"b.txt.ovz-" + hex, "a.txt.ovz-" + hex + "0",
                                         "a.txt.ovz-" + std::string(32, 'x')};
  for (const int threads : {1, 4}) {
    SCOPED_TRACE(std::to_string(threads) + " threads");
    TScratchFolder target;
    const std::string folder = Join(target.Path(), "d");
    std::filesystem::create_directory(folder);
    for (const std::string& name : kept) WriteBytes(Join(folder, name), "left");
    WriteBytes(Join(folder, "a.txt.ovz-" + hex), "stale");
    TBuilder b;
    b.Add(Stored("d/a.txt", "a"));
    b.Add(Stored("d/c.txt", "c"));
    TOvraZip zip(nullptr);
    OpenBytes(zip, b.Build().Bytes);
    zip.SetThreads(threads);
    zip.SetOverwriteAction(oaOverwriteAll);
    zip.SelectMatching("*");
    zip.ExtractSelectedTo(target.Path());
    std::vector<std::string> want = kept;
    want.push_back("a.txt");
    want.push_back("c.txt");
    std::sort(want.begin(), want.end());
    std::vector<std::string> found = TreeBelow(folder);
    std::sort(found.begin(), found.end());
    EXPECT_EQ(found, want);
  }
}

// Extracts every entry of archive into folder, going on past the files
// refused at a link or not made while the folder was away: what matters is
// where the others went.
void ExtractPastRefusals(const std::string& archive, int threads, const std::string& folder) {
  TOvraZip zip(nullptr);
  OpenBytes(zip, archive);
  zip.SetThreads(threads);
  zip.SetContinueOnError(true);
  zip.SetOverwriteAction(oaOverwriteAll);
  zip.SelectMatching("*");
  try {
    zip.ExtractSelectedTo(folder);
  } catch (const std::exception&) {
  }
}

std::string swapTarget;  // where the hook's link leads
std::mutex swapLock;     // the hook runs on any thread
bool swapped = false;

// A folder swapped for a link after its way was checked: the file still
// goes into the folder that was checked, nothing through the link.
TEST_F(ExtractionTest, AFolderSwappedForALinkAfterItsCheckIsNotFollowed) {
  TScratchFolder elsewhere;
  {
    std::error_code ec;
    std::filesystem::create_directory_symlink(elsewhere.Path(), Target("probe"), ec);
    if (ec) GTEST_SKIP() << "no symbolic links here: " << ec.message();
    std::filesystem::remove(Target("probe"));
  }
  swapTarget = elsewhere.Path();
  SetWayCheckedHook([](const std::string& folder) {
    const std::lock_guard<std::mutex> hold(swapLock);
    if (!swapped) swapped = SwapForLink(folder, swapTarget);
  });
  for (const int threads : {1, 4}) {
    SCOPED_TRACE(std::to_string(threads) + " threads");
    swapped = false;
    TScratchFolder out;
    ExtractPastRefusals(FilesInOneFolder(20), threads, out.Path());
    EXPECT_TRUE(swapped);
    EXPECT_EQ(TreeBelow(elsewhere.Path()), std::vector<std::string>{});
  }
  SetWayCheckedHook(nullptr);
}

// The same from outside: another thread keeps swapping the folder for a
// link while the files go in it, and nothing ever lands outside.
TEST(ExtractSelectedTo, NothingEscapesThroughAFolderSwappedDuringTheRun) {
  namespace fs = std::filesystem;
  const std::string archive = FilesInOneFolder(2000);
  for (const int threads : {1, 4}) {
    SCOPED_TRACE(std::to_string(threads) + " threads");
    TScratchFolder out, elsewhere;
    const std::string folder = Join(out.Path(), "d");
    fs::create_directory(folder);
    if (!SwapForLink(folder, elsewhere.Path())) GTEST_SKIP() << "no symbolic links here";
    std::error_code ec;
    fs::remove(folder, ec);
    fs::rename(folder + "-moved", folder, ec);
    std::atomic<bool> stop{false};
    std::thread swapper([&] {
      while (!stop) {
        SwapForLink(folder, elsewhere.Path());
        std::this_thread::yield();
        if (fs::is_symlink(folder, ec)) fs::remove(folder, ec);
        fs::rename(folder + "-moved", folder, ec);
      }
    });
    ExtractPastRefusals(archive, threads, out.Path());
    stop = true;
    swapper.join();
    EXPECT_EQ(TreeBelow(elsewhere.Path()), std::vector<std::string>{});
  }
}

}  // namespace

namespace {

// Entries made on Unix: a script, a read-only folder with a file in it, and
// one made on MS-DOS, all dated 2020-05-05 10:00:02 in DOS form.
TArchive UnixArchive() {
  // The high half is the date, years since 1980, month and day: 40, 5, 5. The low half is the
  // time, with hours from bit 11 and seconds halved, so the final 1 stands for 2 seconds.
  const uint32_t when = (40u << 9 | 5u << 5 | 5u) << 16 | (10u << 11 | 1u);
  auto made = [when](TEntry e, uint32_t mode) {
    e.TimeDate = when;
    // The high byte 3 marks the entry as made on Unix, the low byte 20 is version 2.0. Mode 0
    // leaves the builder's value, which gives the MS-DOS entry.
    if (mode != 0) e.VersionMadeBy = 3 << 8 | 20;
    // The Unix mode goes into the upper 16 bits. It is combined with |= so that the DOS attributes
    // below it, such as the folder bit, are kept.
    e.ExternalAttributes |= mode << 16;
    return e;
  };
  TBuilder b;
  b.Add(made(Stored("run.sh", "#!/bin/sh\n"), 0100755));
  // The folder comes before its file. If 0555 were applied at once, the file could not be created
  // in it by an ordinary user, so the mode has to wait.
  b.Add(made(Folder("ro/"), 040555));
  b.Add(made(Stored("ro/in.txt", "in"), 0100644));
  b.Add(made(Stored("dos.txt", "dos"), 0));
  return b.Build();
}

}  // namespace

// RestoreTimes and UnixModes are off unless asked for: files then keep the
// time of extraction and the permissions of new files. Modes apply only
// where files carry them (not on Windows), and a read-only folder still
// receives its file.
TEST(ExtractSelectedTo, TimesAndModesOnlyWhenAsked) {
  namespace fs = std::filesystem;
  {
    const TOvraZip fresh(nullptr);
    EXPECT_FALSE(fresh.RestoreTimes());
    EXPECT_FALSE(fresh.UnixModes());
  }
  rtl::os::TFileTime dosLocal;
  ASSERT_TRUE(rtl::os::LocalTimeToFileTime(2020, 5, 5, 10, 0, 2, dosLocal));
  const uint32_t umask = rtl::os::FileCreationMask();
  for (const bool times : {false, true}) {
    for (const bool modes : {false, true}) {
      SCOPED_TRACE(std::string(times ? "times" : "-") + (modes ? " modes" : " -"));
      TScratchFolder target;
      TOvraZip zip(nullptr);
      OpenBytes(zip, UnixArchive().Bytes);
      zip.SetOverwriteAction(oaOverwrite);
      zip.SetRestoreTimes(times);
      zip.SetUnixModes(modes);
      zip.SelectMatching("*");
      zip.ExtractSelectedTo(target.Path());
      EXPECT_EQ(ReadBytes(Join(target.Path(), "ro" + D + "in.txt")), "in");
      const struct {
        const char* Name;
        uint32_t Mode;  // 0: that of a new file or folder
      } cases[] = {{"run.sh", 0755}, {"ro", 0555}, {"ro/in.txt", 0644}, {"dos.txt", 0}};
      for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        std::string name = c.Name;
        std::replace(name.begin(), name.end(), '/', rtl::os::PathDelim);
        const std::string path = Join(target.Path(), name);
        rtl::os::TFileStatus status;
        ASSERT_TRUE(rtl::os::GetFileStatus(path, status));
        if (times)
          EXPECT_EQ(status.Modified.Seconds, dosLocal.Seconds);
        else
          EXPECT_GT(status.Modified.Seconds, dosLocal.Seconds + 86400);
        if (!rtl::os::HasFileModes) continue;
        const bool folder = fs::is_directory(path);
        const uint32_t made = (folder ? 0777 : 0666) & ~umask;
        const uint32_t want = modes && c.Mode != 0 ? c.Mode & ~umask : made;
        EXPECT_EQ(status.Mode & 07777, want);
      }
      fs::permissions(Join(target.Path(), "ro"), fs::perms::owner_all, fs::perm_options::add);
    }
  }
}

#if !defined(_WIN32)
// Modes from the archive lose the umask's bits, as a new file's do.
TEST(ExtractSelectedTo, ModesFromTheArchiveLoseTheUmasksBits) {
  const mode_t before = ::umask(022);
  struct TRestore {
    mode_t Mask;
    ~TRestore() { ::umask(Mask); }
  } restore{before};
  auto made = [](TEntry e, uint32_t mode) {
    e.VersionMadeBy = 3 << 8 | 20;
    e.ExternalAttributes |= mode << 16;
    return e;
  };
  TBuilder b;
  b.Add(made(Stored("all.txt", "all"), 0100666));
  b.Add(made(Folder("open/"), 040777));
  const std::string bytes = b.Build().Bytes;
  for (const int threads : {1, 4}) {
    SCOPED_TRACE(std::to_string(threads) + " threads");
    TScratchFolder target;
    TOvraZip zip(nullptr);
    OpenBytes(zip, bytes);
    zip.SetThreads(threads);
    zip.SetUnixModes(true);
    zip.SetOverwriteAction(oaOverwriteAll);
    zip.SelectMatching("*");
    zip.ExtractSelectedTo(target.Path());
    for (const auto& [name, want] : {std::pair{"all.txt", 0644u}, std::pair{"open", 0755u}}) {
      rtl::os::TFileStatus status;
      ASSERT_TRUE(rtl::os::GetFileStatus(Join(target.Path(), name), status));
      EXPECT_EQ(status.Mode & 07777, want) << name;
    }
  }
}
#endif
