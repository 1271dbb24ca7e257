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
  // Joins the collection, which appends the entry.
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
  uint32_t CompressedSize() const { return CentralHeader.CompressedSize; }
  uint32_t UncompressedSize() const { return CentralHeader.UncompressedSize; }
  uint32_t ExternalFileAttributes() const { return CentralHeader.ExternalFileAttributes; }

  // Sets Stamp from CentralHeader, then DeriveFlags. Raises
  // rtl::EConvertError when its time/date value does not convert.
  void ApplyDerivation();
  // Sets Encrypted, FolderEntry and Level from CentralHeader.
  void DeriveFlags();

  uint32_t LocalEntrySize() const;
  uint32_t CentralEntrySize() const;

  // Packed bytes (behind a 2-byte zlib header for deflate) into Packed; the
  // number written, or 0 when the local header is not where it should be.
  int32_t ReadPackedData(rtl::TMemoryStream& Packed);
};

// The Level rule: from compression method and flag bits 1 and 2.
TZipCompressionType LevelFromFlags(uint16_t compressionMethod, uint16_t generalPurposeBitFlag);

}  // namespace ovrazip
