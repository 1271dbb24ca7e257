// One archive entry: construction, the derived fields, the record sizes and
// its packed data read as a zlib stream.
#include "OvraZip/ZipEntry.h"

#include "OvraZip/ZipComponent.h"
#include "OvraZip/ZipEntries.h"
#include "archive/ArchiveState.h"
#include "format/Errors.h"
#include "format/Records.h"
#include "format/ZipFormat.h"
#include "read/LocalRecord.h"

namespace ovrazip {

namespace {

// The zlib header put before raw deflate data: CMF 0x78 and a FLG whose
// level code follows the deflate option in flag bits 1 and 2.
void ZlibHeader(uint16_t generalPurposeBitFlag, uint8_t (&header)[2]) {
  // Flag bits of 0 (normal) give code 2, 2 (maximum) gives 3, 4 (fast) gives 1 and 6 (super fast)
  // gives 0.
  static const uint8_t kLevelCode[4] = {2, 3, 1, 0};  // by (flag & 6) / 2
  const uint8_t cmf = 0x78;
  const auto flg =
      static_cast<uint8_t>(kLevelCode[(generalPurposeBitFlag & kFlagLevelBits) >> 1] << 6);
  // zlib accepts the header only if its two bytes, read as a big-endian number, are a multiple of
  // 31. For normal level, 0x7880 leaves 3, so fcheck is 28 and the header becomes 78 9C. The value
  // is at most 31 and so stays within the low five bits, which flg leaves clear.
  const int fcheck = 31 - ((cmf * 256 + flg) % 31);
  header[0] = cmf;
  header[1] = static_cast<uint8_t>(flg | fcheck);
}

}  // namespace

// The base gets no collection yet; the entry joins one when it is passed to Add. OwnerList is set
// at once, since ReadPackedData reaches the component through it.
TOvraZipEntriesEntry::TOvraZipEntriesEntry(TOvraZipEntries* owner)
    : rtl::TCollectionItem(nullptr),
      OwnerList(owner),
      DataDescriptorLength(kSignedDescriptorLength) {}

TOvraZipEntriesEntry::~TOvraZipEntriesEntry() = default;

// The two level bits have this meaning for the deflate methods only; other methods use them
// differently, hence ctUnknown.
TZipCompressionType LevelFromFlags(uint16_t compressionMethod, uint16_t generalPurposeBitFlag) {
  if (compressionMethod != kMethodDeflated && compressionMethod != kMethodDeflate64)
    return ctUnknown;
  switch (generalPurposeBitFlag & kFlagLevelBits) {
    case 0:
      return ctNormal;
    case kFlagLevelMaximum:
      return ctMaximum;
    case kFlagLevelFast:
      return ctFast;
    default:
      return ctSuperFast;
  }
}

// The high byte of VersionMadeBy names the host, and only a Unix host puts a mode in the upper
// half of the attributes: 0x81A40000 gives 0x81A4, octal 100644. The result 0 stands for no mode.
uint32_t TOvraZipEntriesEntry::UnixMode() const {
  if ((CentralHeader.VersionMadeBy >> 8) != kHostUnix) return 0;
  return CentralHeader.ExternalFileAttributes >> 16;
}

void TOvraZipEntriesEntry::ApplyDerivation() {
  // This throws EConvertError for a value that is no date, and the flags are then not derived.
  Stamp = DosDateTimeToDateTime(CentralHeader.LastModFileTimeDate);
  DeriveFlags();
}

void TOvraZipEntriesEntry::DeriveFlags() {
  Encrypted = (CentralHeader.GeneralPurposeBitFlag & kFlagEncrypted) != 0;
  FolderEntry = (CentralHeader.ExternalFileAttributes & kAttrFolder) != 0;
  Level = LevelFromFlags(CentralHeader.CompressionMethod, CentralHeader.GeneralPurposeBitFlag);
}

// Reckoned from the central header alone. The local extra field may differ in length from the
// central one; LocalRecordSpan takes the local lengths when they are known.
uint64_t TOvraZipEntriesEntry::LocalEntrySize() const {
  uint64_t size = CompressedSize() + TLocalFile::FixedSize + CentralHeader.FileNameLength +
                  CentralHeader.ExtraFieldLength;
  if ((CentralHeader.GeneralPurposeBitFlag & kFlagDataDescriptor) != 0)
    size += DataDescriptorLength;
  return size;
}

uint32_t TOvraZipEntriesEntry::CentralEntrySize() const {
  return TCentralDirectoryFile::FixedSize + CentralHeader.FileNameLength +
         CentralHeader.ExtraFieldLength + CentralHeader.FileCommentLength;
}

int64_t LocalRecordSpan(const TOvraZipEntriesEntry& entry) {
  const TLocalFile& local = entry.LocalHeader;
  const TCentralDirectoryFile& central = entry.CentralHeader;
  // The signature is in place only once the local header has been filled in; until then its
  // lengths mean nothing and the central ones stand in. With 100 packed bytes, a 5-byte name and
  // no extra field, the span is 30 + 100 + 5 = 135, plus any data descriptor.
  const bool read = local.LocalFileHeaderSignature == LocalFileHeaderSignature;
  int64_t span = TLocalFile::FixedSize + static_cast<int64_t>(entry.CompressedSize()) +
                 (read ? int64_t{local.FileNameLength} + local.ExtraFieldLength
                       : int64_t{central.FileNameLength} + central.ExtraFieldLength);
  if ((central.GeneralPurposeBitFlag & kFlagDataDescriptor) != 0)
    span += entry.DataDescriptorLength;
  return span;
}

// Appends the entry's packed bytes to Packed, still compressed. For deflated data the zlib header
// goes first, and the count returned includes its 2 bytes.
int32_t TOvraZipEntriesEntry::ReadPackedData(rtl::TMemoryStream& Packed) {
  int32_t result = 0;
  if (CentralHeader.CompressionMethod == kMethodDeflated) {
    uint8_t header[2];
    ZlibHeader(CentralHeader.GeneralPurposeBitFlag, header);
    Packed.WriteBuffer(header, 2);
    result += 2;
  }
  TOvraZip& zip = *OwnerList->OwnerZip();
  zip.RequireOpenArchive("read an entry");
  // The count is 32-bit: packed data of 2 GiB or more is not read into memory.
  if (CompressedSize() > static_cast<uint64_t>(INT32_MAX - 2)) throw CannotProcess(FileName());
  const TLocalFile record =
      ReadLocalRecordAt(zip.State().Archive(), static_cast<int64_t>(LocalHeaderOffset()), false,
                        static_cast<int64_t>(CompressedSize()));
  if (record.LocalFileHeaderSignature != LocalFileHeaderSignature) return 0;
  // Never more than was read: short data shows in the count.
  const uint64_t take = std::min<uint64_t>(CompressedSize(), record.CompressedData.size());
  if (take > 0) {
    Packed.WriteBuffer(record.CompressedData.data(), static_cast<int32_t>(take));
    result += static_cast<int32_t>(take);
  }
  return result;
}

}  // namespace ovrazip
