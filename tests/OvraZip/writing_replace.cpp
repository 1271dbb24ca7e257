// ReplaceEntryData: one entry gets new data; every other entry's local
// record and data stay byte for byte, in their order; a failure leaves the
// archive and the entry list as they were.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/OvraZip/writing/Support.h"
#include "tests/support/FileSizeLimit.h"

namespace {

using namespace writing;
using zipbuilder::TBuilder;
using zipbuilder::TDescriptor;
using zipbuilder::TEntry;

// The records of an archive as they lie: each entry's local record (header
// to descriptor) and central header, by its offsets.
struct TLaidOut {
  std::vector<std::string> Local;
  std::vector<std::string> Central;  // with the offset field zeroed
  std::string Comment;
};

TLaidOut LayOut(const std::string& bytes) {
  TLaidOut out;
  const size_t end = bytes.rfind(std::string("PK\x05\x06", 4));
  const uint32_t count = Get16(bytes, end + 10);
  out.Comment = bytes.substr(end + 22, Get16(bytes, end + 20));
  std::vector<uint32_t> offsets;
  for (size_t at = Get32(bytes, end + 16), i = 0; i < count; ++i) {
    const size_t length =
        46 + Get16(bytes, at + 28) + Get16(bytes, at + 30) + Get16(bytes, at + 32);
    std::string central = bytes.substr(at, length);
    offsets.push_back(Get32(central, 42));
    central.replace(42, 4, 4, '\0');
    out.Central.push_back(central);
    at += length;
  }
  offsets.push_back(Get32(bytes, end + 16));  // each record ends where the next begins
  for (size_t i = 0; i < count; ++i)
    out.Local.push_back(bytes.substr(offsets[i], offsets[i + 1] - offsets[i]));
  return out;
}

// An entry whose sizes stand in ZIP64 fields, both local and central.
TEntry Wide(TEntry e) {
  std::string field;
  zipbuilder::Put16(field, 1);
  zipbuilder::Put16(field, 16);
  for (size_t size : {e.Plain.size(), e.Packed.size()}) {
    zipbuilder::Put32(field, static_cast<uint32_t>(size));
    zipbuilder::Put32(field, 0);
  }
  e.LocalExtra = e.CentralExtra = field;
  e.CompressedSize = e.UncompressedSize = 0xFFFFFFFF;
  return e;
}

TEntry WithComment(TEntry e, const std::string& comment) {
  e.Comment = comment;
  return e;
}

// Entries of every kind a raw copy must keep: stored and deflated, a data
// descriptor with and without signature, local and central extra fields
// that differ, entry comments, a folder, Unix attributes.
TBuilder MixedArchive(const TEntry& replaced) {
  TEntry described = zipbuilder::Deflated("described.txt", TextBytes(200));
  described.Descriptor = TDescriptor::WithSignature;
  TEntry bare = zipbuilder::Stored("bare.bin", RandomBytes(3000, 3));
  bare.Descriptor = TDescriptor::WithoutSignature;
  TEntry extras = zipbuilder::Deflated("extras.txt", TextBytes(50));
  extras.LocalExtra = std::string("UT\x05\x00\x01\x10\x20\x30\x40", 9);
  extras.CentralExtra = std::string("\xCA\xFE\x00\x00", 4);
  extras.VersionMadeBy = 3 << 8 | 30;
  extras.ExternalAttributes = 0100644u << 16;
  TBuilder builder;
  builder.Add(zipbuilder::Folder("xsd/"))
      .Add(WithComment(zipbuilder::Deflated("xsd/schema.xsd", TextBytes(100)), "http://x/schema"))
      .Add(replaced)
      .Add(described)
      .Add(bare)
      .Add(extras)
      .Add(Wide(zipbuilder::Stored("wide.bin", RandomBytes(1000, 5))))
      .Add(WithComment(zipbuilder::Stored("Preview.png", RandomBytes(20000, 4)), "mmarch://p"));
  builder.Comment = "23.2.209";
  return builder;
}

const int kReplaced = 2;

struct TReplaceCase {
  const char* Label;
  TEntry Entry;               // the entry whose data is replaced
  std::string NewData;        // what it gets
  uint16_t Method;            // the method it has then
  bool ExtraDropped = false;  // its local extra field is left out
};

TEntry Malformed(TEntry e) {
  e.LocalExtra = std::string("MJHI\x04\x00\x00\x00\x09\x01ht", 12);  // no well-formed block
  return e;
}

TEntry Described(TEntry e) {
  e.Descriptor = TDescriptor::WithSignature;
  return e;
}

const TReplaceCase kCases[] = {
    {"deflated", zipbuilder::Deflated("Document.xml", TextBytes(300)), TextBytes(299), 8},
    {"blocks", zipbuilder::Deflated("Document.xml", TextBytes(30)), TextBytes(40000), 8},
    {"stored", zipbuilder::Stored("Document.xml", "old"), "new and longer", 0},
    {"emptied", zipbuilder::Deflated("Document.xml", TextBytes(30)), "", 0},
    {"descriptor", Described(zipbuilder::Deflated("Document.xml", TextBytes(30))), "short", 8},
    {"malformed_local_extra", Malformed(zipbuilder::Deflated("Document.xml", TextBytes(30))),
     TextBytes(10), 8, true},
    {"zip64_fields", Wide(zipbuilder::Deflated("Document.xml", TextBytes(30))), TextBytes(20), 8,
     true},
};

void PrintTo(const TReplaceCase& c, std::ostream* os) { *os << c.Label; }

class ReplaceEntryData : public ::testing::TestWithParam<TReplaceCase> {
 protected:
  TScratch dir;
};

TEST_P(ReplaceEntryData, KeepsEveryOtherRecordByteForByte) {
  const TReplaceCase& c = GetParam();
  const std::string path = dir / "a.zip";
  const std::string before = MixedArchive(c.Entry).Build().Bytes;
  WriteBytes(path, before);

  auto zip = Open(path);
  TEventLog events;
  events.Attach(*zip);
  auto source = testsupport::MemoryStreamOf(c.NewData);
  zip->ReplaceEntryData(kReplaced, *source);

  const std::string after = ReadBytes(path);
  const TLaidOut old = LayOut(before), now = LayOut(after);
  ASSERT_EQ(now.Local.size(), old.Local.size());
  for (size_t i = 0; i < old.Local.size(); ++i) {
    if (static_cast<int>(i) == kReplaced) continue;
    EXPECT_EQ(now.Local[i], old.Local[i]) << "local record " << i;
    EXPECT_EQ(now.Central[i], old.Central[i]) << "central header " << i;
  }
  EXPECT_EQ(now.Comment, "23.2.209");
  EXPECT_EQ(dir.Items(), std::set<std::string>{"a.zip"});
  EXPECT_EQ(events.Lines.back(), "change 2");

  // Read back by a component of its own: the replaced entry in its place,
  // with its name, time, attributes and comment, and the new data.
  auto check = Open(path);
  ASSERT_EQ(Names(*check), Names(*zip));
  const TCentralDirectoryFile& replaced = check->EntryList().GetEntry(kReplaced)->CentralHeader;
  EXPECT_EQ(replaced.FileName, c.Entry.Name);
  EXPECT_EQ(replaced.LastModFileTimeDate, c.Entry.TimeDate);
  EXPECT_EQ(replaced.ExternalFileAttributes, c.Entry.ExternalAttributes);
  EXPECT_EQ(replaced.CompressionMethod, c.Method);
  EXPECT_EQ(replaced.GeneralPurposeBitFlag & 8, 0);
  EXPECT_EQ(replaced.UncompressedSize, c.NewData.size());
  EXPECT_EQ(replaced.ExtraField, c.ExtraDropped ? "" : c.Entry.CentralExtra);
  EXPECT_EQ(EntryData(*check, kReplaced), c.NewData);
  const std::string& record = now.Local[kReplaced];
  const size_t extra = Get16(record, 28);
  EXPECT_EQ(record.substr(30 + Get16(record, 26), extra), c.ExtraDropped ? "" : c.Entry.LocalExtra);
  for (int i = 0; i < check->EntryList().Count(); ++i)
    check->EntryList().TestEntry(*check->EntryList().GetEntry(i));
  // The component that wrote it lists what the archive holds.
  EXPECT_EQ(EntryData(*zip, kReplaced), c.NewData);
}

// Written into a stream of the caller's from the archive opened for reading
// only: the bytes the replacement in place gives, the archive untouched.
TEST_P(ReplaceEntryData, WrittenIntoAStreamAsInPlace) {
  const TReplaceCase& c = GetParam();
  const std::string path = dir / "a.zip";
  const std::string before = MixedArchive(c.Entry).Build().Bytes;
  WriteBytes(path, before);
  rtl::TMemoryStream written;
  {
    TOvraZip zip(nullptr);
    zip.OpenReadOnly(path);
    auto source = testsupport::MemoryStreamOf(c.NewData);
    zip.WriteWithEntryData(kReplaced, *source, written);
  }
  EXPECT_EQ(ReadBytes(path), before);

  auto zip = Open(path);
  auto source = testsupport::MemoryStreamOf(c.NewData);
  zip->ReplaceEntryData(kReplaced, *source);
  EXPECT_EQ(written.Bytes(), ReadBytes(path));
}

INSTANTIATE_TEST_SUITE_P(Cases, ReplaceEntryData, ::testing::ValuesIn(kCases),
                         [](const auto& instance) { return std::string(instance.param.Label); });

TEST(ReplaceEntryDataThreads, OneThreadOrFourWriteTheSameBytes) {
  TScratch dir;
  const std::string data = TextBytes(60000) + RandomBytes(600000, 9);
  std::vector<std::string> written;
  for (int threads : {1, 4}) {
    const std::string path = dir / ("t" + std::to_string(threads) + ".zip");
    WriteBytes(path, MixedArchive(zipbuilder::Deflated("Document.xml", "x")).Build().Bytes);
    auto zip = Open(path);
    zip->SetThreads(threads);
    auto source = testsupport::MemoryStreamOf(data);
    zip->ReplaceEntryData(kReplaced, *source);
    zip->CloseArchive();
    written.push_back(ReadBytes(path));
  }
  EXPECT_EQ(written[0], written[1]);
}

// An archive held in a caller's stream is rewritten in the stream, from an
// image in memory or in a temporary file.
TEST(ReplaceEntryDataStream, RewritesTheCallersStream) {
  const std::string before = MixedArchive(zipbuilder::Deflated("Document.xml", "x")).Build().Bytes;
  for (const bool tempFiles : {false, true}) {
    SCOPED_TRACE(tempFiles ? "temporary file" : "memory");
    TOvraZip zip(nullptr);
    zip.SetUseTempFiles(tempFiles);
    zip.OpenArchiveStream(testsupport::MemoryStreamOf(before));
    auto source = testsupport::MemoryStreamOf("new");
    zip.ReplaceEntryData(kReplaced, *source);
    EXPECT_EQ(EntryData(zip, kReplaced), "new");
    EXPECT_EQ(zip.CommentText(), "23.2.209");
    EXPECT_EQ(EntryData(zip, 4), RandomBytes(3000, 3));
  }
}

// A source that fails once the change has begun to read.
class TFailingStream : public rtl::TMemoryStream {
 public:
  int32_t Read(void*, int32_t) override { throw rtl::EReadError("the source failed"); }
};

struct TRefusal {
  const char* Label;
  std::function<std::string(TBuilder&)> Damage;  // the archive's bytes
  bool FailingSource = false;
  bool ReadOnly = false;
  bool DiskFull = false;  // the new archive cannot be written whole
};

const TRefusal kRefusals[] = {
    {"no_central_directory",
     [](TBuilder& b) {
       b.WithCentralDirectory = false;
       return b.Build().Bytes;
     }},
    {"encrypted_entry",
     [](TBuilder& b) {
       b.Entries[kReplaced].Flags = 1;
       return b.Build().Bytes;
     }},
    {"record_cut_short",
     [](TBuilder& b) {
       // The last entry's data said to run on into the directory.
       b.Entries.back().CompressedSize = 1 << 20;
       return b.Build().Bytes;
     }},
    {"source_fails", [](TBuilder& b) { return b.Build().Bytes; }, true},
    {"read_only", [](TBuilder& b) { return b.Build().Bytes; }, false, true},
    {"disk_full", [](TBuilder& b) { return b.Build().Bytes; }, false, false, true},
};

class ReplaceEntryDataRefused : public ::testing::TestWithParam<TRefusal> {};

TEST_P(ReplaceEntryDataRefused, LeavesArchiveAndListAsTheyWere) {
  const TRefusal& r = GetParam();
#if defined(_WIN32)
  if (r.DiskFull) GTEST_SKIP() << "no file-size limit on Windows";
#endif
  TScratch dir;
  const std::string path = dir / "a.zip";
  TBuilder builder = MixedArchive(zipbuilder::Deflated("Document.xml", TextBytes(30)));
  const std::string before = r.Damage(builder);
  WriteBytes(path, before);
  TOvraZip zip(nullptr);
  if (r.ReadOnly)
    zip.OpenReadOnly(path);
  else
    zip.OpenArchiveFile(path);
  ASSERT_TRUE(zip.IsZipFile());
  const std::vector<std::string> names = Names(zip);
  const int index = std::min(kReplaced, zip.EntryList().Count() - 1);
  const uint32_t crc = zip.EntryList().GetEntry(index)->Crc32();

  TFailingStream failing;
  failing.WriteString("data");
  auto plain = testsupport::MemoryStreamOf("new data");
  rtl::TStream& source = r.FailingSource ? static_cast<rtl::TStream&>(failing) : *plain;
  source.SetPosition(0);
  auto replace = [&] {
    try {
      zip.ReplaceEntryData(index, source);
      ADD_FAILURE() << "no error";
    } catch (const rtl::Exception& e) {
      EXPECT_FALSE(e.Message().empty());
    }
  };
#if !defined(_WIN32)
  if (r.DiskFull) {
    testsupport::WithFileSizeLimit(before.size() / 2, replace);
  } else {
    replace();
  }
#else
  replace();
#endif
  EXPECT_EQ(ReadBytes(path), before);
  EXPECT_EQ(dir.Items(), std::set<std::string>{"a.zip"});
  EXPECT_EQ(Names(zip), names);
  EXPECT_EQ(zip.EntryList().GetEntry(index)->Crc32(), crc);
}

INSTANTIATE_TEST_SUITE_P(Cases, ReplaceEntryDataRefused, ::testing::ValuesIn(kRefusals),
                         [](const auto& instance) { return std::string(instance.param.Label); });

}  // namespace
