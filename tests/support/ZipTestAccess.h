// What tests check of a component's layout and state directly, beyond its
// interface: only tests include this.
#pragma once

#include <cstdint>

#include "OvraZip/ZipComponent.h"
#include "archive/ArchiveState.h"
#include "write/ArchiveLayout.h"

namespace ovrazip {

struct TZipTestAccess {
  static const TCentralDirectoryEnd& EndRecord(const TOvraZip& zip) {
    return zip.State().Layout().EndRecord();
  }
  static int64_t EndRecordAt(const TOvraZip& zip) { return zip.State().Layout().EndRecordAt(); }
  static int64_t CommentAt(const TOvraZip& zip) { return zip.State().Layout().CommentAt(); }
  static bool HasArchiveStream(const TOvraZip& zip) { return zip.State().HasArchive(); }
  static bool InBatch(const TOvraZip& zip) { return zip.State().InBatch(); }
  static void SetInBatch(TOvraZip& zip, bool value) { zip.State().SetInBatch(value); }
  static int64_t PendingSize(const TOvraZip& zip) { return zip.State().PendingSize(); }
  // The collection's end-record search on its own.
  static bool FindEndRecord(TOvraZipEntries& entries, rtl::TStream& stream) {
    return entries.FindEndRecord(stream);
  }
};

}  // namespace ovrazip
