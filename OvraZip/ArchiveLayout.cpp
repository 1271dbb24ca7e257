// The archive's layout and the one writer of a directory tail.
#include "OvraZip/internal/ArchiveLayout.h"

#include "OvraZip/ZipEntries.h"
#include "OvraZip/internal/Records.h"
#include "OvraZip/internal/ZipFormat.h"

namespace ovrazip {

namespace {

// Central headers, end record and comment at target's position; end gets
// the counts, the directory's place and size. Rebuilt images give the
// offsets of the copies, whose headers lose the data-descriptor bit as the
// copies did unless they were raw. The comment is the Comment list's text (lines ended by CR LF)
// cut or padded with zero bytes to the stored length: the length field is
// carried over from the archive, and the text of a comment holding a zero
// byte ends there.
void WriteDirectoryTail(rtl::TStream& target, const TOvraZipEntries& entries,
                        const std::vector<uint32_t>* newOffsets, bool rawCopies,
                        const std::string& comment, TCentralDirectoryEnd& end,
                        const TTailProgress& progress) {
  const int count = entries.Count();
  const int64_t start = target.Position();
  end.TotalNumberOfEntriesOnThisDisk = static_cast<uint16_t>(count);
  end.TotalNumberOfEntries = static_cast<uint16_t>(count);
  end.OffsetOfStartOfCentralDirectory = static_cast<uint32_t>(start);
  for (int i = 0; i < count; ++i) {
    const TCentralDirectoryFile& central = entries.GetEntry(i)->CentralHeader;
    if (newOffsets != nullptr) {
      TCentralDirectoryFile copy = central;
      copy.RelativeOffsetOfLocalHeader = (*newOffsets)[static_cast<size_t>(i)];
      if (!rawCopies) DropDataDescriptor(copy);
      copy.Write(target);
    } else {
      central.Write(target);
    }
    if (progress) progress(i, count - 1);
  }
  end.SizeOfTheCentralDirectory = static_cast<uint32_t>(target.Position() - start);
  end.WriteFixed(target);
  std::string stored = comment.substr(0, end.ZipFileCommentLength);
  stored.resize(end.ZipFileCommentLength, '\0');
  if (!stored.empty()) target.WriteString(stored);
  if (progress) progress(100, 100);
}

uint32_t EndRecordAtOf(const TCentralDirectoryEnd& end) {
  return end.OffsetOfStartOfCentralDirectory + end.SizeOfTheCentralDirectory;
}

}  // namespace

void TArchiveLayout::FoundAt(const TCentralDirectoryEnd& record, uint32_t at) {
  FEndRecord = record;
  FEndRecordAt = at;
  FCommentAt = at + TCentralDirectoryEnd::FixedSize;
  FHasEndRecord = true;
  FTailPending = false;
}

void TArchiveLayout::RebuiltFromScan(uint16_t count, uint32_t directorySize, uint32_t directoryAt) {
  FEndRecord = TCentralDirectoryEnd();
  FEndRecord.EndOfCentralDirSignature = EndOfCentralDirSignature;
  FEndRecord.TotalNumberOfEntriesOnThisDisk = count;
  FEndRecord.TotalNumberOfEntries = count;
  FEndRecord.SizeOfTheCentralDirectory = directorySize;
  FEndRecord.OffsetOfStartOfCentralDirectory = directoryAt;
  FEndRecordAt = 0;
  FCommentAt = 0;
  FHasEndRecord = false;
  FTailPending = false;
}

void TArchiveLayout::WriteComment(rtl::TStream& archive, const std::string& text) {
  FEndRecord.ZipFileCommentLength = static_cast<uint16_t>(text.size());
  archive.SetPosition(FEndRecordAt);
  FEndRecord.WriteFixed(archive);
  FCommentAt = static_cast<uint32_t>(archive.Position());
  if (!text.empty()) archive.WriteString(text);
  archive.SetSize(archive.Position());
  archive.Flush();  // a late write failure must not be lost on close
}

void TArchiveLayout::WriteTail(rtl::TStream& archive, const TOvraZipEntries& entries,
                               const std::string& comment) {
  WriteDirectoryTail(archive, entries, nullptr, false, comment, FEndRecord, nullptr);
  FTailPending = false;
  FEndRecordAt = EndRecordAtOf(FEndRecord);
  FCommentAt = FEndRecordAt + TCentralDirectoryEnd::FixedSize;
  FHasEndRecord = true;
  // Bytes that lay behind an old end record (a directory that only the
  // local-header scan could rebuild, trailing data) would follow the new
  // one; they are cut so that the archive ends with its comment.
  if (archive.Position() < archive.Size()) archive.SetSize(archive.Position());
}

void TArchiveLayout::RecordAdded(uint32_t directoryAt, uint32_t directorySize,
                                 const std::string& comment) {
  if (!FTailPending) FPendingComment = comment;
  FEndRecord.OffsetOfStartOfCentralDirectory = directoryAt;
  FEndRecord.SizeOfTheCentralDirectory = directorySize;
  FTailPending = true;
}

uint32_t TArchiveLayout::WriteImageTail(rtl::TStream& image, const TOvraZipEntries& entries,
                                        const std::string& comment, const TTailProgress& progress,
                                        bool rawCopies) {
  FNewEndRecord = FEndRecord;
  WriteDirectoryTail(image, entries, &FNewOffsets, rawCopies, comment, FNewEndRecord, progress);
  return EndRecordAtOf(FNewEndRecord);
}

void TArchiveLayout::TakeOverImage(uint32_t endRecordAt, TOvraZipEntries& entries) {
  FoundAt(FNewEndRecord, endRecordAt);
  for (int i = 0; i < entries.Count(); ++i) {
    TOvraZipEntriesEntry& entry = *entries.GetEntry(i);
    TCentralDirectoryFile& central = entry.CentralHeader;
    central.RelativeOffsetOfLocalHeader = FNewOffsets[static_cast<size_t>(i)];
    if ((central.GeneralPurposeBitFlag & kFlagDataDescriptor) == 0) continue;
    DropDataDescriptor(central);
    if (entry.LocalHeader.LocalFileHeaderSignature == LocalFileHeaderSignature)
      DropDataDescriptor(entry.LocalHeader, central);
  }
}

}  // namespace ovrazip
