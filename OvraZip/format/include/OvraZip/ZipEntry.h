// One archive entry: its central and local header copies and derived fields.
#pragma once

#include <cstdint>
#include <string>

#include "OvraZip/ZipRecords.h"
#include "rtl/Collection.h"
#include "rtl/Streams.h"

namespace ovrazip {

class TOvraZipEntries;

class TOvraZipEntriesEntry : public rtl::TCollectionItem {
 public:
  // Made loose for owner, whose Add appends it.
  explicit TOvraZipEntriesEntry(TOvraZipEntries* owner);
  ~TOvraZipEntriesEntry() override;

  TOvraZipEntries* OwnerList;
  TCentralDirectoryFile CentralHeader;
  TLocalFile LocalHeader;  // without packed data; all zero when none was read
  bool Encrypted = false;
  bool FolderEntry = false;
  rtl::TDateTime Stamp = 0;
  TZipCompressionType Level = ctNormal;
  bool Marked = false;
  // The entry's local record or data overlaps another's, or the directory:
  // it does not extract, and the archive is not written.
  bool Overlapping = false;
  // Length of the data descriptor behind the packed data when bit 3 of the
  // central header's flag is set: 16 with signature (the default), 12
  // without, 24 with 8-byte sizes.
  uint32_t DataDescriptorLength;

  // What the central header says, for the component's clients.
  const std::string& FileName() const { return CentralHeader.FileName; }
  uint16_t CompressionMethod() const { return CentralHeader.CompressionMethod; }
  uint32_t LastModFileTimeDate() const { return CentralHeader.LastModFileTimeDate; }
  uint32_t Crc32() const { return CentralHeader.Crc32; }
  // Sizes and the local header's offset in 64 bits: the central header's
  // field, or the ZIP64 extra field's value where the field holds the marker.
  uint64_t CompressedSize() const { return Wide(CentralHeader.CompressedSize, FWideCompressed); }
  uint64_t UncompressedSize() const {
    return Wide(CentralHeader.UncompressedSize, FWideUncompressed);
  }
  uint64_t LocalHeaderOffset() const {
    return Wide(CentralHeader.RelativeOffsetOfLocalHeader, FWideOffset);
  }
  // Its central header holds a value in the ZIP64 field.
  bool IsZip64() const {
    return CentralHeader.CompressedSize == kMarker || CentralHeader.UncompressedSize == kMarker ||
           CentralHeader.RelativeOffsetOfLocalHeader == kMarker;
  }
  // Values of 4 GiB or more leave the marker in the 32-bit field; the
  // directory writer gives such an entry its ZIP64 extra field.
  void SetCompressedSize(uint64_t value) {
    Narrow(value, CentralHeader.CompressedSize, FWideCompressed);
  }
  void SetUncompressedSize(uint64_t value) {
    Narrow(value, CentralHeader.UncompressedSize, FWideUncompressed);
  }
  void SetLocalHeaderOffset(uint64_t value) {
    Narrow(value, CentralHeader.RelativeOffsetOfLocalHeader, FWideOffset);
  }
  // The values of a central header read as it lies: a field that holds the
  // marker keeps it, also for a value that would fit, so that the header is
  // written again as it was.
  void TakeReadValues(uint64_t uncompressed, uint64_t compressed, uint64_t offset) {
    FWideUncompressed = uncompressed;
    FWideCompressed = compressed;
    FWideOffset = offset;
  }
  uint32_t ExternalFileAttributes() const { return CentralHeader.ExternalFileAttributes; }
  // The Unix st_mode of an entry made on Unix (type and permission bits, the
  // high 16 bits of its external attributes); 0 for other entries.
  uint32_t UnixMode() const;

  // Sets Stamp from CentralHeader, then DeriveFlags. Raises
  // rtl::EConvertError when its time/date value does not convert.
  void ApplyDerivation();
  // Sets Encrypted, FolderEntry and Level from CentralHeader.
  void DeriveFlags();

  uint64_t LocalEntrySize() const;
  uint32_t CentralEntrySize() const;

  // Packed bytes (behind a 2-byte zlib header for deflate) into Packed; the
  // number written, or 0 when the local header is not where it should be.
  int32_t ReadPackedData(rtl::TMemoryStream& Packed);

 private:
  static constexpr uint32_t kMarker = 0xFFFFFFFF;
  static uint64_t Wide(uint32_t field, uint64_t wide) { return field == kMarker ? wide : field; }
  static void Narrow(uint64_t value, uint32_t& field, uint64_t& wide) {
    wide = value;
    field = value >= kMarker ? kMarker : static_cast<uint32_t>(value);
  }

  uint64_t FWideCompressed = 0, FWideUncompressed = 0, FWideOffset = 0;
};

// The Level rule: from compression method and flag bits 1 and 2.
TZipCompressionType LevelFromFlags(uint16_t compressionMethod, uint16_t generalPurposeBitFlag);

}  // namespace ovrazip
