// Adding files and folder trees, and the queue of a run's adds: the work
// of the collection's add operations.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "OvraZip/ZipEntries.h"
#include "rtl/Os.h"
#include "write/AddQueue.h"

namespace ovrazip {

// Packs queued files on the threads but writes their entries in the order queued. Inside
// AddAsOneChange, Queue gathers adds into windows of one shared queue; outside it, each add is
// packed and written before Queue returns.
void AddAsOneChange(TOvraZipEntries& entries, const std::function<void()>& adds);
bool AddFolderTree(TOvraZipEntries& entries, const std::string& Folder,
                   const std::string& RootFolder, const std::string& Mask, bool WithSubFolders);
bool AddFolderWalk(TOvraZipEntries& entries, const std::string& Folder,
                   const std::string& RootFolder, const std::string& Mask, bool WithSubFolders);
// Writes the adds still queued first, which keeps the order; null when nothing is found at
// FilePath.
TOvraZipEntriesEntry* AddFileEntry(TOvraZipEntries& entries, const std::string& FilePath,
                                   const std::string& EntryName);
void QueueFileEntry(TOvraZipEntries& entries, const std::string& FilePath,
                    const std::string& EntryName, const rtl::os::TSearchRec* Found);
void QueueFolderEntries(TOvraZipEntries& entries, const std::string& EntryName, uint16_t Attributes,
                        rtl::TDateTime Date, const std::string& FolderPath);
void Queue(TOvraZipEntries& entries, TQueuedAdd add);
void WriteQueuedAdds(TOvraZipEntries& entries);
void WriteWindow(TOvraZipEntries& entries, TAddQueue& queue, std::vector<TQueuedAdd> window);
// An error kept from packing is raised here, at the entry's turn; a missing file is skipped.
void WriteQueued(TOvraZipEntries& entries, TQueuedAdd& add);

}  // namespace ovrazip
