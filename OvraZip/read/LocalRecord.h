// One local record read at an offset, with its data descriptor and, unless
// only the header is asked for, its packed data.
#pragma once

#include <cstdint>

#include "OvraZip/ZipRecords.h"
#include "rtl/Streams.h"

namespace ovrazip {

// knownCompressedSize: the central header's compressed size where an entry
// exists: how many packed bytes to read and where a data descriptor lies;
// -1 when there is none; knownUncompressedSize likewise, which a data
// descriptor must also match.
TLocalFile ReadLocalRecordAt(rtl::TStream& stream, int64_t offset, bool HeaderOnly,
                             int64_t knownCompressedSize = -1, int64_t knownUncompressedSize = -1);

}  // namespace ovrazip
