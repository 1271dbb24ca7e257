// Large data in small tests: the ZIP64 fields as the writers give them,
// data packed from its stream a piece at a time, and the bytes of both.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "codec/ZlibStreams.h"
#include "format/Zip64.h"
#include "format/ZipFormat.h"
#include "tests/OvraZip/writing/Support.h"

namespace {

using namespace writing;

constexpr uint64_t kMarker = 0xFFFFFFFF;
constexpr uint64_t k4G = uint64_t{1} << 32;

std::string Le64(uint64_t v) {
  std::string s;
  for (int i = 0; i < 8; ++i) s += static_cast<char>(v >> (8 * i));
  return s;
}

std::string Zip64Field(const std::vector<uint64_t>& values) {
  std::string s = std::string("\x01\x00", 2) + static_cast<char>(8 * values.size()) + '\0';
  for (uint64_t v : values) s += Le64(v);
  return s;
}

// The central header carries a value in its ZIP64 field exactly where the
// 32-bit field cannot hold it, in the field's order; other extra fields
// stay behind it, and it reads back as it was written.
TEST(Zip64Records, CentralHeadersGetTheFieldsTheirValuesCallFor) {
  const std::string ut("UT\x05\x00\x01\x00\x00\x00\x00", 9);
  struct Case {
    const char* What;
    uint64_t Uncompressed, Compressed, Offset;
    std::vector<uint64_t> Wide;  // empty: no ZIP64 field
  } cases[] = {
      {"all fit", 100, 50, kMarker - 1, {}},
      {"uncompressed size", 5 * k4G, 4000000, 10, {5 * k4G}},
      {"both sizes", kMarker, kMarker + 1, 10, {kMarker, kMarker + 1}},
      {"offset", 3, 3, k4G + 7, {k4G + 7}},
      {"all three", 6 * k4G, 5 * k4G, 7 * k4G, {6 * k4G, 5 * k4G, 7 * k4G}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.What);
    TOvraZip zip(nullptr);
    auto* entry = zip.EntryList().Add();
    entry->CentralHeader.FileName.assign(1, 'a');
    entry->CentralHeader.ExtraField = ut;
    entry->CentralHeader.ExtraFieldLength = static_cast<uint16_t>(ut.size());
    entry->SetUncompressedSize(c.Uncompressed);
    entry->SetCompressedSize(c.Compressed);
    const TCentralDirectoryFile written = CentralToWrite(*entry, c.Offset);
    const bool wide = !c.Wide.empty();
    EXPECT_EQ(written.ExtraField, (wide ? Zip64Field(c.Wide) : "") + ut);
    EXPECT_EQ(written.ExtraFieldLength, written.ExtraField.size());
    EXPECT_EQ(written.UncompressedSize, std::min(c.Uncompressed, kMarker));
    EXPECT_EQ(written.CompressedSize, std::min(c.Compressed, kMarker));
    EXPECT_EQ(written.RelativeOffsetOfLocalHeader, std::min(c.Offset, kMarker));
    EXPECT_EQ(written.VersionNeededToExtract, wide ? 45 : 0);
    TWideValues read;
    ASSERT_TRUE(ReadWideValues(written, read));
    EXPECT_EQ(read, (TWideValues{c.Uncompressed, c.Compressed, c.Offset}));
    // Once it holds them, it is written as it is.
    entry->CentralHeader = written;
    EXPECT_EQ(CentralToWrite(*entry, c.Offset).ExtraField, written.ExtraField);
  }
}

// A marker promises a value in the ZIP64 field: without it, or with a
// field too short for every value promised, the header is damaged.
TEST(Zip64Records, MarkersWithoutTheirValuesDoNotRead) {
  struct Case {
    const char* What;
    uint32_t Uncompressed, Compressed, Offset;
    std::string Extra;
    bool Reads;
  } cases[] = {
      {"no marker, no field", 1, 1, 1, "", true},
      {"a marker, no field", kMarker, 1, 1, "", false},
      {"a marker, another field", kMarker, 1, 1, std::string("UT\x01\x00\x01", 5), false},
      {"two markers, one value", kMarker, kMarker, 1, Zip64Field({9}), false},
      {"two markers, two values", kMarker, kMarker, 1, Zip64Field({9, 8}), true},
      {"a field running past the extra", 1, 1, kMarker, Zip64Field({9}).substr(0, 10), false},
      {"more values than markers", 1, 1, kMarker, Zip64Field({9, 8, 7}), true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.What);
    TCentralDirectoryFile central;
    central.UncompressedSize = c.Uncompressed;
    central.CompressedSize = c.Compressed;
    central.RelativeOffsetOfLocalHeader = c.Offset;
    central.ExtraField = c.Extra;
    TWideValues values;
    EXPECT_EQ(ReadWideValues(central, values), c.Reads);
  }
}

// A local header holds both sizes in its ZIP64 field when either needs it,
// or when it is written before its sizes are known.
TEST(Zip64Records, LocalHeadersHoldBothSizes) {
  TLocalFile local;
  SetLocalSizes(local, 10, 20);
  EXPECT_EQ(local.ExtraField, "");
  EXPECT_EQ(local.CompressedSize, 10u);
  SetLocalSizes(local, 10, 5 * k4G);
  EXPECT_EQ(local.ExtraField, Zip64Field({5 * k4G, 10}));
  EXPECT_EQ(local.CompressedSize, kMarker);
  EXPECT_EQ(local.UncompressedSize, kMarker);
  SetLocalSizes(local, 10, 20);
  EXPECT_EQ(local.ExtraField, "");
  SetLocalSizes(local, 10, 20, true);
  EXPECT_EQ(local.ExtraField, Zip64Field({20, 10}));
  EXPECT_EQ(local.ExtraFieldLength, 20u);
}

// Data handed over a piece at a time deflates to the stream the whole
// buffer gives: the first block of each piece primed with the end of the
// piece before, the choice of stored blocks made once.
TEST(BlockDeflater, PiecesGiveTheStreamOfTheWholeBuffer) {
  const std::string text = TextBytes(60000);  // about 1.6 MB
  const std::string noise = RandomBytes(5 * kDeflateBlock / 2);
  struct Case {
    const char* What;
    const std::string& Data;
    size_t Piece;
    int Level;
  } cases[] = {
      {"a block a piece", text, kDeflateBlock, 9},
      {"three blocks a piece", text, 3 * kDeflateBlock, 1},
      {"one piece", text, text.size(), 6},
      {"incompressible", noise, kDeflateBlock, 9},
      {"no compression", text, 2 * kDeflateBlock, 0},
  };
  rtl::TThreadPool pool(4);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.What);
    TBlockDeflater deflater(c.Level, pool);
    std::string pieces;
    for (size_t at = 0; at < c.Data.size(); at += c.Piece)
      pieces += deflater.Deflate(c.Data.substr(at, c.Piece), at + c.Piece >= c.Data.size());
    EXPECT_EQ(pieces, DeflateInBlocks(c.Data, c.Level, pool, nullptr));
    EXPECT_EQ(RawInflate(pieces), c.Data);
  }
}

