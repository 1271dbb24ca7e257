// The entry collection and directory loading: end record search, central
// directory, local headers, and the walk over local headers when no end
// record can be found.
#include <zlib.h>

#include <algorithm>
#include <climits>
#include <cstring>
#include <memory>
#include <vector>

#include "OvraZip/ZipComponent.h"
#include "OvraZip/ZipEntries.h"
#include "archive/ArchiveState.h"
#include "codec/ZlibStreams.h"
#include "format/EndRecord.h"
#include "format/Errors.h"
#include "format/Records.h"
#include "format/Zip64.h"
#include "format/ZipFormat.h"
#include "read/LocalRecord.h"
#include "read/NameIndex.h"
#include "rtl/Exceptions.h"
#include "write/ArchiveLayout.h"

namespace ovrazip {

namespace {

// Reads up to length bytes at pos, never more than the stream holds, so a
// length field claiming gigabytes allocates nothing of the sort.
std::string ReadAvailable(rtl::TStream& stream, int64_t length, int64_t streamSize, int64_t& pos) {
  const int64_t take = std::min(length, std::max<int64_t>(0, streamSize - pos));
  if (take <= 0) return std::string();
  std::string bytes(static_cast<size_t>(take), '\0');
  int64_t got = 0;
  while (got < take) {
    const int32_t piece = static_cast<int32_t>(std::min<int64_t>(take - got, kLargestPiece));
    const int32_t n = stream.Read(bytes.data() + got, piece);
    if (n <= 0) break;
    got += n;
  }
  bytes.resize(static_cast<size_t>(got));
  pos += got;
  return bytes;
}

// A 16-bit length needs no check against the stream size: at most 64 KiB.
std::string ReadShortField(rtl::TStream& stream, uint16_t length) {
  if (length == 0) return std::string();
  std::string bytes(length, '\0');
  bytes.resize(static_cast<size_t>(std::max(0, stream.Read(bytes.data(), length))));
  return bytes;
}

// Length of the raw deflate data at dataAt, found by inflating it; -1 when
// its end is not found.
int64_t DeflatedLength(rtl::TStream& stream, int64_t dataAt) {
  z_stream z{};
  if (inflateInit2(&z, -MAX_WBITS) != Z_OK) throw EZlibError(Z_STREAM_ERROR, "inflateInit2");
  TInflateEnd guard{z};
  std::vector<Bytef> in(65536), out(65536);
  stream.SetPosition(dataAt);
  for (;;) {
    if (z.avail_in == 0) {
      const int32_t got = stream.Read(in.data(), static_cast<int32_t>(in.size()));
      if (got <= 0) return -1;
      z.next_in = in.data();
      z.avail_in = static_cast<uInt>(got);
    }
    z.next_out = out.data();
    z.avail_out = static_cast<uInt>(out.size());
    const int ret = inflate(&z, Z_NO_FLUSH);
    if (ret == Z_STREAM_END) return static_cast<int64_t>(z.total_in);
    if (ret != Z_OK) return -1;
  }
}

uint64_t Field(const uint8_t* p, bool wide) {
  return wide ? Load32(p) | (uint64_t{Load32(p + 4)} << 32) : Load32(p);
}

uint32_t Narrowed(uint64_t value) {
  return value >= kZip64Marker ? kZip64Marker : static_cast<uint32_t>(value);
}

bool FollowedByRecord(const uint8_t* bytes, int32_t got, int32_t length) {
  if (got == length) return true;  // the end of the stream
  if (got < length + 4) return false;
  return IsSignature(bytes + length, LocalFileHeaderSignature) ||
         IsSignature(bytes + length, CentralFileHeaderSignature);
}

// Reads the data descriptor behind packed data of compressedSize bytes into
// record: signed or not, with 4- or (ZIP64) 8-byte sizes. A reading counts
// only when its sizes are the known ones (uncompressedSize -1: unknown);
// where two readings fit, or no central header vouches for the sizes, the
// one followed by a record or the end of the stream wins. False when none
// fits.
bool ReadDataDescriptor(rtl::TStream& stream, int64_t at, int64_t compressedSize,
                        int64_t uncompressedSize, bool needRecordBehind, TLocalFile& record) {
  uint8_t bytes[28] = {};
  stream.SetPosition(at);
  const int32_t got = std::max(0, stream.Read(bytes, sizeof bytes));
  const bool signature = got >= 4 && IsSignature(bytes, DataDescriptorSignature);
  struct TReading {
    uint32_t Length;
    int32_t Crc, Compressed, Uncompressed;  // field offsets
    bool Wide;
  };
  const TReading readings[] = {{kSignedDescriptorLength, 4, 8, 12, false},
                               {kWideDescriptorLength, 4, 8, 16, true},
                               {kBareDescriptorLength, 0, 4, 8, false}};
  const TReading* chosen = nullptr;
  for (const TReading& r : readings) {
    if (static_cast<uint32_t>(got) < r.Length || (r.Length != kBareDescriptorLength && !signature))
      continue;
    if (Field(bytes + r.Compressed, r.Wide) != static_cast<uint64_t>(compressedSize)) continue;
    if (uncompressedSize >= 0 &&
        Field(bytes + r.Uncompressed, r.Wide) != static_cast<uint64_t>(uncompressedSize))
      continue;
    const bool behind = FollowedByRecord(bytes, got, static_cast<int32_t>(r.Length));
    if (needRecordBehind && !behind) continue;
    if (chosen == nullptr || behind) chosen = &r;
    if (behind) break;
  }
  if (chosen == nullptr) return false;
  record.Crc32 = Load32(bytes + chosen->Crc);
  record.WideCompressedSize = Field(bytes + chosen->Compressed, chosen->Wide);
  record.WideUncompressedSize = Field(bytes + chosen->Uncompressed, chosen->Wide);
  record.CompressedSize = Narrowed(record.WideCompressedSize);
  record.UncompressedSize = Narrowed(record.WideUncompressedSize);
  record.DataDescriptorLength = chosen->Length;
  return true;
}

// A classic directory that cannot be read: the file then counts as no
// archive, and the reason is kept for DirectoryFacts.
class EDirectoryUnread : public EZipDamaged {
  using EZipDamaged::EZipDamaged;
};

EDirectoryUnread DirectoryUnread(const std::string& reason) {
  return EDirectoryUnread(DamagedDirectory(reason).Message());
}

// The ZIP64 end record where a locator leads to one. An end record whose
// fields hold the markers without one, or a locator that leads nowhere, is
// damage: the directory cannot be found.
void ReadZip64Tail(rtl::TStream& stream, TArchiveLayout& layout) {
  const TCentralDirectoryEnd& end = layout.EndRecord();
  TZip64End wide;
  int64_t wideAt = 0;
  switch (ReadZip64End(stream, layout.EndRecordAt(), wide, wideAt)) {
    case TZip64Found::Found:
      layout.FoundZip64(wide, wideAt);
      return;
    case TZip64Found::SeveralDisks:
      throw SeveralDisksRefused();
    case TZip64Found::Damaged:
      throw DamagedDirectory("its ZIP64 end record is not where its locator says");
    case TZip64Found::None:
      break;
  }
  if (end.OffsetOfStartOfCentralDirectory == kZip64Marker ||
      end.SizeOfTheCentralDirectory == kZip64Marker)
    throw DamagedDirectory("its end record calls for a ZIP64 end record that is not there");
}

}  // namespace

void TOvraZipEntries::LoadDirectory(rtl::TStream& stream) {
  FLooksLikeZip = false;
  FDirectoryDamage.clear();
  Clear();
  FAnyOverlapping = false;
  if (FindEndRecord(stream)) {
    ReadZip64Tail(stream, OwnerZip()->State().Layout());
    if (ReadCentralDirectory(stream)) {
      FLooksLikeZip = true;
      ReadLocalHeaders(stream);
      MarkOverlaps();
    }
  } else if (ScanLocalHeaders(stream)) {
    FLooksLikeZip = Count() > 0;
  }
}

bool TOvraZipEntries::FindEndRecord(rtl::TStream& stream) {
  const int64_t size = stream.Size();
  if (size < TCentralDirectoryEnd::FixedSize) return false;
  const int64_t found = FindCountingEndRecord(stream);
  if (found < 0) return false;

  stream.SetPosition(found);
  TCentralDirectoryEnd record;
  record.ReadFixed(stream);
  // A comment said to run past the end of the stream is as long as what is
  // there: a writer carrying the claimed length over would pad it out and
  // could put the end record beyond where readers look for it.
  const int64_t commentBytes = size - found - TCentralDirectoryEnd::FixedSize;
  if (record.ZipFileCommentLength > commentBytes)
    record.ZipFileCommentLength = static_cast<uint16_t>(commentBytes);
  OwnerZip()->State().Layout().FoundAt(record, found);
  OwnerZip()->State().ForgetComment();
  return true;
}

bool TOvraZipEntries::ReadCentralDirectory(rtl::TStream& stream) {
  try {
    ReadDirectoryHeaders(stream);
  } catch (const EDirectoryUnread& e) {
    FDirectoryDamage = e.Message();
    return false;
  } catch (const EZipDamaged&) {
    throw;  // a ZIP64 marker without its value: the archive is refused whole
  } catch (const std::exception&) {
    return false;  // an error of the stream or of the OnZipOpen handler
  }
  return true;
}

void TOvraZipEntries::ReadDirectoryHeaders(rtl::TStream& stream) {
  const TArchiveLayout& layout = OwnerZip()->State().Layout();
  // Every header lies whole between where the directory is said to begin
  // and the end record; its size field may say less (some writers get it
  // wrong), never more.
  const uint64_t directoryAt = layout.DirectoryAt();
  const int64_t directoryEnd = layout.DirectoryLimit();
  const uint64_t room = directoryEnd >= 0 && directoryAt <= static_cast<uint64_t>(directoryEnd)
                            ? static_cast<uint64_t>(directoryEnd) - directoryAt
                            : 0;
  const uint64_t count = layout.EntryCount();
  if (count > 0 && directoryAt > static_cast<uint64_t>(directoryEnd))
    throw DirectoryUnread("it is said to begin beyond its end record");
  if (count > 0 &&
      (layout.DirectorySize() > room || count > room / TCentralDirectoryFile::FixedSize))
    throw DirectoryUnread("its size or entry count does not fit before its end record");
  const auto n = static_cast<int32_t>(count);
  auto pos = static_cast<int64_t>(directoryAt);
  stream.SetPosition(pos);
  for (int32_t i = 0; i < n; ++i) {
    ReadCentralHeader(stream, pos, directoryEnd);
    if (OwnerZip()->OnZipOpen()) OwnerZip()->OnZipOpen()(*OwnerZip(), i, n);
  }
  ReadHeadersPastTheCount(stream, pos);
}

void TOvraZipEntries::ReadCentralHeader(rtl::TStream& stream, int64_t& pos, int64_t directoryEnd) {
  TCentralDirectoryFile header;
  if (pos + TCentralDirectoryFile::FixedSize > directoryEnd)
    throw DirectoryUnread("its headers run into its end record");
  pos += header.ReadFixed(stream);
  if (header.CentralFileHeaderSignature != CentralFileHeaderSignature)
    throw DirectoryUnread("a header has no signature");
  const int64_t fieldsEnd =
      pos + int64_t{header.FileNameLength} + header.ExtraFieldLength + header.FileCommentLength;
  if (fieldsEnd > directoryEnd) throw DirectoryUnread("its headers run into its end record");
  header.FileName = ReadAvailable(stream, header.FileNameLength, directoryEnd, pos);
  header.ExtraField = ReadAvailable(stream, header.ExtraFieldLength, directoryEnd, pos);
  header.FileComment = ReadAvailable(stream, header.FileCommentLength, directoryEnd, pos);
  if (pos != fieldsEnd) throw DirectoryUnread("it is cut short");
  TOvraZipEntriesEntry* entry = Add();
  entry->CentralHeader = std::move(header);
  try {
    entry->ApplyDerivation();
  } catch (const rtl::EConvertError&) {
    throw DirectoryUnread("the time of " + entry->FileName() + " is no date");
  }
  // A marker without its value: the entry's place or size is unknown.
  TWideValues wide;
  if (!ReadWideValues(entry->CentralHeader, wide)) throw Damaged(entry->FileName());
  entry->TakeReadValues(wide.Uncompressed, wide.Compressed, wide.Offset);
}

// Past 65,535 entries without ZIP64 records the end record's count holds
// only the low 16 bits of the real one: where the directory's size leaves
// whole multiples of 65,536 headers unread, they are read as other readers
// read them. Any other shortfall stays as it was, for DirectoryFacts to tell.
void TOvraZipEntries::ReadHeadersPastTheCount(rtl::TStream& stream, int64_t pos) {
  const TArchiveLayout& layout = OwnerZip()->State().Layout();
  if (layout.DirectoryLimit() != layout.EndRecordAt()) return;  // ZIP64 counts are whole
  const int64_t sizeEnd = static_cast<int64_t>(layout.DirectoryAt() + layout.DirectorySize());
  const int64_t directoryEnd = std::min(sizeEnd, layout.DirectoryLimit());
  const int counted = Count();
  try {
    while (pos < directoryEnd) ReadCentralHeader(stream, pos, directoryEnd);
  } catch (const std::exception&) {
  }
  if ((Count() - counted) % 65536 == 0) return;
  while (Count() > counted) Delete(Count() - 1);
}

void TOvraZipEntries::ReadLocalHeaders(rtl::TStream& stream) {
  const auto n = static_cast<int32_t>(OwnerZip()->State().Layout().EntryCount());
  for (int i = 0; i < Count(); ++i) {
    if (OwnerZip()->OnZipOpen()) OwnerZip()->OnZipOpen()(*OwnerZip(), i, n);
    TOvraZipEntriesEntry& entry = *GetEntry(i);
    entry.LocalHeader = ReadLocalRecord(stream, static_cast<int64_t>(entry.LocalHeaderOffset()),
                                        true, static_cast<int64_t>(entry.CompressedSize()),
                                        static_cast<int64_t>(entry.UncompressedSize()));
    if (entry.LocalHeader.DataDescriptorLength != 0)
      entry.DataDescriptorLength = entry.LocalHeader.DataDescriptorLength;
  }
}

void TOvraZipEntries::MarkOverlaps() {
  struct TSpan {
    int64_t Begin, End;
    TOvraZipEntriesEntry* Entry;
  };
  std::vector<TSpan> spans;
  for (TOvraZipEntriesEntry& entry : *this) {
    const TLocalFile& local = entry.LocalHeader;
    // An entry with no local record does not extract anyway. The data
    // descriptor does not count: its length is not always known.
    if (local.LocalFileHeaderSignature != LocalFileHeaderSignature) continue;
    const auto begin = static_cast<int64_t>(entry.LocalHeaderOffset());
    spans.push_back({begin,
                     begin + TLocalFile::FixedSize + local.FileNameLength + local.ExtraFieldLength +
                         static_cast<int64_t>(entry.CompressedSize()),
                     &entry});
  }
  const auto byBegin = [](const TSpan& a, const TSpan& b) { return a.Begin < b.Begin; };
  // Most archives hold their entries in the order of their data already.
  if (!std::is_sorted(spans.begin(), spans.end(), byBegin))
    std::sort(spans.begin(), spans.end(), byBegin);
  const TArchiveLayout& layout = OwnerZip()->State().Layout();
  const auto directoryAt = static_cast<int64_t>(layout.DirectoryAt());
  const int64_t tailEnd = layout.EndRecordAt() + TCentralDirectoryEnd::FixedSize;
  const TSpan* farthest = nullptr;
  for (const TSpan& span : spans) {
    if (farthest != nullptr && span.Begin < farthest->End) {
      span.Entry->Overlapping = true;
      farthest->Entry->Overlapping = true;
      FAnyOverlapping = true;
    }
    if (span.Begin < tailEnd && span.End > directoryAt) {
      span.Entry->Overlapping = true;
      FAnyOverlapping = true;
    }
    if (farthest == nullptr || span.End > farthest->End) farthest = &span;
  }
}

void TOvraZipEntries::RefuseOverlaps() const {
  // Only loading marks entries: the entries added since share no bytes.
  if (!FAnyOverlapping) return;
  for (const TOvraZipEntriesEntry& entry : *this)
    if (entry.Overlapping) throw CannotProcess(entry.CentralHeader.FileName);
}

TLocalFile TOvraZipEntries::ReadLocalRecord(rtl::TStream& stream, int64_t offset, bool HeaderOnly,
                                            int64_t knownCompressedSize,
                                            int64_t knownUncompressedSize) {
  return ReadLocalRecordAt(stream, offset, HeaderOnly, knownCompressedSize, knownUncompressedSize);
}

TLocalFile ReadLocalRecordAt(rtl::TStream& stream, int64_t offset, bool HeaderOnly,
                             int64_t knownCompressedSize, int64_t knownUncompressedSize) {
  TLocalFile record;
  if (offset < 0) return record;
  uint8_t signature[4];
  stream.SetPosition(offset);
  if (stream.Read(signature, 4) != 4 || !IsSignature(signature, LocalFileHeaderSignature))
    return record;

  stream.SetPosition(offset);
  record.ReadFixed(stream);
  record.FileName = ReadShortField(stream, record.FileNameLength);
  record.ExtraField = ReadShortField(stream, record.ExtraFieldLength);
  const int64_t dataAt =
      offset + TLocalFile::FixedSize + record.FileNameLength + record.ExtraFieldLength;
  TWideValues wide;
  // Without a central header the sizes must be there to find the next record.
  if (!ReadWideValues(record, wide) && knownCompressedSize < 0) throw Damaged(record.FileName);
  record.WideCompressedSize = wide.Compressed;
  record.WideUncompressedSize = wide.Uncompressed;

  // Where a central header gives the size it wins over the local one, which
  // may be zero or wrong.
  int64_t packedLength = knownCompressedSize >= 0 ? knownCompressedSize
                                                  : static_cast<int64_t>(record.WideCompressedSize);
  if ((record.GeneralPurposeBitFlag & kFlagDataDescriptor) != 0) {
    if (knownCompressedSize >= 0) {
      ReadDataDescriptor(stream, dataAt + packedLength, packedLength, knownUncompressedSize, false,
                         record);
    } else {
      // No central header to tell the size: deflate data tells its own end.
      packedLength = record.CompressionMethod == kMethodDeflated
                         ? DeflatedLength(stream, dataAt)
                         : static_cast<int64_t>(record.WideCompressedSize);
      if (packedLength < 0 ||
          !ReadDataDescriptor(stream, dataAt + packedLength, packedLength, -1, true, record))
        throw Damaged(record.FileName);
    }
  }
  if (!HeaderOnly && packedLength > 0) {
    const int64_t size = stream.Size();
    stream.SetPosition(dataAt);
    int64_t pos = dataAt;
    record.CompressedData = ReadAvailable(stream, packedLength, size, pos);
  }
  return record;
}

bool TOvraZipEntries::ScanLocalHeaders(rtl::TStream& stream) {
  bool result = false;
  Clear();
  int64_t p = 0;
  uint64_t count = 0;
  uint64_t size = 0;
  for (;;) {
    uint8_t signature[4];
    stream.SetPosition(p);
    if (stream.Read(signature, 4) != 4 || !IsSignature(signature, LocalFileHeaderSignature)) break;
    result = true;
    TLocalFile local;
    try {
      local = ReadLocalRecord(stream, p, true);
    } catch (const std::exception&) {
      break;
    }
    const bool hasDescriptor = (local.GeneralPurposeBitFlag & kFlagDataDescriptor) != 0;
    const int64_t next = p + TLocalFile::FixedSize + local.FileNameLength + local.ExtraFieldLength +
                         static_cast<int64_t>(local.WideCompressedSize) +
                         (hasDescriptor ? local.DataDescriptorLength : 0);

    const bool folder = !local.FileName.empty() && local.FileName.back() == '/';
    TOvraZipEntriesEntry* entry = Add();
    entry->CentralHeader =
        CentralFromLocal(local, static_cast<uint64_t>(p), folder ? kAttrFolder : kAttrArchive);
    TakeLocalValues(*entry, local, static_cast<uint64_t>(p));
    try {
      entry->ApplyDerivation();
    } catch (const std::exception&) {
      Delete(entry->Index());
      break;
    }
    if (hasDescriptor) entry->DataDescriptorLength = local.DataDescriptorLength;
    ++count;
    size += entry->CentralEntrySize();
    p = next;
  }

  OwnerZip()->State().Layout().RebuiltFromScan(count, size, static_cast<uint64_t>(p));
  return result;
}

}  // namespace ovrazip
