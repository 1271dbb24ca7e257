// Copies between an entry's local and central headers. Internal to the
// component.
#pragma once

#include <cstdint>

#include "OvraZip/ZipRecords.h"

namespace ovrazip {

// The central header of a local one whose record begins at offset.
TCentralDirectoryFile CentralFromLocal(const TLocalFile& local, uint32_t offset,
                                       uint32_t externalAttributes);

// A copy that reads back everywhere: an entry written with a data
// descriptor is copied without one, its crc-32 and sizes (the central
// header's, which are authoritative) in the records themselves.
void DropDataDescriptor(TCentralDirectoryFile& central);
void DropDataDescriptor(TLocalFile& local, const TCentralDirectoryFile& central);

}  // namespace ovrazip
