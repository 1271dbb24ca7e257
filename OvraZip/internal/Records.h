// Copies between an entry's local and central headers. Internal to the
// component.
#pragma once

#include <cstdint>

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

}  // namespace ovrazip