void Fill(rtl::TMemoryStream& source, const std::string& data) {
  source.WriteString(data);
  source.SetPosition(0);
}

std::function<void(int64_t)> Recorder(std::vector<int64_t>& reports) {
  return [&reports](int64_t consumed) { reports.push_back(consumed); };
}

TStreamedPacking PackStreamed(const std::string& data, int level, rtl::TThreadPool& pool,
                              std::string& packed, std::vector<int64_t>& reports) {
  rtl::TMemoryStream source, target;
  Fill(source, data);
  const TStreamedPacking packing = WriteStreamedData(source, data.size(), kMethodDeflated, level,
                                                     pool, target, Recorder(reports));
  packed = target.Bytes();
  return packing;
}

// Blocks go stored only when they do not shrink: noise comes out a few
// bytes per block over its size, text well under it, whichever way it is
// packed.
TEST(BlockDeflater, StoresOnlyWhatDoesNotShrink) {
  const std::string noise = RandomBytes(6 * kDeflateBlock + 1000);
  const std::string text = TextBytes(200000);  // about 5.4 MB
  const size_t noiseBound = noise.size() + 32 * (noise.size() / kDeflateBlock + 1);
  rtl::TThreadPool pool(4);
  struct Case {
    const char* What;
    const std::string& Data;
    size_t Most;
  } cases[] = {
      {"noise", noise, noiseBound},
      {"text", text, text.size() / 4},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.What);
    std::string streamed;
    std::vector<int64_t> reports;
    PackStreamed(c.Data, 9, pool, streamed, reports);
    EXPECT_LE(DeflateInBlocks(c.Data, 9, pool, nullptr).size(), c.Most);
    EXPECT_LE(streamed.size(), c.Most);
  }
}

