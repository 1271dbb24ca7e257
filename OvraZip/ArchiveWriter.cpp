// Writing a whole archive image into a target stream: the local records
// copied from the open archive, a central directory pointing at the copies,
// the end record with the comment; and the 22-byte empty archive.
#include <string>

#include "OvraZip/ZipComponent.h"
#include "rtl/Exceptions.h"

namespace {

constexpr uint16_t kDataDescriptorFlag = 0x0008;

// The record's variable parts must be whole: a copy of an entry whose local
// record is missing or cut short would pass damaged data off as good.
void WriteField(rtl::TStream& target, const std::string& bytes, size_t count,
                const std::string& entryName) {
  if (bytes.size() < count) throw rtl::Exception("Cannot process this file: " + entryName + " ");
  if (count > 0) target.WriteBuffer(bytes.data(), static_cast<int32_t>(count));
}

// A copy that reads back everywhere: an entry written with a data descriptor
// is copied without one, its crc-32 and sizes (the central header's, which
// are authoritative) in the records themselves.
void DropDataDescriptor(TCentralDirectoryFile& central) {
  central.GeneralPurposeBitFlag &= static_cast<uint16_t>(~kDataDescriptorFlag);
}

}  // namespace

void TOvraZip::WriteLocalEntries(rtl::TStream& Target) {
  const int count = EntryList->Count();
  NewLocalOffsets.assign(static_cast<size_t>(count) + 1, 0);
  for (int i = 0; i < count; ++i) {
    NewLocalOffsets[static_cast<size_t>(i)] = static_cast<uint32_t>(Target.Position());
    const TOvraZipEntriesEntry& entry = *EntryList->GetEntry(i);
    const TCentralDirectoryFile& central = entry.CentralHeader;
    TLocalFile record = EntryList->ReadLocalRecord(
        *ArchiveStream, static_cast<int32_t>(central.RelativeOffsetOfLocalHeader), false,
        central.CompressedSize);
    // Packed data shorter than the central size claims would be passed off
    // as the whole entry.
    if (record.LocalFileHeaderSignature != LocalFileHeaderSignature ||
        record.CompressedData.size() < central.CompressedSize)
      throw rtl::Exception("Cannot process this file: " + central.FileName + " ");
    if (((record.GeneralPurposeBitFlag | central.GeneralPurposeBitFlag) & kDataDescriptorFlag) !=
        0) {
      record.GeneralPurposeBitFlag &= static_cast<uint16_t>(~kDataDescriptorFlag);
      record.Crc32 = central.Crc32;
      record.CompressedSize = central.CompressedSize;
      record.UncompressedSize = central.UncompressedSize;
    }
    record.WriteFixed(Target);
    WriteField(Target, record.FileName, record.FileNameLength, central.FileName);
    WriteField(Target, record.ExtraField, record.ExtraFieldLength, central.FileName);
    WriteField(Target, record.CompressedData, record.CompressedSize, central.FileName);
    if (FOnRebuildZip) FOnRebuildZip(*this, i, count - 1);
  }
}

void TOvraZip::WriteCentralDirectory(rtl::TStream& Target) {
  const int count = EntryList->Count();
  NewEndRecord = EndRecord;
  NewEndRecord.TotalNumberOfEntriesOnThisDisk = static_cast<uint16_t>(count);
  NewEndRecord.TotalNumberOfEntries = static_cast<uint16_t>(count);
  const int64_t start = Target.Position();
  NewEndRecord.OffsetOfStartOfCentralDirectory = static_cast<uint32_t>(start);
  for (int i = 0; i < count; ++i) {
    const TOvraZipEntriesEntry& entry = *EntryList->GetEntry(i);
    TCentralDirectoryFile copy = entry.CentralHeader;
    copy.RelativeOffsetOfLocalHeader = NewLocalOffsets[static_cast<size_t>(i)];
    DropDataDescriptor(copy);
    copy.Write(Target);
    if (FOnRebuildZip) FOnRebuildZip(*this, i, count - 1);
  }
  NewEndRecord.SizeOfTheCentralDirectory = static_cast<uint32_t>(Target.Position() - start);
}

void TOvraZip::WriteEndRecord(rtl::TStream& Target) {
  const std::string comment = Comment().Text();
  NewEndRecord.WriteFixed(Target);
  // The comment length is carried over; a text shorter than it (a zero byte
  // ended it) is made up with zero bytes.
  std::string stored = comment.substr(0, NewEndRecord.ZipFileCommentLength);
  stored.resize(NewEndRecord.ZipFileCommentLength, '\0');
  if (!stored.empty()) Target.WriteString(stored);
  if (FOnRebuildZip) FOnRebuildZip(*this, 100, 100);
}

void TOvraZip::WriteWholeArchive(rtl::TStream& Target) {
  WriteLocalEntries(Target);
  WriteCentralDirectory(Target);
  WriteEndRecord(Target);
}

void TOvraZip::WriteEmptyArchive(rtl::TStream& Target) {
  TCentralDirectoryEnd empty;
  empty.EndOfCentralDirSignature = EndOfCentralDirSignature;
  empty.WriteFixed(Target);
}
