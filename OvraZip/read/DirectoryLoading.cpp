// The entry collection and directory loading: end record search, central
// directory, local headers, and the walk over local headers when no end
// record can be found.
#include <zlib.h>

#include <algorithm>
#include <climits>
#include <cstring>
#include <memory>
#include <mutex>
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
#include "read/WorkQueue.h"
#include "rtl/Exceptions.h"
#include "rtl/ThreadPool.h"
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

// One central header read apart from the collection: the entry, and the
// error that ends the reading there. An entry whose fields read but whose
// values do not is appended before its error is raised.
struct TParsedHeader {
  std::unique_ptr<TOvraZipEntriesEntry> Entry;
  std::exception_ptr Error;
};

TParsedHeader ParseCentralHeader(TOvraZipEntries* owner, rtl::TStream& stream, int64_t& pos,
                                 int64_t directoryEnd) {
  TParsedHeader parsed;
  try {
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
    parsed.Entry = std::make_unique<TOvraZipEntriesEntry>(owner);
    TOvraZipEntriesEntry& entry = *parsed.Entry;
    entry.CentralHeader = std::move(header);
    try {
      entry.ApplyDerivation();
    } catch (const rtl::EConvertError&) {
      throw DirectoryUnread("the time of " + entry.FileName() + " is no date");
    }
    // A marker without its value: the entry's place or size is unknown.
    TWideValues wide;
    if (!ReadWideValues(entry.CentralHeader, wide)) throw Damaged(entry.FileName());
    entry.TakeReadValues(wide.Uncompressed, wide.Compressed, wide.Offset);
  } catch (...) {
    parsed.Error = std::current_exception();
  }
  return parsed;
}

// Loading parts a directory of many entries among the threads: a thread
// for each stretch of so many entries at least.
constexpr int32_t kEntriesPerThread = 2048;

int ThreadsFor(rtl::TThreadPool& pool, int32_t entries) {
  return std::max(1, std::min(pool.Threads(), entries / kEntriesPerThread));
}

// The first entry of each of parts stretches of n, and n at the end.
std::vector<int32_t> Stretches(int32_t n, int parts) {
  std::vector<int32_t> first;
  for (int part = 0; part <= parts; ++part)
    first.push_back(static_cast<int32_t>(int64_t{n} * part / parts));
  return first;
}

// Where the central headers of each stretch begin, found from the length
// fields alone; as many as could be found before a header that does not
// lie whole before directoryEnd.
std::vector<int64_t> StretchStarts(rtl::TStream& stream, int64_t pos, int64_t directoryEnd,
                                   const std::vector<int32_t>& first) {
  std::vector<int64_t> starts;
  const size_t parts = first.size() - 1;
  for (int32_t i = 0; starts.size() < parts; ++i) {
    if (i == first[starts.size()]) starts.push_back(pos);
    if (starts.size() == parts) break;
    uint8_t fixed[TCentralDirectoryFile::FixedSize];
    stream.SetPosition(pos);
    if (pos + TCentralDirectoryFile::FixedSize > directoryEnd ||
        stream.Read(fixed, sizeof fixed) != static_cast<int32_t>(sizeof fixed))
      break;
    pos += TCentralDirectoryFile::FixedSize + int64_t{Load16(fixed + 28)} + Load16(fixed + 30) +
           Load16(fixed + 32);
  }
  return starts;
}

