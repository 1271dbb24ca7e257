// OvraZip: a ZIP archive component, in namespace ovrazip.
//
// Public headers (the first three come from format/include, the rest from
// include/):
//   ZipRecords.h    the three on-disk records, DOS dates, entry names
//   ZipErrors.h     the errors by kind
//   ZipEntry.h      one entry (TOvraZipEntriesEntry)
//   ZipEntries.h    the entry collection (TOvraZipEntries), a range
//   ZipComponent.h  the component (TOvraZip), its properties and events
//   Salvage.h       recovering the intact entries of a damaged archive
//   ArchiveFiles.h  the names of the files kept beside an archive: staged
//                   changes and the lock
//
// Layers, each a folder; format and codec are libraries of their own that
// cannot include the layers above them:
//   format/   library ovrazip-format, headers "format/X.h"
//     ZipFormat.h     signatures, methods, flag bits, limits, little-endian
//                     fields, the CRC-32
//     Records.h       copies between local and central headers
//     Zip64.h         the ZIP64 extra field, end record and locator
//     Errors.h        the messages of the errors
//     EndRecord.h     the one rule for which end record counts
//     ZipRecords.cpp  record layouts, dates, names, header copies, CRC-32
//     Zip64.cpp       ZIP64 fields and end records, read with distrust
//     EndRecord.cpp   the end record that counts, found within reach
//   codec/    library ovrazip-codec, headers "codec/X.h"
//     ZlibStreams.h     inflate and deflate through zlib
//     Unpacker.h        an entry's bytes through the codec its method names
//     ZlibInflate.cpp   decompression stream
//     ZlibDeflate.cpp   compression
//     BlockDeflate.cpp  a buffer deflated in blocks on a thread pool
//     StreamedData.cpp  data too large to hold, packed a piece at a time
//     Unpacker.cpp      the codec chosen by method
//   archive/  the facades: the component and the entry collection, each
//             in its own file, and the state they pass down
//     ArchiveState.h      what the layers see of the open archive (TArchiveState)
//     Batch.h             the scopes of a batch, a change, a deferred tail
//     FileMetadata.h      times and Unix modes between entries and files
//     Component.cpp       TOvraZip: properties, opening and closing, comment,
//                         names, entry paths, whole-archive writing
//     ArchiveState.cpp    the archive stream, its staged change, codec states
//     ZipEntries.cpp      TOvraZipEntries: its own members, and its operations
//                         handed to read/ and write/
//     ZipEntry.cpp        entry fields, sizes, derivation, packed data read
//     DirectoryFacts.cpp  how the directory was read, for callers that refuse
//     FileMetadata.cpp    times and Unix modes between entries and files
//   read/
//     LocalRecord.h           one local record read at an offset
//     NameIndex.h             the entries by name
//     Extraction.h            the steps of extracting one entry, on any thread
//     TargetTree.h            the folders below a target, reached by handles
//     ExtractionTesting.h     a hook between a way's check and a file's creation
//     ExtractJob.h            a run's mode and one entry on its way
//     ExtractPlan.h           each entry decided in order, on the calling thread
//     WorkQueue.h             jobs handed to the threads and results back
//     OrderedCommit.h         files put in place and reported in order
//     DirectoryLoading.cpp    end record search, central directory, local scan
//     NameIndex.cpp           lookups by name through the index
//     Extraction.cpp          extracting and testing entries, and their steps
//     TargetTree.cpp          the folders below a target, reached by handles
//     ExtractPlan.cpp         the plan of a threaded run, keys of paths
//     WorkQueue.cpp           the work queue of a threaded run
//     OrderedCommit.cpp       the ordered commit of a threaded run
//     ParallelExtraction.cpp  extraction and tests on the component's threads
//   write/
//     ArchiveLayout.h     where the directory tail lies; its one writer
//     EntryData.h         the data of a new entry, packed
//     EntryRecords.h      the one writer of an entry's records
//     AddStream.h         adding a stream as an entry
//     AddFiles.h          adding files and folder trees, the run's queue
//     AddQueue.h          the adds of a run, packed a window at a time
//     ArchiveWriter.h     the open archive's local records copied
//     RemoveEntry.h       removing an entry
//     ReplaceData.h       replacing one entry's data
//     RebuildImage.h      temporary file and copy-back of a rebuild
//     StagedArchive.h     a changed archive written beside it, renamed over
//     TempFiles.h         the component's files in the temporary folder
//     ArchiveLayout.cpp   the layout of the open archive, the tail writer
//     EntryData.cpp       reading and packing a new entry's data
//     AddStream.cpp       adding a stream as an entry (FastSave, RebuildAll)
//     AddQueue.cpp        packing a window of queued adds on the threads
//     AddFiles.cpp        adding files and folder trees
//     EntryRecords.cpp    an entry's records written: header, data, central fields
//     ArchiveWriter.cpp   the local records of a whole-archive image
//     RebuildImage.cpp    temporary file and copy-back of a rebuild
//     RemoveEntry.cpp     removing entries
//     ReplaceData.cpp     replacing one entry's data, the others copied raw
//     StagedArchive.cpp   the staged archive file
//     TempFiles.cpp       their names, and stale ones removed
//     ArchiveFiles.cpp    the lock of an archive file
//   salvage/
//     Salvage.cpp         scanning a damaged archive, writing what is intact
//   tool/     the ovrazip command-line tool
#pragma once

#include "OvraZip/Salvage.h"
#include "OvraZip/ZipComponent.h"
#include "OvraZip/ZipEntries.h"
#include "OvraZip/ZipEntry.h"
#include "OvraZip/ZipErrors.h"
#include "OvraZip/ZipRecords.h"