// Data read from its stream, packed straight into the archive or read
// ahead of the blocks, gives the stream and the CRC-32 of the whole buffer
// at any number of threads. Straight into the archive it reports every 16
// MiB written short of the end, past the blocks read ahead too; read ahead
// it reports as the whole buffer does.
TEST(BlockDeflater, DataFromAStreamGivesTheStreamOfTheWholeBuffer) {
  const std::string text = TextBytes(60000);                      // about 1.6 MB
  const std::string noise = RandomBytes(66 * kDeflateBlock + 5);  // past 64 blocks
  const std::string shortText = TextBytes(100);
  struct Case {
    const char* What;
    const std::string& Data;
    int Level;
    std::vector<int64_t> Reports;
  } cases[] = {
      {"text", text, 9, {}},
      {"noise past the blocks read ahead", noise, 6, {int64_t{16} << 20}},
      {"less than a block", shortText, 9, {}},
      {"no compression", text, 0, {}},
  };
  for (const int threads : {1, 2, 5}) {
    rtl::TThreadPool pool(threads);
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(c.What) + " on " + std::to_string(threads) + " threads");
      const uint32_t crc = Crc32(c.Data.data(), c.Data.size());
      std::vector<int64_t> wholeReports, streamedReports, readReports;
      uint32_t wholeCrc = 0;
      const std::string whole =
          DeflateInBlocks(c.Data, c.Level, pool, Recorder(wholeReports), &wholeCrc);
      EXPECT_EQ(wholeCrc, crc);
      std::string packed;
      const TStreamedPacking packing = PackStreamed(c.Data, c.Level, pool, packed, streamedReports);
      EXPECT_EQ(packed, whole);
      EXPECT_EQ(packing.Length, packed.size());
      EXPECT_EQ(packing.Crc32, crc);
      EXPECT_EQ(streamedReports, c.Reports);
      rtl::TMemoryStream source;
      Fill(source, c.Data);
      uint32_t readCrc = 0;
      EXPECT_EQ(
          DeflateInBlocks(source, c.Data.size(), c.Level, pool, Recorder(readReports), readCrc),
          whole);
      EXPECT_EQ(readCrc, crc);
      EXPECT_EQ(readReports, wholeReports);
    }
  }
}

// A source that ends before its size fails the packing either way, on
// every thread count, and the threads stop.
TEST(BlockDeflater, DataFromAShortSourceFails) {
  const std::string data = TextBytes(200000);
  const size_t claimed = data.size() + 1;
  const std::function<void(rtl::TStream&, rtl::TThreadPool&)> packings[] = {
      [claimed](rtl::TStream& source, rtl::TThreadPool& pool) {
        rtl::TMemoryStream target;
        WriteStreamedData(source, claimed, kMethodDeflated, 9, pool, target, nullptr);
      },
      [claimed](rtl::TStream& source, rtl::TThreadPool& pool) {
        uint32_t crc = 0;
        DeflateInBlocks(source, claimed, 9, pool, nullptr, crc);
      },
  };
  for (const int threads : {1, 4}) {
    rtl::TThreadPool pool(threads);
    for (const auto& pack : packings) {
      SCOPED_TRACE(threads);
      rtl::TMemoryStream source;
      Fill(source, data);
      EXPECT_THROW(pack(source, pool), rtl::EReadError);
    }
  }
}

// Data past what is held whole is packed from the stream into the archive
// and reads back; its records stay classic, and the bytes are the same at
// any number of threads.
TEST(AddStream, DataPastTheStreamedSizeIsPackedFromItsStream) {
  std::string data = TextBytes(2000);
  while (static_cast<int64_t>(data.size()) <= kStreamedData) data += data;
  std::string archives[2];
  const int threads[2] = {1, 4};
  for (int i = 0; i < 2; ++i) {
    SCOPED_TRACE(threads[i]);
    TScratch dir;
    auto zip = Open(dir / "a.zip", true);
    zip->SetThreads(threads[i]);
    zip->SetCompressionType(ctFast);
    zip->SetStoreFolders(false);
    AddBytes(*zip, "big.txt", data);
    const TOvraZipEntriesEntry& entry = *zip->EntryList().GetEntry(0);
    EXPECT_EQ(entry.UncompressedSize(), data.size());
    EXPECT_FALSE(entry.IsZip64());
    EXPECT_EQ(entry.LocalHeader.ExtraField, "");
    EXPECT_EQ(EntryData(*zip, 0), data);
    zip->CloseArchive();
    archives[i] = ReadBytes(dir / "a.zip");
    auto again = Open(dir / "a.zip");
    EXPECT_EQ(EntryData(*again, 0), data);
  }
  EXPECT_EQ(archives[0], archives[1]);
}

}  // namespace
