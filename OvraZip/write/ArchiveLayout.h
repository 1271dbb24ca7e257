// TArchiveLayout: where the open archive's directory tail lies and what its
// end records say, and the one writer of a directory tail (central headers,
// ZIP64 end record and locator where needed, end record, comment). Owned by
// TOvraZip; internal to the component.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "OvraZip/ZipRecords.h"
#include "rtl/Streams.h"

namespace ovrazip {

class TOvraZipEntries;
struct TZip64End;

// Called after each central header written (index, count - 1) and once at
// the end (100, 100).
using TTailProgress = std::function<void(int32_t Current, int32_t Total)>;

class TArchiveLayout {
 public:
  // The end record as it lies on disk: where ZIP64 records hold the values,
  // its fields may hold markers. The values are below.
  const TCentralDirectoryEnd& EndRecord() const { return FEndRecord; }
  int64_t EndRecordAt() const { return FEndRecordAt; }
  int64_t CommentAt() const { return FCommentAt; }
  // The directory: its entry count, where it begins and its size, from the
  // ZIP64 end record where there is one.
  uint64_t EntryCount() const { return FEntryCount; }
  // The total count, which should be the same.
  uint64_t TotalEntries() const { return FTotalEntries; }
  uint64_t DirectoryAt() const { return FDirectoryAt; }
  uint64_t DirectorySize() const { return FDirectorySize; }
  // Where the directory must end: the ZIP64 end record or the end record.
  int64_t DirectoryLimit() const { return FDirectoryLimit; }
  // False for a directory rebuilt from the local headers: no end record
  // lies in the stream for it.
  bool HasEndRecord() const { return FHasEndRecord; }

  // The end record read at offset at.
  void FoundAt(const TCentralDirectoryEnd& record, int64_t at);
  // Its ZIP64 end record, read at offset at.
  void FoundZip64(const TZip64End& record, int64_t at);
  // A directory the walk over local headers made: count entries whose
  // central headers take directorySize bytes, the directory to go at
  // directoryAt.
  void RebuiltFromScan(uint64_t count, uint64_t directorySize, uint64_t directoryAt);

  // Writes the end record with a comment of text's length where it lies,
  // then the text, and ends the archive there.
  void WriteComment(rtl::TStream& archive, const std::string& text);

  // Writes the tail of entries as they are at the archive's position, makes
  // it the archive's and cuts what lay behind it.
  void WriteTail(rtl::TStream& archive, TOvraZipEntries& entries, const std::string& comment);

  // A walk: its adds leave the tail for its end (WriteTail), so that the
  // directory is written once and not once per entry.
  bool DefersTail() const { return FDefersTail; }
  void SetDefersTail(bool value) { FDefersTail = value; }
  bool TailPending() const { return FTailPending; }
  // An add wrote its local record up to directoryAt, where the tail of
  // directorySize bytes of central headers is yet to go. The archive
  // comment as stored, which the records may overwrite, is kept till then.
  void RecordAdded(uint64_t directoryAt, uint64_t directorySize, const std::string& comment);
  const std::string& PendingComment() const { return FPendingComment; }

  // A rebuild: the offset of each entry's copy in the image, then the tail
  // written behind the copies; returns where its end record went. Copies
  // lose their data descriptors unless they were copied with them (raw).
  std::vector<uint64_t>& NewOffsets() { return FNewOffsets; }
  int64_t WriteImageTail(rtl::TStream& image, const TOvraZipEntries& entries,
                         const std::string& comment, const TTailProgress& progress,
                         bool rawCopies = false);
  // After the archive took the image: offsets into it, and entries without
  // their data descriptors, as the copies were written.
  void TakeOverImage(int64_t endRecordAt, TOvraZipEntries& entries);

 private:
  struct TTail {
    TCentralDirectoryEnd End;
    uint64_t Count = 0, At = 0, Size = 0;
    int64_t Limit = 0, EndAt = 0;
  };
  void WriteDirectoryTail(rtl::TStream& target, const TOvraZipEntries& entries,
                          const std::vector<uint64_t>* newOffsets, bool rawCopies,
                          const std::string& comment, TTail& tail,
                          const TTailProgress& progress) const;
  void Take(const TTail& tail);

  TCentralDirectoryEnd FEndRecord;
  int64_t FEndRecordAt = 0;
  int64_t FCommentAt = 0;
  uint64_t FEntryCount = 0, FTotalEntries = 0, FDirectoryAt = 0, FDirectorySize = 0;
  int64_t FDirectoryLimit = 0;
  bool FHasEndRecord = false;
  bool FDefersTail = false;
  bool FTailPending = false;
  std::string FPendingComment;
  std::vector<uint64_t> FNewOffsets;
  TTail FNewTail;
};

}  // namespace ovrazip
