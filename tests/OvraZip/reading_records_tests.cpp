// Record layouts, DOS dates, entry names, CRC-32, the Level rule and the
// entry sizes.
#include <gtest/gtest.h>

#include <string>

#include "OvraZip/OvraZip.h"
#include "format/ZipFormat.h"
#include "rtl/DateTime.h"
#include "rtl/Exceptions.h"
#include "rtl/Os.h"
#include "rtl/Streams.h"

using namespace ovrazip;

namespace {

// Pins the stored form of the ZIP records and the rules that turn their fields into dates, names,
// levels and sizes. The layout tests fill a record, encode it and compare the bytes, printed by
// Hex as two digits each, with a literal, then read them back. The date tests build packed values
// with Dos, which checks no ranges, so that impossible dates can reach the decoder. The last test
// brings the rules together on one entry, whose derived fields follow its central header when
// ApplyDerivation runs.
std::string Hex(const uint8_t* bytes, size_t n) {
  static const char kDigits[] = "0123456789abcdef";
  std::string out;
  for (size_t i = 0; i < n; ++i) {
    out += kDigits[bytes[i] >> 4];
    out += kDigits[bytes[i] & 15];
  }
  return out;
}

// Every field gets a different value, so a field in the wrong place or of
// the wrong width shows in the bytes.
TEST(RecordLayout, LocalHeaderIsThirtyLittleEndianBytes) {
  TLocalFile r;
  r.LocalFileHeaderSignature = LocalFileHeaderSignature;
  r.VersionNeededToExtract = 0x0214;
  r.GeneralPurposeBitFlag = 0x0806;
  r.CompressionMethod = 0x0008;
  // One 32-bit field holds both DOS words, the time in the low half. Little-endian order therefore
  // puts the time first: 9a6d is 13:44:52, and the cf52 after it is 15 June 2021.
  r.LastModFileTimeDate = 0x52CF6D9A;
  r.Crc32 = 0x11223344;
  r.CompressedSize = 0x55667788;
  r.UncompressedSize = 0x99AABBCC;
  r.FileNameLength = 0x0102;
  r.ExtraFieldLength = 0x0304;
  uint8_t bytes[30];
  r.EncodeFixed(bytes);
  EXPECT_EQ(Hex(bytes, 30),
            "504b0304"
            "1402"
            "0608"
            "0800"
            "9a6dcf52"
            "44332211"
            "88776655"
            "ccbbaa99"
            "0201"
            "0403");
  // The literal proves the encoder. Encoding the decoded record again then shows that DecodeFixed
  // takes the fields from where EncodeFixed put them.
  TLocalFile back;
  back.DecodeFixed(bytes);
  uint8_t again[30];
  back.EncodeFixed(again);
  EXPECT_EQ(Hex(again, 30), Hex(bytes, 30));
  EXPECT_EQ(back.LastModFileTimeDate, 0x52CF6D9Au);
}

// VersionMadeBy comes before VersionNeededToExtract here, so the fields shared with the local
// header lie two bytes further on.
TEST(RecordLayout, CentralHeaderIsFortySixLittleEndianBytes) {
  TCentralDirectoryFile r;
  r.CentralFileHeaderSignature = CentralFileHeaderSignature;
  r.VersionMadeBy = 0x0A14;
  r.VersionNeededToExtract = 0x0014;
  r.GeneralPurposeBitFlag = 0x0002;
  r.CompressionMethod = 0x0008;
  r.LastModFileTimeDate = 0x01020304;
  r.Crc32 = 0x05060708;
  r.CompressedSize = 0x090A0B0C;
  r.UncompressedSize = 0x0D0E0F10;
  r.FileNameLength = 0x1112;
  r.ExtraFieldLength = 0x1314;
  r.FileCommentLength = 0x1516;
  r.DiskNumberStart = 0x1718;
  r.InternalFileAttributes = 0x191A;
  r.ExternalFileAttributes = 0x1B1C1D1E;
  r.RelativeOffsetOfLocalHeader = 0x1F202122;
  uint8_t bytes[46];
  r.EncodeFixed(bytes);
  EXPECT_EQ(Hex(bytes, 46),
            "504b0102"
            "140a"
            "1400"
            "0200"
            "0800"
            "04030201"
            "08070605"
            "0c0b0a09"
            "100f0e0d"
            "1211"
            "1413"
            "1615"
            "1817"
            "1a19"
            "1e1d1c1b"
            "2221201f");
  TCentralDirectoryFile back;
  back.DecodeFixed(bytes);
  // This is the last field, at bytes 42 to 45, so a wrong width in a field before it would spoil
  // this value too.
  EXPECT_EQ(back.RelativeOffsetOfLocalHeader, 0x1F202122u);
  EXPECT_EQ(back.ExternalFileAttributes, 0x1B1C1D1Eu);
  EXPECT_EQ(back.InternalFileAttributes, 0x191A);
  EXPECT_EQ(back.VersionMadeBy, 0x0A14);
}

TEST(RecordLayout, EndRecordIsTwentyTwoLittleEndianBytes) {
  TCentralDirectoryEnd r;
  r.EndOfCentralDirSignature = EndOfCentralDirSignature;
  r.NumberOfThisDisk = 0x0102;
  r.NumberOfTheDiskWithTheStart = 0x0304;
  r.TotalNumberOfEntriesOnThisDisk = 0x0506;
  r.TotalNumberOfEntries = 0x0708;
  r.SizeOfTheCentralDirectory = 0x090A0B0C;
  r.OffsetOfStartOfCentralDirectory = 0x0D0E0F10;
  r.ZipFileCommentLength = 0x1112;
  rtl::TMemoryStream stream;
  r.WriteFixed(stream);
  ASSERT_EQ(stream.Size(), 22);
  EXPECT_EQ(Hex(reinterpret_cast<const uint8_t*>(stream.Memory()), 22),
            "504b0506"
            "0201"
            "0403"
            "0605"
            "0807"
            "0c0b0a09"
            "100f0e0d"
            "1211");
  // Writing left the position at the end. Without the rewind ReadFixed would find no bytes to
  // read.
  stream.SetPosition(0);
  TCentralDirectoryEnd back;
  EXPECT_EQ(back.ReadFixed(stream), 22);
  EXPECT_EQ(back.OffsetOfStartOfCentralDirectory, 0x0D0E0F10u);
  EXPECT_EQ(back.ZipFileCommentLength, 0x1112);
}

TEST(RecordLayout, BytesBeyondTheStreamReadAsZero) {
  rtl::TMemoryStream stream;
  // The length is given because the text holds a zero byte, where a plain C string would end.
  // After the four signature bytes come 14 00, which is VersionMadeBy 20.
  stream.WriteString(std::string("PK\x01\x02\x14\x00", 6));
  stream.SetPosition(0);
  TCentralDirectoryFile r;
  // A value set beforehand shows that ReadFixed clears a field it finds no bytes for instead of
  // leaving the old content.
  r.Crc32 = 0xDEADBEEF;
  EXPECT_EQ(r.ReadFixed(stream), 6);
  EXPECT_EQ(r.CentralFileHeaderSignature, CentralFileHeaderSignature);
  EXPECT_EQ(r.VersionMadeBy, 20);
  EXPECT_EQ(r.Crc32, 0u);
  EXPECT_EQ(r.RelativeOffsetOfLocalHeader, 0u);
}

// Packs the date into the high 16 bits (years since 1980, month, day) and the time into the low
// 16. secondField counts steps of two seconds, so Dos(2021, 6, 15, 13, 45, 10) is 0x52CF6DAA and
// means 13:45:20.
uint32_t Dos(int year, int month, int day, int hour, int minute, int secondField) {
  return (uint32_t((year - 1980) << 9 | month << 5 | day) << 16) |
         uint32_t(hour << 11 | minute << 5 | secondField);
}

struct DosCase {
  uint32_t timeDate;
  bool valid;
};

TEST(DosDateTime, InvalidDatesAndTimesRaise) {
  // The impossible values all fit their bit fields, so it takes a calendar check to refuse them.
  // The five bits for seconds have room for 30 and 31, which would mean 60 and 62 seconds.
  const DosCase cases[] = {
      {0, false},                            // month 0, day 0
      {Dos(1981, 2, 29, 0, 0, 0), false},    // no leap year
      {Dos(1984, 2, 29, 0, 0, 0), true},     // leap year
      {Dos(2000, 2, 29, 12, 0, 0), true},    // divisible by 400
      {Dos(2100, 2, 29, 12, 0, 0), false},   // divisible by 100
      {Dos(2020, 4, 31, 0, 0, 0), false},    // April has 30 days
      {Dos(2020, 13, 1, 0, 0, 0), false},    // month 13
      {Dos(2020, 1, 1, 24, 0, 0), false},    // hour 24
      {Dos(2020, 1, 1, 23, 60, 0), false},   // minute 60
      {Dos(2020, 1, 1, 23, 59, 30), false},  // 60 seconds
      {Dos(2020, 1, 1, 23, 59, 31), false},  // 62 seconds
      {Dos(2020, 1, 1, 23, 59, 29), true},
  };
  for (const DosCase& c : cases) {
    SCOPED_TRACE(c.timeDate);
    if (c.valid)
      EXPECT_NO_THROW(DosDateTimeToDateTime(c.timeDate));
    else
      EXPECT_THROW(DosDateTimeToDateTime(c.timeDate), rtl::EConvertError);
  }
}

TEST(DosDateTime, DecodesFields) {
  const rtl::TDateTime t = DosDateTimeToDateTime(Dos(2021, 6, 15, 13, 45, 10));
  EXPECT_DOUBLE_EQ(t, rtl::EncodeDate(2021, 6, 15) + rtl::EncodeTime(13, 45, 20, 0));
}

// The year has seven bits, so 1980 + 127 = 2107 is the last one that fits. The 0 returned outside
// the range is no date either: decoding it raises, as the test of invalid dates shows.
TEST(DosDateTime, EncodesInsideTheRangeAndZeroOutside) {
  struct Case {
    rtl::TDateTime value;
    uint32_t expected;
  } cases[] = {
      {rtl::EncodeDate(2108, 1, 1), 0},
      {rtl::EncodeDate(1979, 12, 31) + rtl::EncodeTime(23, 59, 59, 0), 0},
      {rtl::EncodeDate(1980, 1, 1), Dos(1980, 1, 1, 0, 0, 0)},
      {rtl::EncodeDate(2107, 12, 31) + rtl::EncodeTime(23, 59, 59, 0),
       Dos(2107, 12, 31, 23, 59, 29)},
      // odd seconds round down, milliseconds are dropped without carrying
      {rtl::EncodeDate(2021, 6, 15) + rtl::EncodeTime(13, 45, 21, 999),
       Dos(2021, 6, 15, 13, 45, 10)},
  };
  for (const Case& c : cases) EXPECT_EQ(DateTimeToDosDateTime(c.value), c.expected) << c.value;
}

const std::string D(1, rtl::os::PathDelim);

TEST(EntryNames, ArchiveAndLocalForms) {
  struct Case {
    std::string in, archive;
  } cases[] = {
      {"C:\\dir\\sub\\a.txt", "dir/sub/a.txt"},
      {"//srv/share/dir/a.txt", "dir/a.txt"},
      {"\\\\srv\\share\\dir\\a.txt", "dir/a.txt"},
      {"dir//x/y/z/f", "z/f"},
      {"a\\b", "a/b"},
      {"C:/dir/a.txt", "dir/a.txt"},
      {"plain.txt", "plain.txt"},
      {"", ""},
      // A deletion that uncovers another prefix: stored again, a name stays.
      {"a:/b:/c", "c"},
      {"a//b/c/d//e/f/g", "g"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ToArchiveName(c.in), c.archive) << c.in;
    EXPECT_EQ(ToArchiveName(c.archive), c.archive) << c.in;
    std::string local = c.archive;
    for (char& ch : local)
      if (ch == '/') ch = rtl::os::PathDelim;
    EXPECT_EQ(ToLocalName(c.in), local) << c.in;
  }
}

TEST(EntryNames, FileAndFolderParts) {
  // No archive is opened: both methods work on the name passed in. Unlike ToArchiveName they treat
  // a double slash as a single separator, and they keep a drive that has no slash after it.
  TOvraZip zip(nullptr);
  struct Case {
    std::string name, file, folder;
  } cases[] = {
      {"dir/sub/a.txt", "a.txt", "dir" + D + "sub" + D},
      {"dir/sub/", "", "dir" + D + "sub" + D},
      {"C:/x/y.txt", "y.txt", "x" + D},
      {"a.txt", "a.txt", ""},
      {"dir\\a.txt", "a.txt", "dir" + D},  // backslashes split on every platform
      {"a//b", "b", "a" + D},
      {"d:rel.txt", "rel.txt", "d:"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(zip.EntryFileName(c.name), c.file) << c.name;
    EXPECT_EQ(zip.EntryFolderPath(c.name), c.folder) << c.name;
  }
}

TEST(StringCrc32, KnownValues) {
  EXPECT_EQ(TOvraZipEntries::StringCrc32(""), 0u);
  EXPECT_EQ(TOvraZipEntries::StringCrc32("abc"), 0x352441C2u);
  EXPECT_EQ(TOvraZipEntries::StringCrc32("123456789"), 0xCBF43926u);
  // Zero bytes must change the sum. A CRC that started from a zero register would not notice them
  // at the front of the data.
  EXPECT_EQ(TOvraZipEntries::StringCrc32(std::string(3, '\0')), 0xFF41D912u);
}

// Flag bits 2 and 4 choose the level, and just for methods 8 and 9. 0xFFF9 has every bit set
// except those two and so still gives ctNormal.
TEST(LevelRule, MethodAndDeflateOption) {
  struct Case {
    uint16_t method, flags;
    TZipCompressionType level;
  } cases[] = {
      {8, 0, ctNormal},    {8, 2, ctMaximum},   {8, 4, ctFast},
      {8, 6, ctSuperFast}, {9, 6, ctSuperFast}, {8, 0xFFF9, ctNormal},  // other bits do not count
      {0, 6, ctUnknown},   {0, 0, ctUnknown},   {12, 2, ctUnknown},
  };
  for (const Case& c : cases)
    EXPECT_EQ(LevelFromFlags(c.method, c.flags), c.level) << c.method << " " << c.flags;
}

TEST(EntryModel, DerivationAndSizes) {
  TOvraZip zip(nullptr);
  auto* entry = zip.EntryList().Add();
  EXPECT_EQ(zip.EntryList().Count(), 1);
  EXPECT_EQ(entry->OwnerList, &zip.EntryList());
  EXPECT_FALSE(entry->Marked);

  TCentralDirectoryFile& h = entry->CentralHeader;
  h.CompressedSize = 100;
  h.FileNameLength = 8;
  h.ExtraFieldLength = 0;
  h.FileCommentLength = 5;
  h.CompressionMethod = 8;
  h.GeneralPurposeBitFlag = 6 | 1;
  h.ExternalFileAttributes = 0x31;
  h.LastModFileTimeDate = Dos(1984, 2, 29, 1, 2, 3);
  entry->ApplyDerivation();
  EXPECT_TRUE(entry->Encrypted);
  EXPECT_TRUE(entry->FolderEntry);
  EXPECT_EQ(entry->Level, ctSuperFast);
  EXPECT_DOUBLE_EQ(entry->Stamp, rtl::EncodeDate(1984, 2, 29) + rtl::EncodeTime(1, 2, 6, 0));

  EXPECT_EQ(entry->LocalEntrySize(), 138u);
  EXPECT_EQ(entry->CentralEntrySize(), 46u + 8 + 5);
  h.GeneralPurposeBitFlag |= 8;
  EXPECT_EQ(entry->LocalEntrySize(), 154u);
  entry->DataDescriptorLength = 12;  // a descriptor read without its signature
  EXPECT_EQ(entry->LocalEntrySize(), 150u);

  h.LastModFileTimeDate = 0;
  EXPECT_THROW(entry->ApplyDerivation(), rtl::EConvertError);
}

}  // namespace
