// The one writer of an entry's records: the local header with its name and
// extra field, the packed data behind it (held, copied or streamed in), and
// the central header fields that follow from them. Add, replace, the
// whole-archive writer and salvage write every record through it. It knows
// no limit of its own on the archive's size or entry count. Internal to the
// component.
#pragma once

#include <algorithm>
#include <cstdint>
#include <functional>

#include "OvraZip/ZipRecords.h"
#include "format/ZipFormat.h"
#include "rtl/Streams.h"
#include "write/EntryData.h"

namespace ovrazip {

class TOvraZipEntriesEntry;

// A header that describes data of its method, flags and CRC-32, with no
// data descriptor behind it.
template <typename THeader>
void DescribeData(THeader& header, const TPacked& data) {
  header.GeneralPurposeBitFlag &= static_cast<uint16_t>(~kFlagDataDescriptor);
  header.GeneralPurposeBitFlag |= data.Flags;
  header.CompressionMethod = data.Method;
  if (data.Method != kMethodStored)
    if (const TMethodFacts* facts = FindMethod(data.Method))
      header.VersionNeededToExtract = std::max(header.VersionNeededToExtract, facts->VersionNeeded);
  header.Crc32 = data.Crc32;
  if (data.Method == kMethodAes) {
    header.GeneralPurposeBitFlag |= kFlagEncrypted;
    header.VersionNeededToExtract = std::max(header.VersionNeededToExtract, kVersion51);
  }
}

// Leaves out an extra field that is no sequence of well-formed blocks
// (readers refuse it; MindManager and some padding writers make one); true
// when it did.
bool DropRefusedExtra(TLocalFile& local);

// The local header's sizes for data: plain, or a ZIP64 field where they
// need one, reserved ahead for streamed data that may come to need it.
void SetRecordSizes(TLocalFile& local, const TPacked& data);
// A local header written anew around data: described, sized, its refused
// extra field left out (it may describe other data, too).
void DescribeLocal(TLocalFile& local, const TPacked& data);
// The entry's central header and sizes for data.
void DescribeEntry(TOvraZipEntriesEntry& entry, const TPacked& data);

// The fixed part, name and extra field at target's position. A name or
// extra field shorter than its length says (a record cut short) raises
// CannotProcess(entryName): its copy would pass damaged data off as good.
void WriteLocalHeader(rtl::TStream& target, const TLocalFile& local, const std::string& entryName);

// A record around data held in memory.
void WriteRecord(rtl::TStream& target, const TLocalFile& local, const TPacked& data);

// A record around data streamed in (data.Streamed): the header, the data
// deflated from its source as it is read, then the header again, its length
// unchanged, with the CRC-32 and sizes now known, also in entry's central
// header. Progress gets the input consumed.
void WriteStreamedRecord(rtl::TStream& target, TOvraZipEntriesEntry& entry, const TPacked& data,
                         const std::function<void(int64_t Consumed)>& progress);

// A record copied from source: the header without a data descriptor, the
// entry's CRC-32 and sizes in it, then the packed data from dataAt, a piece
// at a time.
void WriteCopiedRecord(rtl::TStream& target, TLocalFile local, const TOvraZipEntriesEntry& entry,
                       rtl::TStream& source, int64_t dataAt);

// The entry's local record copied byte for byte as it lies, descriptor and
// all. A record missing or cut short raises CannotProcess.
void CopyRecordAsItLies(rtl::TStream& archive, rtl::TStream& target,
                        const TOvraZipEntriesEntry& entry);

}  // namespace ovrazip
