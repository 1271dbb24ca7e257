// Directory loading: the end-record search, the central directory, local
// headers, data descriptors and the walk over local headers.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "OvraZip/OvraZip.h"
#include "format/ZipFormat.h"
#include "reading_support.h"
#include "rtl/Exceptions.h"
#include "rtl/Os.h"
#include "tests/support/ZipBuilder.h"
#include "tests/support/ZipTestAccess.h"

using namespace ovrazip;

namespace {

using namespace zipbuilder;
using readingtest::EntryData;
using readingtest::OpenBytes;

TEST(EndRecordSearch, TooShortAndEmptyArchives) {
  {
    // An end record without a comment takes 22 bytes, so 21 cannot hold one whatever they contain.
    // The stream is let go as well.
    TOvraZip zip(nullptr);
    OpenBytes(zip, std::string(21, 'x'));
    EXPECT_FALSE(zip.IsZipFile());
    EXPECT_FALSE(TZipTestAccess::HasArchiveStream(zip));
  }
  // The smallest archive is the end record alone: it starts at 0, its comment position is 22, the
  // end of the file, and with no entries the open handler has nothing to report.
  TOvraZip zip(nullptr);
  int opens = 0;
  zip.SetOnZipOpen([&](TOvraZip&, int32_t, int32_t) { ++opens; });
  const TArchive empty = TBuilder().Build();
  ASSERT_EQ(empty.Bytes.size(), 22u);
  OpenBytes(zip, empty.Bytes);
  EXPECT_TRUE(zip.IsZipFile());
  EXPECT_EQ(zip.EntryList().Count(), 0);
  EXPECT_EQ(opens, 0);
  EXPECT_EQ(TZipTestAccess::EndRecordAt(zip), 0u);
  EXPECT_EQ(TZipTestAccess::CommentAt(zip), 22u);
}

// An archive of exactly total bytes whose end record carries a comment of
// commentLength bytes ('x', which the search steps over one by one).
std::string ArchiveOfSize(size_t total, size_t commentLength) {
  TBuilder b;
  b.Comment = std::string(commentLength, 'x');
  b.Add(Stored("a.txt", "abc"));
  // a filler entry with a one-byte name costs 30 + 1 + 46 + 1 bytes besides its data
  const size_t overhead = b.Build().Bytes.size() + 78;
  // Fills the archive up to the wanted size. For 800 bytes and a comment of 256, the archive with
  // a.txt takes 38 + 51 + 22 + 256 = 367 bytes, the overhead is 445 and the filler gets 355. total
  // must not be below the overhead, since the unsigned subtraction would wrap.
  TEntry filler = Stored("f", std::string(total - overhead, 'y'));
  b.Add(filler);
  std::string bytes = b.Build().Bytes;
  EXPECT_EQ(bytes.size(), total);
  return bytes;
}

// Found within the longest comment's reach whatever the file's size, as
// other readers find it; small files with long comments once went unfound.
TEST(EndRecordSearch, FoundWithinTheLongestCommentAtAnySize) {
  struct Case {
    size_t size, commentLength;
    bool found;
    // Trailing bytes move the end record further from the end. With the longest comment, 22 +
    // 65535 + 1025 = 66582 is still within reach, and 1026 puts it one byte beyond.
    size_t trailing = 0;  // bytes behind the comment, counted in size
  } cases[] = {
      {800, 256, true},
      {800, 257, true},
      {800, 300, true},
      {1023, 257, true},
      {1024, 257, true},
      {5000, 1280, true},
      {5000, 1281, true},
      {65535, 1281, true},
      {65535, 65535 - 22 - 200, true},
      {70000, 1018, true},
      {70000, 20480 - 22, true},
      {70000, 65535, true},
      // The farthest reach: 66,582 bytes before the end.
      {70000, 65535, true, 1025},
      {70000, 65535, false, 1026},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.size) + " bytes, comment " + std::to_string(c.commentLength) +
                 ", trailing " + std::to_string(c.trailing));
    TOvraZip zip(nullptr);
    OpenBytes(zip,
              ArchiveOfSize(c.size - c.trailing, c.commentLength) + std::string(c.trailing, 'z'));
    // Not found, the walk over local headers still lists the entries, but
    // its end record has no comment.
    EXPECT_TRUE(zip.IsZipFile());
    ASSERT_EQ(zip.EntryList().Count(), 2);
    // The entry count is 2 either way, so the comment length is what tells a found end record from
    // one made up by the walk.
    EXPECT_EQ(TZipTestAccess::EndRecord(zip).ZipFileCommentLength, c.found ? c.commentLength : 0u);
    EXPECT_EQ(zip.Comment().Count(), c.found ? 1 : 0);
  }
}

