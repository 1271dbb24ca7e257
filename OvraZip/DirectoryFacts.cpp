// What a caller may ask about how the open archive's directory was read:
// from an end record or by the walk over local headers, whether the end
// record's count and directory size fit the entries read, ZIP64 signs, and
// entries whose bytes overlap.
#include <algorithm>
#include <utility>
#include <vector>

#include "OvraZip/ZipComponent.h"
#include "OvraZip/internal/ArchiveLayout.h"
#include "OvraZip/internal/ZipFormat.h"

namespace ovrazip {

namespace {

bool HasZip64Markers(const TCentralDirectoryEnd& end) {
  return end.TotalNumberOfEntries == kMaxField16 ||
         end.TotalNumberOfEntriesOnThisDisk == kMaxField16 ||
         end.SizeOfTheCentralDirectory == 0xFFFFFFFF ||
         end.OffsetOfStartOfCentralDirectory == 0xFFFFFFFF;
}

bool HasZip64Locator(rtl::TStream& archive, uint32_t endRecordAt) {
  if (endRecordAt < kZip64LocatorLength) return false;
  const int64_t saved = archive.Position();
  uint8_t signature[4] = {};
  archive.SetPosition(endRecordAt - kZip64LocatorLength);
  const bool read = archive.Read(signature, sizeof signature) == sizeof signature;
  archive.SetPosition(saved);
  return read && IsSignature(signature, Zip64EndLocatorSignature);
}

// Each entry's local record with its data and descriptor, [begin, end).
bool AnyOverlap(const TOvraZipEntries& entries) {
  std::vector<std::pair<uint64_t, uint64_t>> spans;
  for (const TOvraZipEntriesEntry& entry : entries) {
    const uint64_t begin = entry.CentralHeader.RelativeOffsetOfLocalHeader;
    uint64_t end = begin + TLocalFile::FixedSize + entry.LocalHeader.FileNameLength +
                   entry.LocalHeader.ExtraFieldLength + entry.CompressedSize();
    if ((entry.CentralHeader.GeneralPurposeBitFlag & kFlagDataDescriptor) != 0)
      end += entry.DataDescriptorLength;
    spans.emplace_back(begin, end);
  }
  std::sort(spans.begin(), spans.end());
  for (size_t i = 1; i < spans.size(); ++i)
    if (spans[i].first < spans[i - 1].second) return true;
  return false;
}

}  // namespace

TOvraZip::TDirectoryFacts TOvraZip::DirectoryFacts() const {
  TDirectoryFacts facts;
  if (!FIsZipFile) return facts;
  facts.FromEndRecord = Layout().HasEndRecord();
  if (!facts.FromEndRecord) return facts;
  const TCentralDirectoryEnd& end = Layout().EndRecord();
  facts.EndRecordEntries = end.TotalNumberOfEntries;
  uint64_t headers = 0;
  for (const TOvraZipEntriesEntry& entry : Entries()) headers += entry.CentralEntrySize();
  facts.DirectorySizeAgrees = headers == end.SizeOfTheCentralDirectory;
  facts.Zip64 = HasZip64Markers(end) || HasZip64Locator(Archive(), Layout().EndRecordAt());
  facts.EntriesOverlap = AnyOverlap(Entries());
  return facts;
}

}  // namespace ovrazip
