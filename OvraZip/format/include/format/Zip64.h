// ZIP64: the extended-information extra field (id 0x0001) that holds 64-bit
// sizes and offsets where the 32-bit fields hold the marker, and the ZIP64
// end record and its locator that come before the ordinary end record.
// Internal to the component.
#pragma once

#include <cstdint>
#include <string>

#include "OvraZip/ZipRecords.h"
#include "rtl/Streams.h"

namespace ovrazip {

class TOvraZipEntriesEntry;

// The values behind a header's 32-bit fields.
struct TWideValues {
  uint64_t Uncompressed = 0, Compressed = 0, Offset = 0;
  bool operator==(const TWideValues&) const = default;
};

// The values of the central header: each field that holds the marker read
// from the extra field, in the order uncompressed size, compressed size,
// offset. False when a marker has no value there (no field, or too short).
bool ReadWideValues(const TCentralDirectoryFile& central, TWideValues& values);
// The same for a local header (no offset).
bool ReadWideValues(const TLocalFile& local, TWideValues& values);

// The central header of entry as written with its local header at offset:
// as it is where its fields and extra field give the entry's values, else
// with the ZIP64 field those values call for and no other. Raises
// EZipUnsupported when the extra field would outgrow 65,535 bytes.
TCentralDirectoryFile CentralToWrite(const TOvraZipEntriesEntry& entry, uint64_t offset);
// Gives local the sizes: plain fields where both fit, else both markers
// and a ZIP64 field with both sizes, as a local header must have it.
// withField: the ZIP64 field even where the sizes fit (a header written
// before its sizes are known).
void SetLocalSizes(TLocalFile& local, uint64_t compressed, uint64_t uncompressed,
                   bool withField = false);

// The ZIP64 end record, its fixed part of 56 bytes, and its locator of 20.
constexpr uint32_t kZip64EndSignature = 0x06064B50;
constexpr int64_t kZip64EndSize = 56;
struct TZip64End {
  uint32_t ThisDisk = 0, DirectoryDisk = 0;
  uint64_t EntriesOnThisDisk = 0, Entries = 0, DirectorySize = 0, DirectoryAt = 0;
};

// What a ZIP64 locator just before the end record at endRecordAt leads to.
enum class TZip64Found { None, Found, Damaged, SeveralDisks };
TZip64Found ReadZip64End(rtl::TStream& stream, int64_t endRecordAt, TZip64End& end,
                         int64_t& zip64At);
// Whether the tail needs the ZIP64 records: more than 65,535 entries, or
// a directory at or past 4 GiB or of 4 GiB or more.
bool NeedsZip64End(uint64_t entries, uint64_t directoryAt, uint64_t directorySize);
// The ZIP64 end record and its locator at the stream's position.
void WriteZip64End(rtl::TStream& stream, const TZip64End& end);

}  // namespace ovrazip
