// What tests check of a component's layout and state directly, beyond its
// interface: only tests include this.
#pragma once

#include <cstdint>

#include "OvraZip/ZipComponent.h"
#include "write/ArchiveLayout.h"

namespace ovrazip {

struct TZipTestAccess {
  static const TCentralDirectoryEnd& EndRecord(const TOvraZip& zip) {
    return zip.FLayout->EndRecord();
  }
  static int64_t EndRecordAt(const TOvraZip& zip) { return zip.FLayout->EndRecordAt(); }
  static int64_t CommentAt(const TOvraZip& zip) { return zip.FLayout->CommentAt(); }
  static bool HasArchiveStream(const TOvraZip& zip) { return zip.FArchiveStream != nullptr; }
  static bool InBatch(const TOvraZip& zip) { return zip.FInBatch; }
  static void SetInBatch(TOvraZip& zip, bool value) { zip.FInBatch = value; }
  static int64_t PendingSize(const TOvraZip& zip) { return zip.FPendingSize; }
};

}  // namespace ovrazip
