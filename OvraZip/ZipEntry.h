// One archive entry: its central and local header copies and derived fields.
#pragma once

#include <cstdint>

#include "OvraZip/ZipRecords.h"
#include "rtl/Collection.h"
#include "rtl/Streams.h"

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
  // Length of the data descriptor behind the packed data when bit 3 of the
  // central header's flag is set: 16 with signature, 12 without.
  uint32_t DataDescriptorLength = 16;

  // Sets Stamp, Encrypted, FolderEntry and Level from CentralHeader.
  // Raises rtl::EConvertError when its time/date value does not convert.
  void ApplyDerivation();

  uint32_t LocalEntrySize() const;
  uint32_t CentralEntrySize() const;

  // Packed bytes (behind a 2-byte zlib header for deflate) into Packed; the
  // number written, or 0 when the local header is not where it should be.
  int32_t ReadPackedData(rtl::TMemoryStream& Packed);
};

// The Level rule: from compression method and flag bits 1 and 2.
TZipCompressionType LevelFromFlags(uint16_t compressionMethod, uint16_t generalPurposeBitFlag);
