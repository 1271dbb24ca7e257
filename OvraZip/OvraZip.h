// OvraZip: a ZIP archive component.
//
//   ZipRecords.h    the three on-disk records, DOS dates, entry names
//   ZipEntry.h      one entry (TOvraZipEntriesEntry)
//   ZipEntries.h    the entry collection (TOvraZipEntries)
//   ZipComponent.h  the component (TOvraZip), its properties and events
//   ZlibStreams.h   inflate and deflate through zlib
//   Salvage.h       recovering the intact entries of a damaged archive
//
// Sources, one concern each:
//   ZipRecords.cpp        record layouts, dates, names, CRC-32
//   ZipEntry.cpp          entry fields, sizes, derivation
//   Component.cpp         properties, opening and closing, comment, names
//   DirectoryLoading.cpp  end record search, central directory, local scan
//   Extraction.cpp        selection by mask and extraction
//   ZlibInflate.cpp       decompression stream
//   ZlibDeflate.cpp       compression
//   AddStream.cpp         adding a stream as an entry (FastSave, RebuildAll)
//   AddFiles.cpp          adding files and folder trees
//   ArchiveWriter.cpp     whole-archive writing
//   RebuildImage.cpp      temporary file and copy-back of a rebuild
//   RemoveEntry.cpp       removing entries
//   Salvage.cpp           scanning a damaged archive, writing what is intact
#pragma once

#include "OvraZip/Salvage.h"
#include "OvraZip/ZipComponent.h"
#include "OvraZip/ZipEntries.h"
#include "OvraZip/ZipEntry.h"
#include "OvraZip/ZipRecords.h"
#include "OvraZip/ZlibStreams.h"
