// Copies between an entry's local and central headers, and what a copy
// takes over as it lies. Internal to the component.
#pragma once

#include <cstdint>
#include <string>

#include "OvraZip/ZipRecords.h"

namespace ovrazip {

class TOvraZipEntriesEntry;

// The central header of a local one whose record begins at offset; the
// entry that takes it gets the 64-bit values through TakeLocalValues.
TCentralDirectoryFile CentralFromLocal(const TLocalFile& local, uint64_t offset,
                                       uint32_t externalAttributes);
// The entry's sizes and offset from the local header read at offset.
void TakeLocalValues(TOvraZipEntriesEntry& entry, const TLocalFile& local, uint64_t offset);

// A copy that reads back everywhere: an entry written with a data
// descriptor is copied without one, its crc-32 and sizes (the entry's,
// from the central header, which are authoritative) in the records
// themselves.
void DropDataDescriptor(TCentralDirectoryFile& central);
void DropDataDescriptor(TLocalFile& local, const TOvraZipEntriesEntry& entry);

// Extra data as id and size blocks that fill it exactly, which is what
// readers accept.
bool WellFormedExtra(const std::string& extra);

// The data of the first extra field of that id in a block of extra fields;
// false when there is none or the block is cut short before it ends.
bool FindExtraField(const std::string& block, uint16_t id, std::string& data);

// The bytes an entry's local record takes in the archive: header, name,
// extra field, packed data and data descriptor. Tools write other extra
// fields into the local header than into the central one, so the local
// header's own lengths count where it was read. Counted in 64 bits: the
// 32-bit fields of a damaged record may add up to more than 32 bits hold.
int64_t LocalRecordSpan(const TOvraZipEntriesEntry& entry);

// In-place text edits shared by the name conversions here and the
// component's entry paths.
void ReplaceAll(std::string& s, const std::string& from, const std::string& to);
// Deletes everything up to and including the first occurrence of mark.
void DropThrough(std::string& s, const std::string& mark);

}  // namespace ovrazip