TEST(EndRecordSearch, FalseSignatureInCommentStopsTheSearch) {
  TBuilder b;
  b.Add(Stored("a.txt", "abc"));
  // The signature and 18 zero bytes make a complete 22-byte end record with no entries, a
  // directory offset of 0 and no comment. The search runs backwards and meets it before the real
  // one; the four bytes of "tail" behind it do not rule it out.
  b.Comment = "note " + std::string("PK\x05\x06", 4) + std::string(18, '\0') + "tail";
  const TArchive a = b.Build();
  TOvraZip zip(nullptr);
  OpenBytes(zip, a.Bytes);
  // 22 steps over the real end record and 5 over "note ".
  EXPECT_EQ(TZipTestAccess::EndRecordAt(zip), a.EndAt + 22 + 5);
  EXPECT_TRUE(zip.IsZipFile());
  EXPECT_EQ(zip.EntryList().Count(), 0);  // the false record counts no entries
}

// An archive stored whole in another's comment: its end record lies nearer
// the end, but its directory offset is its own, not the file's, so the
// outer archive's end record counts (readers differ here; most take the
// outer one).
TEST(EndRecordSearch, AnArchiveInTheCommentIsTheOuterOnesComment) {
  const std::string path = TESSALY_CORPUS_DIR "/libzip/zip-in-archive-comment.zip";
  if (!rtl::os::FileExists(path)) GTEST_SKIP() << "no " << path << " in the corpus";
  TOvraZip zip(nullptr);
  zip.OpenReadOnly(path);
  ASSERT_TRUE(zip.IsZipFile());
  ASSERT_EQ(zip.EntryList().Count(), 1);
  EXPECT_EQ(zip.EntryList().GetEntry(0)->CentralHeader.FileName, "test");
  // The inner archive lies within these 122 bytes, so its own end record could not state a comment
  // that long; the number shows that the outer record was taken.
  EXPECT_EQ(TZipTestAccess::EndRecord(zip).ZipFileCommentLength, 122u);
}

// Counts the reads made of a memory stream.
class TCountingStream : public rtl::TMemoryStream {
 public:
  int32_t Read(void* buffer, int32_t count) override {
    ++Reads;
    return rtl::TMemoryStream::Read(buffer, count);
  }
  int Reads = 0;
};

// No signature occurs in the 200000 bytes, so the search has to cover its full reach before giving
// up. It is called directly on the entry list, which keeps the other reads of opening an archive
// out of the count.
TEST(EndRecordSearch, ReadsTheTailInAFewBlocksNotAProbeAtATime) {
  TOvraZip zip(nullptr);
  TCountingStream stream;
  stream.WriteString(std::string(200000, 'x'));
  EXPECT_FALSE(zip.EntryList().FindEndRecord(stream));
  EXPECT_LE(stream.Reads, 3);
}

