// Adding a stream as an entry, in place (FastSave) or by a rebuilt image
// (RebuildAll): the work of the collection's add operations.
#pragma once

#include <cstdint>
#include <string>

#include "OvraZip/ZipEntries.h"
#include "rtl/DateTime.h"
#include "rtl/Streams.h"
#include "write/EntryData.h"

namespace ovrazip {

// Each form taking a Source first writes the queued adds, so that entries keep their order, then
// wraps the stream with StreamData and hands it to its counterpart taking Data, which leaves the
// queue alone. AddEntryData adds missing folder levels where the component stores them, then picks
// AddDataFast or AddDataRebuild by SaveMethod; both end in FinishAdd.
TOvraZipEntriesEntry* AddStreamEntry(TOvraZipEntries& entries, const std::string& EntryName,
                                     uint16_t Attributes, rtl::TDateTime Date, rtl::TStream& Source,
                                     const TFileOrigin* Origin);
TStreamData StreamData(TOvraZipEntries& entries, rtl::TStream& Source);
TOvraZipEntriesEntry* AddEntryData(TOvraZipEntries& entries, const std::string& EntryName,
                                   uint16_t Attributes, rtl::TDateTime Date, TEntryData& Data,
                                   const TFileOrigin* Origin);
bool AddFolderEntries(TOvraZipEntries& entries, const std::string& EntryName, uint16_t Attributes,
                      rtl::TDateTime Date, const std::string& FolderPath);
// For "a/b/c.txt" adds "a/" and "a/b/", skipping those already listed. What follows the last
// delimiter is ignored, so a folder's own name must end with one. Only the deepest level takes its
// origin from FolderPath.
bool AddFolderLevels(TOvraZipEntries& entries, const std::string& EntryName, uint16_t Attributes,
                     rtl::TDateTime Date, const std::string& FolderPath);
TOvraZipEntriesEntry* AddStreamFast(TOvraZipEntries& entries, const std::string& EntryName,
                                    uint16_t Attributes, rtl::TDateTime Date, rtl::TStream& Source,
                                    const TFileOrigin* Origin);
// Overwrites the directory with the new record, then rewrites the directory behind it, or leaves
// it pending during a walk.
TOvraZipEntriesEntry* AddDataFast(TOvraZipEntries& entries, const std::string& EntryName,
                                  uint16_t Attributes, rtl::TDateTime Date, TEntryData& Data,
                                  const TFileOrigin* Origin);
TOvraZipEntriesEntry* AddStreamRebuild(TOvraZipEntries& entries, const std::string& EntryName,
                                       uint16_t Attributes, rtl::TDateTime Date,
                                       rtl::TStream& Source, const TFileOrigin* Origin);
TOvraZipEntriesEntry* AddDataRebuild(TOvraZipEntries& entries, const std::string& EntryName,
                                     uint16_t Attributes, rtl::TDateTime Date, TEntryData& Data,
                                     const TFileOrigin* Origin);
// Stamp is Date as given after a fast add, but the DOS time read back after a rebuild, which holds
// two-second steps.
TOvraZipEntriesEntry* FinishAdd(TOvraZipEntries& entries, TOvraZipEntriesEntry* entry,
                                rtl::TDateTime stamp);

}  // namespace ovrazip
