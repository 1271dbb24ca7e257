// The ZIP64 extra field and end records: reading them with distrust,
// writing them only where a value does not fit the classic fields.
#include "format/Zip64.h"

#include <algorithm>
#include <vector>

#include "OvraZip/ZipEntry.h"
#include "format/Errors.h"
#include "format/ZipFormat.h"

namespace ovrazip {

namespace {

constexpr uint16_t kExtraZip64 = 0x0001;
constexpr uint32_t kZip64LocatorDiskCount = 1;
// Readers want 4.5 to extract ZIP64 entries.
constexpr uint16_t kVersion45 = 45;

// ZIP numbers are little-endian, so the low half comes first. The high half is widened before the
// shift, which would otherwise overflow 32 bits.
uint64_t Load64(const uint8_t* p) { return Load32(p) | (uint64_t{Load32(p + 4)} << 32); }

void Put16(std::string& out, uint16_t v) {
  uint8_t b[2];
  Store16(b, v);
  out.append(reinterpret_cast<const char*>(b), 2);
}

void Put32(std::string& out, uint32_t v) {
  uint8_t b[4];
  Store32(b, v);
  out.append(reinterpret_cast<const char*>(b), 4);
}

void Put64(std::string& out, uint64_t v) {
  Put32(out, static_cast<uint32_t>(v));
  Put32(out, static_cast<uint32_t>(v >> 32));
}

// The data of the first ZIP64 block of extra; nullptr when there is none
// (a malformed extra field has none either).
const std::string* FindZip64(const std::string& extra, std::string& data) {
  // Walks the blocks, each a 2-byte id, a 2-byte length and the data. A block of length 0 still
  // advances by its header, so the loop ends. The result points to the caller's data, which must
  // outlive its use.
  const auto* bytes = reinterpret_cast<const uint8_t*>(extra.data());
  for (size_t at = 0; at + kExtraHeaderLength <= extra.size();) {
    const uint16_t id = Load16(bytes + at);
    const uint16_t length = Load16(bytes + at + 2);
    // In a field of 10 bytes, a block at 0 that claims 8 bytes would need 12, so the field counts
    // as malformed.
    if (at + kExtraHeaderLength + length > extra.size()) return nullptr;
    if (id == kExtraZip64) {
      data = extra.substr(at + kExtraHeaderLength, length);
      return &data;
    }
    at += kExtraHeaderLength + length;
  }
  return nullptr;
}

// Reads, for each wanted value in turn, 8 bytes of the ZIP64 block.
bool ReadWanted(const std::string& extra,
                std::initializer_list<std::pair<bool, uint64_t*>> wanted) {
  // With no marker in the header the extra field is not looked at, so a malformed one does no harm
  // here.
  bool any = false;
  for (const auto& w : wanted) any = any || w.first;
  if (!any) return true;
  std::string data;
  if (FindZip64(extra, data) == nullptr) return false;
  size_t at = 0;
  for (const auto& [want, value] : wanted) {
    // The block holds only the values whose header field has the marker, packed without gaps. With
    // the uncompressed size and the offset marked but not the compressed size, they are read at 0
    // and 8. The order of the wanted list must therefore be the order in the block.
    if (!want) continue;
    // A block of 12 bytes gives one value and fails on the second; the first has been stored by
    // then, so callers must not use the values after false.
    if (at + 8 > data.size()) return false;
    *value = Load64(reinterpret_cast<const uint8_t*>(data.data()) + at);
    at += 8;
  }
  return true;
}

// extra without its ZIP64 blocks; anything after a malformed block stays.
std::string WithoutZip64(const std::string& extra) {
  std::string kept;
  const auto* bytes = reinterpret_cast<const uint8_t*>(extra.data());
  size_t at = 0;
  while (at + kExtraHeaderLength <= extra.size()) {
    const size_t length = Load16(bytes + at + 2);
    if (at + kExtraHeaderLength + length > extra.size()) break;
    if (Load16(bytes + at) != kExtraZip64) kept.append(extra, at, kExtraHeaderLength + length);
    at += kExtraHeaderLength + length;
  }
  // Appends what the loop did not walk: nothing, a tail too short for a block header, or
  // everything from a malformed block on.
  kept.append(extra, at, std::string::npos);
  return kept;
}

// Two values make 20 bytes: the id, the length 16 and two 8-byte numbers. The values must come in
// the order in which ReadWanted takes them.
std::string Zip64Block(const std::vector<uint64_t>& values) {
  std::string block;
  Put16(block, kExtraZip64);
  Put16(block, static_cast<uint16_t>(8 * values.size()));
  for (uint64_t v : values) Put64(block, v);
  return block;
}

// A value equal to the marker cannot stand in the 32-bit field either, since a reader would take
// it as a pointer to the ZIP64 block. So 0xFFFFFFFE is kept and 0xFFFFFFFF goes wide.
uint32_t Narrowed(uint64_t value) {
  return value >= kZip64Marker ? kZip64Marker : static_cast<uint32_t>(value);
}

void SetExtra(std::string& field, uint16_t& length, std::string value, const std::string& name) {
  // Checked before the cast, which would cut a longer size to 16 bits, and before field or length
  // is changed.
  if (value.size() > kMaxField16) throw CannotProcess(name);
  length = static_cast<uint16_t>(value.size());
  field = std::move(value);
}

}  // namespace

// Starts from the 32-bit fields and replaces those that hold the marker. False means that a marked
// value is absent from the extra field.
bool ReadWideValues(const TCentralDirectoryFile& central, TWideValues& values) {
  values.Uncompressed = central.UncompressedSize;
  values.Compressed = central.CompressedSize;
  values.Offset = central.RelativeOffsetOfLocalHeader;
  return ReadWanted(central.ExtraField,
                    {{central.UncompressedSize == kZip64Marker, &values.Uncompressed},
                     {central.CompressedSize == kZip64Marker, &values.Compressed},
                     {central.RelativeOffsetOfLocalHeader == kZip64Marker, &values.Offset}});
}

bool ReadWideValues(const TLocalFile& local, TWideValues& values) {
  values.Uncompressed = local.UncompressedSize;
  values.Compressed = local.CompressedSize;
  // A local header records no offset, so it is 0 here.
  values.Offset = 0;
  return ReadWanted(local.ExtraField,
                    {{local.UncompressedSize == kZip64Marker, &values.Uncompressed},
                     {local.CompressedSize == kZip64Marker, &values.Compressed}});
}

// Keeps the header as it was read, extra field included, when it already says what is wanted, and
// rebuilds the ZIP64 block only otherwise. The entry itself is not changed, as the work is done on
// a copy.
TCentralDirectoryFile CentralToWrite(const TOvraZipEntriesEntry& entry, uint64_t offset) {
  TCentralDirectoryFile central = entry.CentralHeader;
  const TWideValues wanted{entry.UncompressedSize(), entry.CompressedSize(), offset};
  TWideValues stored;
  // Set before the comparison, so that ReadWideValues sees the new offset. If it is now too large,
  // the marker makes it look for the offset in the old block, and a missing or different value
  // leads to the rebuild.
  central.RelativeOffsetOfLocalHeader = Narrowed(offset);
  // A ZIP64 field is there only for a field that holds the marker.
  std::string data;
  const bool marked = central.UncompressedSize == kZip64Marker ||
                      central.CompressedSize == kZip64Marker ||
                      central.RelativeOffsetOfLocalHeader == kZip64Marker;
  if (ReadWideValues(central, stored) && stored == wanted &&
      (marked || FindZip64(central.ExtraField, data) == nullptr))
    return central;

  std::vector<uint64_t> wide;
  // The same order as in ReadWideValues. Only the values that do not fit go in: sizes of 100 and
  // 90 bytes at an offset of 5 GiB give a block of 8 bytes, for the offset alone.
  for (uint64_t v : {wanted.Uncompressed, wanted.Compressed, wanted.Offset})
    if (v >= kZip64Marker) wide.push_back(v);
  central.UncompressedSize = Narrowed(wanted.Uncompressed);
  central.CompressedSize = Narrowed(wanted.Compressed);
  std::string extra = WithoutZip64(central.ExtraField);
  if (!wide.empty()) {
    extra = Zip64Block(wide) + extra;
    // Raises the version but never lowers one that is already higher.
    central.VersionNeededToExtract = std::max(central.VersionNeededToExtract, kVersion45);
  }
  SetExtra(central.ExtraField, central.ExtraFieldLength, std::move(extra), central.FileName);
  return central;
}

// Unlike the central header, a wide local header marks both sizes and stores both, even if only
// one is large. withField asks for the block whatever the sizes are.
void SetLocalSizes(TLocalFile& local, uint64_t compressed, uint64_t uncompressed, bool withField) {
  const bool wide = withField || compressed >= kZip64Marker || uncompressed >= kZip64Marker;
  TWideValues stored;
  // Leaves the header untouched when it already gives these sizes, and, if the wide form is
  // needed, has the marker.
  if (ReadWideValues(local, stored) && stored.Compressed == compressed &&
      stored.Uncompressed == uncompressed && (!wide || local.CompressedSize == kZip64Marker))
    return;
  std::string extra = WithoutZip64(local.ExtraField);
  if (wide) {
    // The uncompressed size comes first in the block, the reverse of this method's parameters.
    extra = Zip64Block({uncompressed, compressed}) + extra;
    local.VersionNeededToExtract = std::max(local.VersionNeededToExtract, kVersion45);
  }
  local.CompressedSize = wide ? kZip64Marker : static_cast<uint32_t>(compressed);
  local.UncompressedSize = wide ? kZip64Marker : static_cast<uint32_t>(uncompressed);
  SetExtra(local.ExtraField, local.ExtraFieldLength, std::move(extra), local.FileName);
}

// Goes backwards from the classic end record: the locator lies directly before it and gives the
// place of the ZIP64 record. zip64At is set only when the result is Found, while end may already
// be filled in when it is SeveralDisks.
TZip64Found ReadZip64End(rtl::TStream& stream, int64_t endRecordAt, TZip64End& end,
                         int64_t& zip64At) {
  const int64_t locatorAt = endRecordAt - kZip64LocatorSize;
  // A file too short for a locator is simply not ZIP64.
  if (locatorAt < 0) return TZip64Found::None;
  uint8_t locator[kZip64LocatorSize] = {};
  stream.SetPosition(locatorAt);
  if (stream.Read(locator, sizeof locator) != sizeof locator ||
      !IsSignature(locator, kZip64LocatorSignature))
    return TZip64Found::None;
  const uint32_t recordDisk = Load32(locator + 4);
  const uint64_t recordAt = Load64(locator + 8);
  const uint32_t disks = Load32(locator + 16);
  if (recordDisk != 0 || disks > kZip64LocatorDiskCount) return TZip64Found::SeveralDisks;
  // The record lies whole before its locator.
  if (recordAt > static_cast<uint64_t>(locatorAt) ||
      static_cast<uint64_t>(locatorAt) - recordAt < static_cast<uint64_t>(kZip64EndSize))
    return TZip64Found::Damaged;
  uint8_t record[kZip64EndSize] = {};
  stream.SetPosition(static_cast<int64_t>(recordAt));
  if (stream.Read(record, sizeof record) != sizeof record ||
      !IsSignature(record, kZip64EndSignature))
    return TZip64Found::Damaged;
  // Its own size (of what follows the size field) must reach no further
  // than the locator.
  const uint64_t recordSize = Load64(record + 4);
  // The size field does not count itself or the signature, 12 bytes together. With the record at
  // 1000 and the locator at 1056, 44 is the one size accepted; a larger gap leaves room for extra
  // data after the fixed part.
  if (recordSize < kZip64EndSize - 12 ||
      recordSize > static_cast<uint64_t>(locatorAt) - recordAt - 12)
    return TZip64Found::Damaged;
  end.ThisDisk = Load32(record + 16);
  end.DirectoryDisk = Load32(record + 20);
  end.EntriesOnThisDisk = Load64(record + 24);
  end.Entries = Load64(record + 32);
  end.DirectorySize = Load64(record + 40);
  end.DirectoryAt = Load64(record + 48);
  if (end.ThisDisk != 0 || end.DirectoryDisk != 0 || end.EntriesOnThisDisk != end.Entries)
    return TZip64Found::SeveralDisks;
  // The cast keeps the value, since recordAt was found to be below locatorAt.
  zip64At = static_cast<int64_t>(recordAt);
  return TZip64Found::Found;
}

bool NeedsZip64End(uint64_t entries, uint64_t directoryAt, uint64_t directorySize) {
  return entries > kMaxField16 || directoryAt >= kZip64Marker || directorySize >= kZip64Marker;
}

void WriteZip64End(rtl::TStream& stream, const TZip64End& end) {
  // Taken before anything is written, because the locator must point to the start of this record.
  const int64_t at = stream.Position();
  std::string bytes;
  Put32(bytes, kZip64EndSignature);
  // The same count as the reader checks: without the signature and this field.
  Put64(bytes, kZip64EndSize - 12);
  Put16(bytes, kVersion45);
  Put16(bytes, kVersion45);
  Put32(bytes, end.ThisDisk);
  Put32(bytes, end.DirectoryDisk);
  Put64(bytes, end.EntriesOnThisDisk);
  Put64(bytes, end.Entries);
  Put64(bytes, end.DirectorySize);
  Put64(bytes, end.DirectoryAt);
  // The locator follows at once, and the classic end record must come right after it, since
  // ReadZip64End looks for the locator just before that record.
  Put32(bytes, kZip64LocatorSignature);
  Put32(bytes, 0);
  Put64(bytes, static_cast<uint64_t>(at));
  Put32(bytes, kZip64LocatorDiskCount);
  stream.WriteString(bytes);
}

}  // namespace ovrazip