TEST(CentralDirectory, EveryEntryWithItsLocalHeader) {
  TBuilder b;
  TEntry a = Deflated("dir/a.txt", std::string(1000, 'a'));
  a.Comment = "first";
  // These bytes do not form a proper extra field: read as one, they announce 0x0403 = 1027 bytes
  // that are not there. They must come back unchanged all the same. The local extra differs, so
  // mixing up the two headers would show.
  a.CentralExtra = std::string("\x01\x02\x03\x04", 4);
  // The length is given because the text contains a zero byte, where a plain C string would end.
  a.LocalExtra = std::string("\xCA\xFE\x02\x00zz", 6);
  b.Add(a).Add(Folder("dir/")).Add(Stored("b.bin", "12345"));
  TOvraZip zip(nullptr);
  std::vector<std::pair<int, int>> events;
  zip.SetOnZipOpen(
      [&](TOvraZip&, int32_t current, int32_t total) { events.emplace_back(current, total); });
  OpenBytes(zip, b.Build().Bytes);
  ASSERT_TRUE(zip.IsZipFile());
  ASSERT_EQ(zip.EntryList().Count(), 3);
  const TOvraZipEntriesEntry& first = *zip.EntryList().GetEntry(0);
  EXPECT_EQ(first.CentralHeader.FileName, "dir/a.txt");
  EXPECT_EQ(first.CentralHeader.FileComment, "first");
  EXPECT_EQ(first.CentralHeader.ExtraField, a.CentralExtra);
  EXPECT_EQ(first.LocalHeader.ExtraField, a.LocalExtra);
  EXPECT_EQ(first.LocalHeader.FileName, "dir/a.txt");
  // Opening reads the headers but leaves the packed data in the archive; EntryData below fetches
  // it when asked.
  EXPECT_TRUE(first.LocalHeader.CompressedData.empty());
  EXPECT_EQ(first.Level, ctNormal);
  EXPECT_TRUE(zip.EntryList().GetEntry(1)->FolderEntry);
  EXPECT_EQ(EntryData(zip, 0), std::string(1000, 'a'));
  EXPECT_EQ(EntryData(zip, 2), "12345");
  // The handler sees two full passes over the three entries, each counting from 0 to 2 with a
  // total of 3.
  const std::vector<std::pair<int, int>> expected = {{0, 3}, {1, 3}, {2, 3},
                                                     {0, 3}, {1, 3}, {2, 3}};
  EXPECT_EQ(events, expected);
}

TEST(CentralDirectory, OneHeaderWithDateZeroMakesTheArchiveUnrecognised) {
  TBuilder b;
  TEntry bad = Stored("b.txt", "b");
  // The bad header sits between two good ones, so the test shows that the entries before it are
  // dropped too, not just those after it.
  bad.TimeDate = 0;
  b.Add(Stored("a.txt", "a")).Add(bad).Add(Stored("c.txt", "c"));
  TOvraZip zip(nullptr);
  std::vector<int> changes;
  zip.SetOnZipChange([&](TOvraZip&, int32_t code) { changes.push_back(code); });
  OpenBytes(zip, b.Build().Bytes);
  EXPECT_FALSE(zip.IsZipFile());
  EXPECT_EQ(zip.EntryList().Count(), 0);
  // Both changes are reported, closed before opened, even though the archive is not recognised.
  EXPECT_EQ(changes, (std::vector<int>{zcClosed, zcOpened}));

  // Without a central directory the walk keeps what precedes the bad header.
  b.WithCentralDirectory = false;
  // The same object is opened again, so nothing of the failed load may carry over into this one.
  OpenBytes(zip, b.Build().Bytes);
  EXPECT_TRUE(zip.IsZipFile());
  ASSERT_EQ(zip.EntryList().Count(), 1);
  EXPECT_EQ(zip.EntryList().GetEntry(0)->CentralHeader.FileName, "a.txt");
}

// The handler's exception does not travel on to the caller of the open; it shows in the archive
// not being recognised.
TEST(CentralDirectory, ErrorFromTheOpenHandlerEndsReading) {
  TBuilder b;
  b.Add(Stored("a.txt", "a"));
  TOvraZip zip(nullptr);
  zip.SetOnZipOpen([](TOvraZip&, int32_t, int32_t) { throw rtl::Exception("stop"); });
  OpenBytes(zip, b.Build().Bytes);
  EXPECT_FALSE(zip.IsZipFile());
}

TEST(CentralDirectory, CountBeyondTheStreamIsNoArchive) {
  TBuilder b;
  b.Add(Stored("a.txt", "abc"));
  // A central header takes at least 46 bytes, so 65535 of them need 3,014,610, far more than this
  // archive of about a hundred bytes. The count is refused, and the walk over local headers does
  // not step in although a.txt could be found that way.
  b.EntryCount = 65535;
  TOvraZip zip(nullptr);
  OpenBytes(zip, b.Build().Bytes);
  EXPECT_FALSE(zip.IsZipFile());
  EXPECT_EQ(zip.EntryList().Count(), 0);
}