// The n central headers from pos on, parsed by stretches on the threads,
// pos advanced past them; none when they are too few to share.
std::vector<TParsedHeader> ParseHeadersOnThreads(TOvraZipEntries& entries, rtl::TStream& stream,
                                                 int64_t& pos, int64_t directoryEnd, int32_t n) {
  rtl::TThreadPool& pool = entries.OwnerZip()->State().Pool();
  const int parts = ThreadsFor(pool, n);
  if (parts < 2) return {};
  std::mutex lock;  // each read of the stream, by any thread
  const int64_t size = stream.Size();
  std::vector<int32_t> first = Stretches(n, parts);
  std::vector<int64_t> starts;
  {
    TSharedArchive scan(stream, lock, size);
    starts = StretchStarts(scan, pos, directoryEnd, first);
  }
  // Past a header the first pass could not measure, one stretch reads on
  // to the error a single thread would meet.
  first.resize(starts.size() + 1);
  first.back() = n;
  std::vector<TParsedHeader> parsed(static_cast<size_t>(n));
  std::vector<int64_t> ends(starts.size());
  pool.RunAll(static_cast<int>(starts.size()), [&](int part) {
    TSharedArchive view(stream, lock, size);
    int64_t at = starts[part];
    view.SetPosition(at);
    for (int32_t i = first[part]; i < first[part + 1]; ++i) {
      parsed[i] = ParseCentralHeader(&entries, view, at, directoryEnd);
      if (parsed[i].Error) break;
    }
    ends[part] = at;
  });
  pos = ends.back();
  return parsed;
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
  std::vector<TParsedHeader> parsed = ParseHeadersOnThreads(*this, stream, pos, directoryEnd, n);
  stream.SetPosition(static_cast<int64_t>(directoryAt));
  // Appended and reported in order, as one thread reads them.
  for (int32_t i = 0; i < n; ++i) {
    if (parsed.empty()) {
      ReadCentralHeader(stream, pos, directoryEnd);
    } else {
      if (parsed[i].Entry) Add(std::move(parsed[i].Entry));
      if (parsed[i].Error) std::rethrow_exception(parsed[i].Error);
    }
    if (OwnerZip()->OnZipOpen()) OwnerZip()->OnZipOpen()(*OwnerZip(), i, n);
  }
  stream.SetPosition(pos);
  ReadHeadersPastTheCount(stream, pos);
}

void TOvraZipEntries::ReadCentralHeader(rtl::TStream& stream, int64_t& pos, int64_t directoryEnd) {
  TParsedHeader parsed = ParseCentralHeader(this, stream, pos, directoryEnd);
  if (parsed.Entry) Add(std::move(parsed.Entry));
  if (parsed.Error) std::rethrow_exception(parsed.Error);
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

namespace {

TLocalFile LocalRecordOf(rtl::TStream& stream, const TOvraZipEntriesEntry& entry) {
  return ReadLocalRecordAt(stream, static_cast<int64_t>(entry.LocalHeaderOffset()), true,
                           static_cast<int64_t>(entry.CompressedSize()),
                           static_cast<int64_t>(entry.UncompressedSize()));
}

struct TLocalRead {
  TLocalFile Local;
  std::exception_ptr Error;
};

// The local records of the entries, read by stretches on the threads; none
// when the entries are too few to share.
std::vector<TLocalRead> ReadLocalRecordsOnThreads(TOvraZipEntries& entries, rtl::TStream& stream) {
  rtl::TThreadPool& pool = entries.OwnerZip()->State().Pool();
  const int parts = ThreadsFor(pool, entries.Count());
  if (parts < 2) return {};
  std::mutex lock;  // each read of the stream, by any thread
  const int64_t size = stream.Size();
  const std::vector<int32_t> first = Stretches(entries.Count(), parts);
  std::vector<TLocalRead> read(static_cast<size_t>(entries.Count()));
  pool.RunAll(parts, [&](int part) {
    TSharedArchive view(stream, lock, size);
    for (int32_t i = first[part]; i < first[part + 1]; ++i) {
      try {
        read[i].Local = LocalRecordOf(view, *entries.GetEntry(i));
      } catch (...) {
        read[i].Error = std::current_exception();
        break;  // loading ends there
      }
    }
  });
  return read;
}

}  // namespace

void TOvraZipEntries::ReadLocalHeaders(rtl::TStream& stream) {
  const auto n = static_cast<int32_t>(OwnerZip()->State().Layout().EntryCount());
  std::vector<TLocalRead> read = ReadLocalRecordsOnThreads(*this, stream);
  for (int i = 0; i < Count(); ++i) {
    if (OwnerZip()->OnZipOpen()) OwnerZip()->OnZipOpen()(*OwnerZip(), i, n);
    TOvraZipEntriesEntry& entry = *GetEntry(i);
    if (read.empty()) {
      entry.LocalHeader = LocalRecordOf(stream, entry);
    } else {
      // Taken at its turn: the event comes before the entry has its header.
      if (read[i].Error) std::rethrow_exception(read[i].Error);
      entry.LocalHeader = std::move(read[i].Local);
    }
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
