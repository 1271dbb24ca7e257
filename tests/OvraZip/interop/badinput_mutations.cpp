// Every prefix and every single-byte change of a small archive: each either
// fails with a message or reads correctly. Also the malformed reader inputs
// that the corpus carries inside FuzzReader-raw.zip.
#include <gtest/gtest.h>

#include <set>

#include "OvraZip/OvraZip.h"
#include "rtl/Os.h"
#include "tests/OvraZip/interop/BadInput.h"
#include "tests/support/ZipBuilder.h"

using namespace ovrazip;

namespace ziptest {
namespace {

using zipbuilder::Crc;
using zipbuilder::TArchive;
using zipbuilder::TEntry;

// A little of everything a map holds: a deflated document with a local extra
// block that is no well-formed extra-field sequence, a folder entry, a stored
// binary, entries with data descriptors with and without signature, an empty
// deflated file and an archive comment.
std::vector<TEntry> SampleEntries() {
  static const char kBinary[] = "\x00\x01\x02\xfe\xffPK\x03\x04PK\x05\x06 end";
  std::vector<TEntry> entries = {
      zipbuilder::Deflated("Document.xml",
                           "<?xml version=\"1.0\"?>\r\n<ap:Map DocumentPath=\"C:\\maps\\a.mmap\">"
                           "<ap:Topic/><ap:Topic/><ap:Topic/></ap:Map>"),
      zipbuilder::Folder("bin/"),
      zipbuilder::Stored("bin/a.bin", std::string(kBinary, sizeof kBinary - 1)),
      zipbuilder::Deflated("notes.txt", "notes notes notes notes, and more notes"),
      zipbuilder::Stored("bin/old.txt", "stored behind a descriptor without signature"),
      zipbuilder::Deflated("empty.txt", ""),
  };
  entries[0].LocalExtra = std::string("MJHI\x48\x49\xff\xff", 8) + "not an extra field";
  entries[3].Descriptor = zipbuilder::TDescriptor::WithSignature;
  entries[4].Descriptor = zipbuilder::TDescriptor::WithoutSignature;
  // 2024-03-15 10:20:30: the byte-change test walks these very bytes.
  for (TEntry& e : entries)
    e.TimeDate = (uint32_t{(2024 - 1980) << 9 | 3 << 5 | 15} << 16) | (10 << 11 | 20 << 5 | 15);
  return entries;
}

struct Sample {
  TArchive layout = zipbuilder::Build(SampleEntries(), "map comment");
  std::set<std::string> contents;
  Sample() {
    for (const TEntry& e : SampleEntries()) contents.insert(e.Plain);
  }
};

const Sample& TheSample() {
  static const Sample sample;
  return sample;
}

// Whatever was extracted must be the entry's own bytes: as large and with
// the crc its central header states. Where only packed data or a crc field
// changed, the directory is intact and a success must give the original.
void CheckVariant(const std::string& bytes, bool strict, const std::string& label) {
  const Sample& sample = TheSample();
  ReadResult read = ReadAll(bytes, label);
  std::set<std::string> extracted;
  for (size_t i = 0; i < read.items.size(); ++i) {
    const ReadResult::Item& item = read.items[i];
    if (!item.data) continue;
    extracted.insert(*item.data);
    EXPECT_EQ(item.data->size(), item.size) << label << ": " << item.name;
    EXPECT_EQ(Crc(*item.data), item.crc) << label << ": " << item.name;
    if (strict) {
      const std::vector<TEntry> original = SampleEntries();
      ASSERT_EQ(read.items.size(), original.size()) << label;
      EXPECT_EQ(item.name, original[i].Name) << label;
      EXPECT_EQ(*item.data, original[i].Plain) << label << ": " << item.name;
    }
  }
  if (strict) {
    EXPECT_TRUE(read.opened) << label;
  }

  TempTree tree;
  ExtractAllTo(bytes, tree, label);
  tree.ExpectNothingOutside(label);
  for (const auto& [path, data] : tree.Files()) {
    if (data.empty()) continue;
    EXPECT_TRUE(sample.contents.count(data) && extracted.count(data))
        << label << ": " << path << " holds " << data.size() << " bytes that are no entry's";
  }
}

TEST(BadInput, TheSampleReadsBack) {
  const std::vector<TEntry> original = SampleEntries();
  ReadResult read = ReadAll(TheSample().layout.Bytes, "sample");
  ASSERT_TRUE(read.opened);
  ASSERT_EQ(read.items.size(), original.size());
  for (size_t i = 0; i < original.size(); ++i) {
    EXPECT_EQ(read.items[i].name, original[i].Name);
    ASSERT_TRUE(read.items[i].data) << original[i].Name;
    EXPECT_EQ(*read.items[i].data, original[i].Plain);
  }
  TempTree tree;
  EXPECT_EQ(ExtractAllTo(TheSample().layout.Bytes, tree, "sample"), std::nullopt);
  auto files = tree.Files();
  EXPECT_EQ(files.size(), original.size() - 1);  // bin/ is a folder
}

TEST(BadInput, EveryPrefixFailsCleanlyOrReadsCorrectly) {
  const std::string& bytes = TheSample().layout.Bytes;
  for (size_t n = 0; n < bytes.size(); ++n) {
    CheckVariant(bytes.substr(0, n), false, "prefix of " + std::to_string(n) + " bytes");
    if (HasFatalFailure()) return;
  }
}

TEST(BadInput, EverySingleByteChangeFailsCleanlyOrReadsCorrectly) {
  const TArchive& layout = TheSample().layout;
  // Low and high bit, and a byte turned into 0xFF (lengths and sizes far off).
  const auto changes = {+[](uint8_t b) { return uint8_t(b ^ 0x01); },
                        +[](uint8_t b) { return uint8_t(b ^ 0x80); },
                        +[](uint8_t b) { return uint8_t(b == 0xFF ? 0x00 : 0xFF); }};
  for (size_t at = 0; at < layout.Bytes.size(); ++at) {
    int variant = 0;
    for (auto change : changes) {
      std::string bytes = layout.Bytes;
      bytes[at] = char(change(uint8_t(bytes[at])));
      CheckVariant(bytes, layout.InPackedDataOrCrc(at),
                   "byte " + std::to_string(at) + " change " + std::to_string(variant++));
      if (HasFatalFailure()) return;
    }
  }
}

TEST(BadInput, CorpusFuzzInputsFailCleanlyOrReadCorrectly) {
  const std::string inputs = TESSALY_CORPUS_DIR "/go-zip/FuzzReader-raw.zip";
  if (!rtl::os::FileExists(inputs)) GTEST_SKIP() << "no corpus at " TESSALY_CORPUS_DIR;
  TOvraZip container(nullptr);
  container.OpenArchiveFile(inputs);
  ASSERT_TRUE(container.IsZipFile());
  ASSERT_EQ(container.EntryList().Count(), 364);
  for (int i = 0; i < container.EntryList().Count(); ++i) {
    TOvraZipEntriesEntry* entry = container.EntryList().GetEntry(i);
    rtl::TMemoryStream raw;
    container.EntryList().ExtractToStream(*entry, raw);
    const std::string label = "FuzzReader-raw.zip:" + entry->CentralHeader.FileName;
    ReadResult read = ReadAll(raw.Bytes(), label);
    std::set<std::string> extracted;
    for (const ReadResult::Item& item : read.items) {
      if (!item.data) continue;
      extracted.insert(*item.data);
      EXPECT_EQ(item.data->size(), item.size) << label << ": " << item.name;
      EXPECT_EQ(Crc(*item.data), item.crc) << label << ": " << item.name;
    }
    TempTree tree;
    ExtractAllTo(raw.Bytes(), tree, label);
    tree.ExpectNothingOutside(label);
    for (const auto& [path, data] : tree.Files())
      EXPECT_TRUE(data.empty() || extracted.count(data)) << label << ": " << path;
  }
}

}  // namespace
}  // namespace ziptest