TEST(CentralDirectory, MissingLocalHeaderLeavesItZero) {
  TBuilder b;
  b.Add(Stored("a.txt", "abc")).Add(Stored("b.txt", "def"));
  TArchive a = b.Build();
  // Changes the last signature byte from 4 to 5. The central directory still lists the entry, so
  // the archive opens; the entry's local header stays zeroed, and the next entry's is read as
  // usual.
  a.Bytes[a.LocalAt[0] + 3] = 0x05;  // local signature spoilt
  TOvraZip zip(nullptr);
  OpenBytes(zip, a.Bytes);
  ASSERT_TRUE(zip.IsZipFile());
  EXPECT_EQ(zip.EntryList().GetEntry(0)->LocalHeader.LocalFileHeaderSignature, 0u);
  EXPECT_EQ(zip.EntryList().GetEntry(0)->LocalHeader.FileNameLength, 0);
  EXPECT_EQ(zip.EntryList().GetEntry(1)->LocalHeader.FileName, "b.txt");
}

// With no central directory, the walk builds the central headers and the end record from the local
// headers alone, and the test checks what it puts in them.
TEST(LocalHeaderWalk, ThreeEntriesWithAFolderInTheMiddle) {
  TBuilder b;
  b.WithCentralDirectory = false;
  b.Add(Deflated("a.txt", std::string(500, 'a'))).Add(Folder("sub/")).Add(Stored("sub/c", "ccc"));
  const TArchive a = b.Build();
  TOvraZip zip(nullptr);
  OpenBytes(zip, a.Bytes);
  ASSERT_TRUE(zip.IsZipFile());
  ASSERT_EQ(zip.EntryList().Count(), 3);
  uint32_t centralSize = 0;
  // DOS attributes: 0x20 marks a file (archive), 0x10 a folder.
  const uint32_t attributes[] = {0x20, 0x10, 0x20};
  for (int i = 0; i < 3; ++i) {
    const TOvraZipEntriesEntry& e = *zip.EntryList().GetEntry(i);
    EXPECT_EQ(e.CentralHeader.ExternalFileAttributes, attributes[i]);
    EXPECT_EQ(e.FolderEntry, i == 1);
    EXPECT_EQ(e.CentralHeader.RelativeOffsetOfLocalHeader, a.LocalAt[static_cast<size_t>(i)]);
    EXPECT_EQ(e.CentralHeader.CentralFileHeaderSignature, CentralFileHeaderSignature);
    EXPECT_EQ(e.CentralHeader.VersionMadeBy, 20);
    // The walk puts what it reads into the central header and leaves the local one empty.
    EXPECT_EQ(e.LocalHeader.LocalFileHeaderSignature, 0u);
    centralSize += e.CentralEntrySize();
  }
  EXPECT_EQ(TZipTestAccess::EndRecord(zip).EndOfCentralDirSignature, EndOfCentralDirSignature);
  EXPECT_EQ(TZipTestAccess::EndRecord(zip).TotalNumberOfEntriesOnThisDisk, 3);
  EXPECT_EQ(TZipTestAccess::EndRecord(zip).TotalNumberOfEntries, 3);
  // The made-up directory starts where the entries end, which here is the end of the stream, and
  // its size is the sum of the central headers the walk built.
  EXPECT_EQ(TZipTestAccess::EndRecord(zip).OffsetOfStartOfCentralDirectory, a.Bytes.size());
  EXPECT_EQ(TZipTestAccess::EndRecord(zip).SizeOfTheCentralDirectory, centralSize);
  EXPECT_EQ(TZipTestAccess::EndRecord(zip).ZipFileCommentLength, 0);
  EXPECT_EQ(EntryData(zip, 0), std::string(500, 'a'));
  EXPECT_EQ(EntryData(zip, 2), "ccc");
}

