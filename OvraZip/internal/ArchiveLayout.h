// TArchiveLayout: where the open archive's directory tail lies and what its
// end record says, and the one writer of a directory tail (central headers,
// end record, comment). Owned by TOvraZip; internal to the component.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "OvraZip/ZipRecords.h"
#include "rtl/Streams.h"

namespace ovrazip {

class TOvraZipEntries;

// Called after each central header written (index, count - 1) and once at
// the end (100, 100).
using TTailProgress = std::function<void(int32_t Current, int32_t Total)>;

class TArchiveLayout {
 public:
  const TCentralDirectoryEnd& EndRecord() const { return FEndRecord; }
  uint32_t EndRecordAt() const { return FEndRecordAt; }
  uint32_t CommentAt() const { return FCommentAt; }
  // False for a directory rebuilt from the local headers: no end record
  // lies in the stream for it.
  bool HasEndRecord() const { return FHasEndRecord; }

  // The end record read at offset at.
  void FoundAt(const TCentralDirectoryEnd& record, uint32_t at);
  // A directory the walk over local headers made: count entries whose
  // central headers take directorySize bytes, the directory to go at
  // directoryAt.
  void RebuiltFromScan(uint16_t count, uint32_t directorySize, uint32_t directoryAt);

  // Writes the end record with a comment of text's length where it lies,
  // then the text, and ends the archive there.
  void WriteComment(rtl::TStream& archive, const std::string& text);

  // Writes the tail of entries as they are at the archive's position, makes
  // it the archive's and cuts what lay behind it.
  void WriteTail(rtl::TStream& archive, const TOvraZipEntries& entries, const std::string& comment);

  // A walk: its adds leave the tail for its end (WriteTail), so that the
  // directory is written once and not once per entry.
  bool DefersTail() const { return FDefersTail; }
  void SetDefersTail(bool value) { FDefersTail = value; }
  bool TailPending() const { return FTailPending; }
  // An add wrote its local record up to directoryAt, where the tail of
  // directorySize bytes of central headers is yet to go. The archive
  // comment as stored, which the records may overwrite, is kept till then.
  void RecordAdded(uint32_t directoryAt, uint32_t directorySize, const std::string& comment);
  const std::string& PendingComment() const { return FPendingComment; }

  // A rebuild: the offset of each entry's copy in the image, then the tail
  // written behind the copies; returns where its end record went. Copies
  // lose their data descriptors unless they were copied with them (raw).
  std::vector<uint32_t>& NewOffsets() { return FNewOffsets; }
  uint32_t WriteImageTail(rtl::TStream& image, const TOvraZipEntries& entries,
                          const std::string& comment, const TTailProgress& progress,
                          bool rawCopies = false);
  // After the archive took the image: offsets into it, and entries without
  // their data descriptors, as the copies were written.
  void TakeOverImage(uint32_t endRecordAt, TOvraZipEntries& entries);

 private:
  TCentralDirectoryEnd FEndRecord;
  uint32_t FEndRecordAt = 0;
  uint32_t FCommentAt = 0;
  bool FHasEndRecord = false;
  bool FDefersTail = false;
  bool FTailPending = false;
  std::string FPendingComment;
  std::vector<uint32_t> FNewOffsets;
  TCentralDirectoryEnd FNewEndRecord;
};

}  // namespace ovrazip
