// OvraZip: a ZIP archive component, in namespace ovrazip.
//
//   ZipRecords.h    the three on-disk records, DOS dates, entry names
//   ZipEntry.h      one entry (TOvraZipEntriesEntry)
//   ZipEntries.h    the entry collection (TOvraZipEntries), a range
//   ZipComponent.h  the component (TOvraZip), its properties and events
//   ZipErrors.h     the errors by kind
//   Salvage.h       recovering the intact entries of a damaged archive
//
// Internal headers (internal/, never included here):
//   ZipFormat.h      signatures, methods, flag bits, limits, little-endian
//                    fields, the CRC-32
//   ArchiveLayout.h  where the directory tail lies; its one writer
//   Records.h        copies between local and central headers
//   EntryRecords.h   the one writer of an entry's records
//   Errors.h         the messages of the errors
//   Batch.h          the scope of a multi-entry operation
//   RebuildImage.h   temporary file and copy-back of a rebuild
//   ZlibStreams.h    inflate and deflate through zlib
//   Extraction.h     the steps of extracting one entry, on any thread
//
// Sources, one concern each:
//   ZipRecords.cpp        record layouts, dates, names, header copies, CRC-32
//   ZipEntry.cpp          entry fields, sizes, derivation
//   Component.cpp         properties, opening and closing, comment, names
//   DirectoryLoading.cpp  end record search, central directory, local scan
//   ArchiveLayout.cpp     the layout of the open archive, the tail writer
//   DirectoryFacts.cpp    how the directory was read, for callers that refuse
//   Extraction.cpp        selection by mask and extraction
//   ParallelExtraction.cpp  extraction and tests on the component's threads
//   ZlibInflate.cpp       decompression stream
//   ZlibDeflate.cpp       compression
//   AddStream.cpp         adding a stream as an entry (FastSave, RebuildAll)
//   AddFiles.cpp          adding files and folder trees
//   EntryRecords.cpp      an entry's records written: header, data, central fields
//   ArchiveWriter.cpp     whole-archive writing
//   RebuildImage.cpp      temporary file and copy-back of a rebuild
//   RemoveEntry.cpp       removing entries
//   ReplaceData.cpp       replacing one entry's data, the others copied raw
//   Salvage.cpp           scanning a damaged archive, writing what is intact
#pragma once

#include "OvraZip/Salvage.h"
#include "OvraZip/ZipComponent.h"
#include "OvraZip/ZipEntries.h"
#include "OvraZip/ZipEntry.h"
#include "OvraZip/ZipErrors.h"
#include "OvraZip/ZipRecords.h"