TEST(LocalHeaderWalk, StepsOverEachRecordsOwnExtraField) {
  TBuilder b;
  b.WithCentralDirectory = false;
  TEntry first = Stored("a", "1");
  // Id 0x9999, then a size of 5 in little-endian order, then the data: 9 bytes in all. The second
  // entry's extra has 5, so a walk that reused the first length would miss the following header.
  first.LocalExtra = std::string("\x99\x99\x05\0", 4) + "12345";
  first.CentralExtra = "unused";  // no central directory: the walk never sees it
  TEntry second = Deflated("b", std::string(300, 'b'));
  second.LocalExtra = std::string("\x99\x99\x01\0", 4) + "x";
  // The third entry is found only if both the extra field before this data and the descriptor
  // behind it are stepped over.
  second.Descriptor = TDescriptor::WithSignature;
  b.Add(first).Add(second).Add(Stored("c", "3"));
  TOvraZip zip(nullptr);
  OpenBytes(zip, b.Build().Bytes);
  ASSERT_EQ(zip.EntryList().Count(), 3);
  EXPECT_EQ(zip.EntryList().GetEntry(0)->CentralHeader.ExtraField, first.LocalExtra);
  EXPECT_EQ(zip.EntryList().GetEntry(1)->CentralHeader.ExtraField, second.LocalExtra);
  EXPECT_EQ(EntryData(zip, 0), "1");
  EXPECT_EQ(EntryData(zip, 1), std::string(300, 'b'));
  EXPECT_EQ(EntryData(zip, 2), "3");
}

TEST(LocalHeaderWalk, StopsAtTheFirstUnreadableHeader) {
  struct Case {
    const char* what;
    std::string tail;  // bytes after two good entries
  } cases[] = {
      {"no header", "garbage that is no header"},
      {"cut header", std::string("PK\x03\x04\x14\x00", 6)},
      {"size beyond the stream",
       [] {
         TBuilder b;
         b.WithCentralDirectory = false;
         TEntry e = Stored("huge", "x");
         // The header claims 4,294,967,280 bytes while one byte of data follows.
         e.CompressedSize = 0xFFFFFFF0;
         return b.Add(e).Build().Bytes;
       }()},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TBuilder b;
    b.WithCentralDirectory = false;
    b.Add(Stored("a", "1")).Add(Stored("b", "2"));
    const TArchive good = b.Build();
    TOvraZip zip(nullptr);
    OpenBytes(zip, good.Bytes + c.tail);
    ASSERT_TRUE(zip.IsZipFile());
    ASSERT_GE(zip.EntryList().Count(), 2);
    EXPECT_EQ(EntryData(zip, 1), "2");
    // A tail without a complete header adds nothing, so the directory offset is where the good
    // entries end. The oversized entry has a whole header and is listed as a third one.
    if (zip.EntryList().Count() == 2)
      EXPECT_EQ(TZipTestAccess::EndRecord(zip).OffsetOfStartOfCentralDirectory, good.Bytes.size());
    else  // an entry whose data lies beyond the stream is listed, not extracted
      EXPECT_THROW(EntryData(zip, 2), rtl::Exception);
  }
}

// Runs every descriptor form through both ways of loading. The size and CRC-32 fields of such a
// local header hold zeros, so the right values have to come from the central directory or, in the
// walk, from the descriptor found behind the data.
TEST(DataDescriptor, FoundWithAndWithoutSignature) {
  const std::string plain = "descriptor data " + std::string(300, 'd');
  for (bool central : {true, false}) {
    for (TDescriptor kind : {TDescriptor::WithSignature, TDescriptor::WithoutSignature}) {
      SCOPED_TRACE(std::string(central ? "central" : "walk") +
                   (kind == TDescriptor::WithSignature ? ", signed" : ", unsigned"));
      TBuilder b;
      b.WithCentralDirectory = central;
      TEntry d = Deflated("d.txt", plain);
      d.Descriptor = kind;
      b.Add(d).Add(Stored("after.txt", "after"));
      TOvraZip zip(nullptr);
      OpenBytes(zip, b.Build().Bytes);
      ASSERT_TRUE(zip.IsZipFile());
      ASSERT_EQ(zip.EntryList().Count(), 2);
      const TOvraZipEntriesEntry& e = *zip.EntryList().GetEntry(0);
      // CRC-32 and two sizes of 4 bytes each make 12; the optional signature adds 4.
      const uint32_t length = kind == TDescriptor::WithSignature ? 16 : 12;
      EXPECT_EQ(e.DataDescriptorLength, length);
      // 30 bytes of fixed local header and 5 for the name "d.txt", then the packed data and the
      // descriptor.
      EXPECT_EQ(e.LocalEntrySize(), 30 + 5 + d.Packed.size() + length);
      EXPECT_EQ(e.CentralHeader.CompressedSize, d.Packed.size());
      EXPECT_EQ(e.CentralHeader.UncompressedSize, plain.size());
      EXPECT_EQ(e.CentralHeader.Crc32, Crc(plain));
      if (central) {
        EXPECT_EQ(e.LocalHeader.CompressedSize, d.Packed.size());
        EXPECT_EQ(e.LocalHeader.Crc32, Crc(plain));
      }
      EXPECT_EQ(EntryData(zip, 0), plain);
      // In the walk, a descriptor length that was off by the 4 signature bytes would lose this
      // entry.
      EXPECT_EQ(EntryData(zip, 1), "after");
    }
  }
}

