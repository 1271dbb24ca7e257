// The archive's layout and the one writer of a directory tail.
#include "write/ArchiveLayout.h"

#include <algorithm>

#include "OvraZip/ZipEntries.h"
#include "format/Records.h"
#include "format/Zip64.h"
#include "format/ZipFormat.h"

namespace ovrazip {

namespace {

template <class Field>
Field Capped(uint64_t value, Field marker) {
  return value >= marker ? marker : static_cast<Field>(value);
}

}  // namespace

// Central headers, the ZIP64 end record and locator where the directory
// needs them, end record and comment at target's position; tail gets the
// counts, the directory's place and size. Rebuilt images give the offsets
// of the copies, whose headers lose the data-descriptor bit as the copies
// did unless they were copied raw. The comment is the Comment list's text (lines ended by CR LF)
// cut or padded with zero bytes to the stored length: the length field is carried over from the
// archive, and the text of a comment holding a zero byte ends there.
void TArchiveLayout::WriteDirectoryTail(rtl::TStream& target, const TOvraZipEntries& entries,
                                        const std::vector<uint64_t>* newOffsets, bool rawCopies,
                                        const std::string& comment, TTail& tail,
                                        const TTailProgress& progress) const {
  const int count = entries.Count();
  const int64_t start = target.Position();
  for (int i = 0; i < count; ++i) {
    const TOvraZipEntriesEntry& entry = *entries.GetEntry(i);
    if (newOffsets != nullptr) {
      TCentralDirectoryFile copy = CentralToWrite(entry, (*newOffsets)[static_cast<size_t>(i)]);
      if (!rawCopies) DropDataDescriptor(copy);
      copy.Write(target);
    } else {
      CentralToWrite(entry, entry.LocalHeaderOffset()).Write(target);
    }
    if (progress) progress(i, count - 1);
  }
  tail.Count = static_cast<uint64_t>(count);
  tail.At = static_cast<uint64_t>(start);
  tail.Size = static_cast<uint64_t>(target.Position() - start);
  tail.Limit = target.Position();
  TCentralDirectoryEnd& end = tail.End;
  // One disk, whatever the replaced end record claimed: readers refuse others.
  end.NumberOfThisDisk = end.NumberOfTheDiskWithTheStart = 0;
  if (NeedsZip64End(tail.Count, tail.At, tail.Size)) {
    TZip64End wide;
    wide.EntriesOnThisDisk = wide.Entries = tail.Count;
    wide.DirectoryAt = tail.At;
    wide.DirectorySize = tail.Size;
    WriteZip64End(target, wide);
  }
  end.TotalNumberOfEntriesOnThisDisk = Capped<uint16_t>(tail.Count, 0xFFFF);
  end.TotalNumberOfEntries = end.TotalNumberOfEntriesOnThisDisk;
  end.OffsetOfStartOfCentralDirectory = Capped<uint32_t>(tail.At, kZip64Marker);
  end.SizeOfTheCentralDirectory = Capped<uint32_t>(tail.Size, kZip64Marker);
  tail.EndAt = target.Position();
  end.WriteFixed(target);
  std::string stored = comment.substr(0, end.ZipFileCommentLength);
  stored.resize(end.ZipFileCommentLength, '\0');
  if (!stored.empty()) target.WriteString(stored);
  if (progress) progress(100, 100);
}

void TArchiveLayout::Take(const TTail& tail) {
  FoundAt(tail.End, tail.EndAt);
  FEntryCount = FTotalEntries = tail.Count;
  FDirectoryAt = tail.At;
  FDirectorySize = tail.Size;
  FDirectoryLimit = tail.Limit;
}

void TArchiveLayout::FoundAt(const TCentralDirectoryEnd& record, int64_t at) {
  FEndRecord = record;
  FEndRecordAt = at;
  FCommentAt = at + TCentralDirectoryEnd::FixedSize;
  FEntryCount = record.TotalNumberOfEntriesOnThisDisk;
  FTotalEntries = record.TotalNumberOfEntries;
  FDirectoryAt = record.OffsetOfStartOfCentralDirectory;
  FDirectorySize = record.SizeOfTheCentralDirectory;
  FDirectoryLimit = at;
  FHasEndRecord = true;
  FTailPending = false;
}

void TArchiveLayout::FoundZip64(const TZip64End& record, int64_t at) {
  FEntryCount = record.EntriesOnThisDisk;
  FTotalEntries = record.Entries;
  FDirectoryAt = record.DirectoryAt;
  FDirectorySize = record.DirectorySize;
  FDirectoryLimit = at;
}

void TArchiveLayout::RebuiltFromScan(uint64_t count, uint64_t directorySize, uint64_t directoryAt) {
  FEndRecord = TCentralDirectoryEnd();
  FEndRecord.EndOfCentralDirSignature = EndOfCentralDirSignature;
  FEndRecord.TotalNumberOfEntriesOnThisDisk = Capped<uint16_t>(count, 0xFFFF);
  FEndRecord.TotalNumberOfEntries = FEndRecord.TotalNumberOfEntriesOnThisDisk;
  FEndRecord.SizeOfTheCentralDirectory = Capped<uint32_t>(directorySize, kZip64Marker);
  FEndRecord.OffsetOfStartOfCentralDirectory = Capped<uint32_t>(directoryAt, kZip64Marker);
  FEntryCount = FTotalEntries = count;
  FDirectoryAt = directoryAt;
  FDirectorySize = directorySize;
  FDirectoryLimit = static_cast<int64_t>(directoryAt + directorySize);
  FEndRecordAt = 0;
  FCommentAt = 0;
  FHasEndRecord = false;
  FTailPending = false;
}

void TArchiveLayout::WriteComment(rtl::TStream& archive, const std::string& text) {
  FEndRecord.ZipFileCommentLength = static_cast<uint16_t>(text.size());
  archive.SetPosition(FEndRecordAt);
  FEndRecord.WriteFixed(archive);
  FCommentAt = archive.Position();
  if (!text.empty()) archive.WriteString(text);
  archive.SetSize(archive.Position());
  archive.Flush();  // a late write failure must not be lost on close
}

void TArchiveLayout::WriteTail(rtl::TStream& archive, TOvraZipEntries& entries,
                               const std::string& comment) {
  TTail tail{FEndRecord};
  WriteDirectoryTail(archive, entries, nullptr, false, comment, tail, nullptr);
  Take(tail);
  // The list describes the headers as written.
  for (TOvraZipEntriesEntry& entry : entries)
    entry.CentralHeader = CentralToWrite(entry, entry.LocalHeaderOffset());
  // Bytes that lay behind an old end record (a directory that only the
  // local-header scan could rebuild, trailing data) would follow the new
  // one; they are cut so that the archive ends with its comment.
  if (archive.Position() < archive.Size()) archive.SetSize(archive.Position());
}

void TArchiveLayout::RecordAdded(uint64_t directoryAt, uint64_t directorySize,
                                 const std::string& comment) {
  if (!FTailPending) FPendingComment = comment;
  FDirectoryAt = directoryAt;
  FDirectorySize = directorySize;
  FTailPending = true;
}

int64_t TArchiveLayout::WriteImageTail(rtl::TStream& image, const TOvraZipEntries& entries,
                                       const std::string& comment, const TTailProgress& progress,
                                       bool rawCopies) {
  FNewTail = TTail{FEndRecord};
  WriteDirectoryTail(image, entries, &FNewOffsets, rawCopies, comment, FNewTail, progress);
  return FNewTail.EndAt;
}

void TArchiveLayout::TakeOverImage(int64_t endRecordAt, TOvraZipEntries& entries) {
  FNewTail.EndAt = endRecordAt;
  Take(FNewTail);
  for (int i = 0; i < entries.Count(); ++i) {
    TOvraZipEntriesEntry& entry = *entries.GetEntry(i);
    entry.SetLocalHeaderOffset(FNewOffsets[static_cast<size_t>(i)]);
    entry.CentralHeader = CentralToWrite(entry, entry.LocalHeaderOffset());
    DropDataDescriptor(entry.CentralHeader);
    if (entry.LocalHeader.LocalFileHeaderSignature == LocalFileHeaderSignature)
      DropDataDescriptor(entry.LocalHeader, entry);
  }
}

}  // namespace ovrazip