// The walk finds the end of an entry with a descriptor from the deflate data itself. Halved data
// has no end mark and stored data never has one, so the walk keeps a.txt and does not look ahead
// for z.txt.
TEST(DataDescriptor, WalkStopsWhereTheEndCannotBeFound) {
  TBuilder b;
  b.WithCentralDirectory = false;
  TEntry cut = Deflated("cut.txt", std::string(5000, 'c') + "end");
  cut.Descriptor = TDescriptor::WithSignature;
  cut.Packed.resize(cut.Packed.size() / 2);   // deflate data never ends
  TEntry stored = Stored("s.txt", "stored");  // zero sizes in its header
  stored.Descriptor = TDescriptor::WithSignature;
  for (const TEntry& bad : {cut, stored}) {
    SCOPED_TRACE(bad.Name);
    // Each round adds to its own copy, so the first bad entry is not in the second archive.
    TBuilder bb = b;
    bb.Add(Stored("a.txt", "a")).Add(bad).Add(Stored("z.txt", "z"));
    TOvraZip zip(nullptr);
    OpenBytes(zip, bb.Build().Bytes);
    ASSERT_TRUE(zip.IsZipFile());
    EXPECT_EQ(zip.EntryList().Count(), 1);
  }
}

// Names compare as the platform's file names: without case on Windows,
// byte for byte elsewhere.
TEST(Lookup, IndexOfNameIgnoresSlashesAndDrivesAndCaseWhereThePlatformDoes) {
  const bool windows = rtl::os::PathDelim == '\\';
  TBuilder b;
  b.Add(Stored("top.txt", "")).Add(Stored("dir/a.txt", "")).Add(Stored("DIR/A.TXT", ""));
  b.Add(Stored("d\\b.txt", ""));
  TOvraZip zip(nullptr);
  OpenBytes(zip, b.Build().Bytes);
  const TOvraZipEntries& list = zip.EntryList();
  // Two entries differ only in case. Where case is ignored the first match wins, which is 1; where
  // it counts, the exact spelling is found at 2. The drive and the backslashes are dealt with on
  // every platform.
  EXPECT_EQ(list.IndexOfName("C:\\DIR\\A.TXT"), windows ? 1 : 2);
  EXPECT_EQ(list.IndexOfName("dir/a.txt"), 1);
  // The server and share in front are dropped like a drive, which leaves Top.TXT to compare with
  // top.txt.
  EXPECT_EQ(list.IndexOfName("//srv/share/Top.TXT"), windows ? 0 : -1);
  EXPECT_EQ(list.IndexOfName("//srv/share/top.txt"), 0);
  // This entry is stored with a backslash, so slashes are evened out in the archive's names as
  // well as in the name asked for.
  EXPECT_EQ(list.IndexOfName("D/b.txt"), windows ? 3 : -1);
  EXPECT_EQ(list.IndexOfName("d/b.txt"), 3);
  // A folder that exists merely as part of other names has no entry, and a bare file name does not
  // match one inside a folder.
  EXPECT_EQ(list.IndexOfName("dir"), -1);
  EXPECT_EQ(list.IndexOfName("a.txt"), -1);
}

TEST(Lookup, GetEntryOutsideTheRangeRaises) {
  TBuilder b;
  b.Add(Stored("a", "")).Add(Stored("b", ""));
  TOvraZip zip(nullptr);
  OpenBytes(zip, b.Build().Bytes);
  // The last valid index is Count() - 1; the lines below step just outside either end.
  EXPECT_EQ(zip.EntryList().GetEntry(1)->CentralHeader.FileName, "b");
  EXPECT_THROW(zip.EntryList().GetEntry(-1), rtl::EListError);
  EXPECT_THROW(zip.EntryList().GetEntry(2), rtl::EListError);
}

}  // namespace
