// Salvage of a damaged archive. Two passes over the file: the first collects
// what survives of the central directory and the end record, the second walks
// the local headers, checks each candidate by extracting it, and after a
// candidate that does not check out searches on for the next signature. A
// byte is read by each pass once, and by the check of at most a few
// candidates; the checks of candidates that fail share a budget.
#include "OvraZip/Salvage.h"

#include <algorithm>
#include <cctype>
#include <climits>
#include <cstring>
#include <map>
#include <memory>
#include <set>

#include "archive/ArchiveState.h"
#include "codec/Unpacker.h"
#include "codec/ZlibStreams.h"
#include "format/Encryption.h"
#include "format/EndRecord.h"
#include "format/Errors.h"
#include "format/Records.h"
#include "format/Zip64.h"
#include "format/ZipFormat.h"
#include "read/LocalRecord.h"
#include "rtl/AnsiStrings.h"
#include "rtl/Exceptions.h"
#include "rtl/Os.h"
#include "write/ArchiveLayout.h"
#include "write/ArchiveWriter.h"
#include "write/EntryRecords.h"
#include "write/RebuildImage.h"
#include "write/StagedArchive.h"

namespace ovrazip {

namespace {

constexpr int32_t kChunk = 65536;

const char* const kCutShort = "cut short";
const char* const kDamagedData = "damaged data";
const char* const kFailsCrc = "data fails its CRC-32";
const char* const kNoLocalHeader = "local header not found";

uint32_t SignatureOf(const char* bytes) { return Load32(reinterpret_cast<const uint8_t*>(bytes)); }

std::string ReadAt(rtl::TStream& stream, int64_t at, size_t length) {
  std::string bytes(length, '\0');
  stream.SetPosition(at);
  const int32_t got = length == 0 ? 0 : stream.Read(bytes.data(), static_cast<int32_t>(length));
  bytes.resize(static_cast<size_t>(std::max(0, got)));
  return bytes;
}

// Finds the next of some signatures, reading the stream front to back in
// chunks; a jump forward starts a fresh chunk.
class TSignatureScan {
 public:
  TSignatureScan(rtl::TStream& stream, int64_t size) : FStream(stream), FSize(size) {}

  // The position of the first of signatures at or after from; -1 when none.
  int64_t Next(int64_t from, std::initializer_list<uint32_t> signatures) {
    int64_t p = from;
    while (p >= 0 && p + 4 <= FSize) {
      if (p < FAt || p + 4 > FAt + static_cast<int64_t>(FBuffer.size())) Load(p);
      const char* begin = FBuffer.data();
      const char* end = begin + FBuffer.size() - 3;
      for (const char* q = begin + (p - FAt); q < end; ++q) {
        q = static_cast<const char*>(
            std::memchr(q, kSignatureFirstByte, static_cast<size_t>(end - q)));
        if (q == nullptr) break;
        const uint32_t found = SignatureOf(q);
        for (uint32_t s : signatures)
          if (found == s) return FAt + (q - begin);
      }
      p = FAt + static_cast<int64_t>(FBuffer.size()) - 3;
    }
    return -1;
  }

 private:
  void Load(int64_t at) {
    FAt = at;
    FBuffer = ReadAt(FStream, at, static_cast<size_t>(std::min<int64_t>(kChunk, FSize - at)));
    if (FBuffer.size() < 4) FBuffer.assign(4, '\0');  // a read cut short: nothing to find
  }

  rtl::TStream& FStream;
  int64_t FSize;
  int64_t FAt = 0;
  std::string FBuffer;
};

// Takes every byte and keeps none: extraction into it only checks.
class TDiscardStream : public rtl::TStream {
 public:
  int32_t Read(void*, int32_t) override { return 0; }
  int32_t Write(const void*, int32_t count) override { return count; }
  int64_t Seek(int64_t, rtl::TSeekOrigin) override { return 0; }
  void SetSize(int64_t) override {}
};

// A header worth examining: one whose data can be found and checked. Fields
// readers ignore (versions, unused flag bits, the bytes of the name) are not
// judged here.
bool SaneHeader(const TLocalFile& local, const std::string& name, int64_t at, int64_t size) {
  if (local.CompressionMethod > 99) return false;
  if (name.empty() || name.size() != local.FileNameLength) return false;
  return at + TLocalFile::FixedSize + local.FileNameLength + local.ExtraFieldLength <= size;
}

bool ValidDate(uint32_t dosDateTime) {
  try {
    DosDateTimeToDateTime(dosDateTime);
    return true;
  } catch (const std::exception&) {
    return false;
  }
}

bool IsRecordSignature(uint32_t signature) {
  for (uint32_t s : {LocalFileHeaderSignature, CentralFileHeaderSignature, EndOfCentralDirSignature,
                     kZip64EndSignature, kZip64LocatorSignature})
    if (signature == s) return true;
  return false;
}

// An end record and the directory it leads to, its ZIP64 values where the
// locator before it leads to them.
struct TEndRecord {
  int64_t At = -1;
  TCentralDirectoryEnd Record;
  uint64_t Entries = 0;
  int64_t DirectoryAt = -1;      // in the file, from the record's position
  uint64_t DirectoryOffset = 0;  // as the archive records it

  int64_t CommentEnd() const {
    return At + TCentralDirectoryEnd::FixedSize + Record.ZipFileCommentLength;
  }
  bool DirectoryInside() const {
    return DirectoryAt >= 0 && DirectoryOffset <= static_cast<uint64_t>(DirectoryAt);
  }
};

bool ReadEndRecord(rtl::TStream& file, int64_t at, TEndRecord& end) {
  file.SetPosition(at);
  if (end.Record.ReadFixed(file) != TCentralDirectoryEnd::FixedSize) return false;
  end.At = at;
  uint64_t size = end.Record.SizeOfTheCentralDirectory;
  end.DirectoryOffset = end.Record.OffsetOfStartOfCentralDirectory;
  end.Entries = end.Record.TotalNumberOfEntries;
  int64_t directoryEnd = at;
  TZip64End wide;
  int64_t zip64At = 0;
  if (ReadZip64End(file, at, wide, zip64At) == TZip64Found::Found) {
    size = wide.DirectorySize;
    end.DirectoryOffset = wide.DirectoryAt;
    end.Entries = wide.Entries;
    directoryEnd = zip64At;
  }
  end.DirectoryAt =
      size <= static_cast<uint64_t>(directoryEnd) ? directoryEnd - static_cast<int64_t>(size) : -1;
  return true;
}

// A directory entry for a recovered entry no surviving central header
// describes. The local extra field stays behind: writers put padding there
// that readers refuse in a central header.
TCentralDirectoryFile CentralOfFound(const TLocalFile& local, int64_t at) {
  const bool folder = local.FileName.back() == '/';
  TCentralDirectoryFile central =
      CentralFromLocal(local, static_cast<uint32_t>(at), folder ? kAttrFolder : kAttrArchive);
  central.ExtraField.clear();
  // Except the AES field: it says how the data is to be read.
  if (std::string aes; FindExtraField(local.ExtraField, kExtraAes, aes)) {
    uint8_t header[kExtraHeaderLength];
    Store16(header, kExtraAes);
    Store16(header + 2, static_cast<uint16_t>(aes.size()));
    central.ExtraField.assign(reinterpret_cast<const char*>(header), sizeof header).append(aes);
  }
  central.ExtraFieldLength = static_cast<uint16_t>(central.ExtraField.size());
  return central;
}

// The recovered entry described by its central header: name, times,
// attributes and comment from there, the checked data's fields from found.
TCentralDirectoryFile Described(const TCentralDirectoryFile& central,
                                const TCentralDirectoryFile& found) {
  TCentralDirectoryFile header = central;
  header.GeneralPurposeBitFlag = found.GeneralPurposeBitFlag;
  header.CompressionMethod = found.CompressionMethod;
  header.Crc32 = found.Crc32;
  header.CompressedSize = found.CompressedSize;
  header.UncompressedSize = found.UncompressedSize;
  header.RelativeOffsetOfLocalHeader = found.RelativeOffsetOfLocalHeader;
  return header;
}

std::string SystemErrorText() { return rtl::os::ErrorText(rtl::os::LastError()); }

// Names the new archive and the system's reason.
[[noreturn]] void CannotWrite(const std::string& target) {
  throw rtl::EWriteError("Cannot write the new archive " + target + ". " + SystemErrorText());
}

rtl::EStreamError ReadOnly(const std::string& what) {
  return rtl::EStreamError("Invalid stream operation: a salvaged archive cannot be " + what);
}

// A read-only stream that counts the bytes read through it.
class TCountedStream : public rtl::TStream {
 public:
  explicit TCountedStream(std::unique_ptr<rtl::TStream> inner) : FInner(std::move(inner)) {}
  int64_t BytesRead() const { return FBytesRead; }

  int32_t Read(void* buffer, int32_t count) override {
    const int32_t got = FInner->Read(buffer, count);
    FBytesRead += std::max(0, got);
    return got;
  }
  int32_t Write(const void*, int32_t) override { throw ReadOnly("written"); }
  int64_t Seek(int64_t offset, rtl::TSeekOrigin origin) override {
    return FInner->Seek(offset, origin);
  }
  void SetSize(int64_t) override { throw ReadOnly("resized"); }
  int64_t Size() override { return FInner->Size(); }

 private:
  std::unique_ptr<rtl::TStream> FInner;
  int64_t FBytesRead = 0;
};

}  // namespace

// The damaged file followed by records of our own: an empty end record, so
// that the component opens it with no entries, then rewritten local records,
// each a new header and the packed data, taken from the file where it lies
// or held here. Read only.
class TSalvageSource : public rtl::TStream {
 public:
  explicit TSalvageSource(std::unique_ptr<rtl::TStream> file)
      : FFile(std::move(file)), FFileSize(FFile.Size()) {
    FParts.push_back({0, FFileSize, std::string(), 0});
    TCentralDirectoryEnd empty;
    empty.EndOfCentralDirSignature = EndOfCentralDirSignature;
    rtl::TMemoryStream bytes;
    empty.WriteFixed(bytes);
    Append(bytes.Bytes());
  }

  // Appends a local record around data (whose packed bytes may instead
  // follow separately); its offset.
  int64_t AppendRecord(const TLocalFile& local, const TPacked& data) {
    rtl::TMemoryStream bytes;
    WriteRecord(bytes, local, data);
    return Append(bytes.Bytes());
  }

  int64_t FileSize() const { return FFileSize; }
  rtl::TStream& File() { return FFile; }
  int64_t BytesRead() const { return FFile.BytesRead(); }

  // Appends bytes, or length bytes of the file from fileAt; the offset they
  // are read at.
  int64_t Append(const std::string& bytes) { return Add({End(), 0, bytes, 0}); }
  int64_t AppendFileRange(int64_t fileAt, int64_t length) {
    return Add({End(), length, std::string(), fileAt});
  }

  int32_t Read(void* buffer, int32_t count) override {
    auto* out = static_cast<char*>(buffer);
    int32_t done = 0;
    while (done < count && FPosition < End()) {
      auto part = std::upper_bound(FParts.begin(), FParts.end(), FPosition,
                                   [](int64_t p, const TPart& t) { return p < t.At; });
      const TPart& t = *std::prev(part);
      const int64_t inPart = FPosition - t.At;
      const auto take = static_cast<int32_t>(std::min<int64_t>(count - done, t.Length() - inPart));
      int32_t got = take;
      if (t.Bytes.empty()) {
        FFile.SetPosition(t.FileAt + inPart);
        got = std::max(0, FFile.Read(out + done, take));
      } else {
        std::memcpy(out + done, t.Bytes.data() + inPart, static_cast<size_t>(take));
      }
      done += got;
      FPosition += got;
      if (got < take) break;
    }
    return done;
  }
  int32_t Write(const void*, int32_t) override { throw ReadOnly("written"); }
  int64_t Seek(int64_t offset, rtl::TSeekOrigin origin) override {
    const int64_t base = origin == rtl::TSeekOrigin::soBeginning ? 0
                         : origin == rtl::TSeekOrigin::soCurrent ? FPosition
                                                                 : Size();
    FPosition = std::max<int64_t>(0, base + offset);
    return FPosition;
  }
  void SetSize(int64_t) override { throw ReadOnly("resized"); }
  int64_t Size() override { return End(); }

 private:
  struct TPart {
    int64_t At;
    int64_t FileLength;  // of a part taken from the file
    std::string Bytes;   // of a part held here
    int64_t FileAt;
    int64_t Length() const {
      return Bytes.empty() ? FileLength : static_cast<int64_t>(Bytes.size());
    }
  };
  int64_t End() const { return FParts.back().At + FParts.back().Length(); }
  int64_t Add(TPart part) {
    const int64_t at = part.At;
    if (part.Length() > 0) FParts.push_back(std::move(part));
    return at;
  }

  TCountedStream FFile;
  int64_t FFileSize;
  std::vector<TPart> FParts;  // by offset
  int64_t FPosition = 0;
};

// A surviving central header and where it lies.
struct TOvraZipSalvage::TCentral {
  TCentralDirectoryFile Header;
  TWideValues Values;  // sizes and offset, ZIP64 fields read
  int64_t At = 0;
  bool Used = false;

  bool Agrees(uint32_t crc, uint64_t compressed, uint64_t uncompressed) const {
    return Header.Crc32 == crc && Values.Compressed == compressed &&
           Values.Uncompressed == uncompressed;
  }
};

// A recovered entry: its local record's extent in the file.
struct TOvraZipSalvage::TFound {
  TOvraZipEntriesEntry* Entry;  // in FZip's entry list
  int64_t At;
  int64_t End;
  bool Pointed;   // a surviving central header points at it and agrees
  bool Agrees;    // a surviving central header of its name agrees with it
  bool Known;     // a surviving central header has its name
  bool Verified;  // its data checked out: all but encrypted ones without the password
};

TOvraZipSalvage::TOvraZipSalvage(const std::string& path, const std::string& password)
    : TOvraZipSalvage(
          std::make_unique<rtl::TFileStream>(path, rtl::fmOpenRead | rtl::fmShareDenyNone),
          password) {
  FZip.SetFileName(path);
}

TOvraZipSalvage::TOvraZipSalvage(std::unique_ptr<rtl::TStream> stream, const std::string& password)
    : FZip(nullptr) {
  FZip.SetPassword(password);
  auto source = std::make_unique<TSalvageSource>(std::move(stream));
  FSource = source.get();
  FFileSize = FSource->FileSize();
  FArchiveEnd = FFileSize;
  FZip.OpenArchiveStream(std::move(source));
  ReadDirectoryRemains();
  IndexCentrals();
  ReadLocalRecords();
  DropDuplicates();
  DropNested();
  ListLosses();
  Summarise();
}

TOvraZipSalvage::~TOvraZipSalvage() = default;

int32_t TOvraZipSalvage::Count() const { return static_cast<int32_t>(FFound.size()); }

std::vector<std::string> TOvraZipSalvage::Unverified() const {
  std::vector<std::string> names;
  for (const TFound& found : FFound)
    if (!found.Verified) names.push_back(found.Entry->CentralHeader.FileName);
  return names;
}

const TCentralDirectoryFile& TOvraZipSalvage::Entry(int32_t index) const {
  return FFound.at(static_cast<size_t>(index)).Entry->CentralHeader;
}

void TOvraZipSalvage::ReadDirectoryRemains() {
  rtl::TStream& file = FSource->File();
  TSignatureScan scan(file, FFileSize);
  std::vector<int64_t> ends;
  int64_t p = 0;
  while ((p = scan.Next(p, {CentralFileHeaderSignature, EndOfCentralDirSignature})) >= 0) {
    if (SignatureOf(ReadAt(file, p, 4).data()) == EndOfCentralDirSignature) {
      ends.push_back(p);
      p += 4;
      continue;
    }
    TCentral central;
    file.SetPosition(p);
    const bool whole = central.Header.ReadFixed(file) == TCentralDirectoryFile::FixedSize;
    TCentralDirectoryFile& h = central.Header;
    const int64_t next = p + TCentralDirectoryFile::FixedSize + h.FileNameLength +
                         h.ExtraFieldLength + h.FileCommentLength;
    if (!whole || h.FileNameLength == 0 || next > FFileSize) {
      p += 4;
      continue;
    }
    h.FileName = ReadAt(file, p + TCentralDirectoryFile::FixedSize, h.FileNameLength);
    h.ExtraField =
        ReadAt(file, p + TCentralDirectoryFile::FixedSize + h.FileNameLength, h.ExtraFieldLength);
    h.FileComment =
        ReadAt(file, p + TCentralDirectoryFile::FixedSize + h.FileNameLength + h.ExtraFieldLength,
               h.FileCommentLength);
    ReadWideValues(h, central.Values);
    central.At = p;
    FCentrals.push_back(std::move(central));
    p = next;
  }
  ChooseEndRecord(ends);
  FCentrals.erase(std::remove_if(FCentrals.begin(), FCentrals.end(),
                                 [this](const TCentral& c) { return !Inside(c.At); }),
                  FCentrals.end());
}

// The archive that counts ends at its end record (its comment may hold
// anything) and starts
// where its directory's offsets say, when the first record they lead to is
// there; else after the archive before it.
void TOvraZipSalvage::ChooseEndRecord(const std::vector<int64_t>& ends) {
  TEndRecord end;
  const int64_t counting = CountingEndRecord(FSource->File(), ends);
  if (counting < 0 || !ReadEndRecord(FSource->File(), counting, end)) return;
  FHasEnd = true;
  FEndAt = end.At;
  FEnd = end.Record;
  FEntriesInEnd = static_cast<int64_t>(std::min<uint64_t>(end.Entries, INT32_MAX));
  FArchiveEnd = end.At;
  for (int64_t at : ends)
    if (TEndRecord before; at < end.At && ReadEndRecord(FSource->File(), at, before))
      FArchiveStart = std::max(FArchiveStart, std::min(before.CommentEnd(), end.At));
  if (!end.DirectoryInside()) return;
  FShift = end.DirectoryAt - static_cast<int64_t>(end.DirectoryOffset);
  uint64_t first = UINT64_MAX;
  for (const TCentral& c : FCentrals)
    if (c.At >= end.DirectoryAt && c.At < end.At) first = std::min(first, c.Values.Offset);
  if (first == UINT64_MAX || first + 4 > static_cast<uint64_t>(FFileSize - FShift)) return;
  if (SignatureOf(ReadAt(FSource->File(), FShift + static_cast<int64_t>(first), 4).data()) ==
      LocalFileHeaderSignature)
    FArchiveStart = FShift;
}

void TOvraZipSalvage::ReadLocalRecords() {
  TSignatureScan scan(FSource->File(), FFileSize);
  // Candidates that do not check out may overlap, each reading on to where
  // it fails; together they read no more than a few times the file.
  const int64_t budget = 4 * FFileSize + kChunk;
  int64_t failedReads = 0;
  int64_t p = 0;
  while ((p = scan.Next(p, {LocalFileHeaderSignature})) >= 0) {
    // Records in the end record's comment are the comment's bytes.
    if (!Inside(p)) {
      if (p < FArchiveStart) CountOutside(p);
      p += 4;
      continue;
    }
    if (failedReads > budget) {
      Lose("(what follows offset " + std::to_string(p) + ")", "not examined: too much damage");
      break;
    }
    const int64_t readBefore = FSource->BytesRead();
    const size_t foundBefore = FFound.size();
    int64_t next = p + 4;
    Examine(p, next);
    if (FFound.size() == foundBefore) failedReads += FSource->BytesRead() - readBefore;
    p = next;
  }
}

void TOvraZipSalvage::IndexCentrals() {
  for (size_t i = 0; i < FCentrals.size(); ++i) {
    const TCentralDirectoryFile& h = FCentrals[i].Header;
    FCentralAt.emplace(static_cast<int64_t>(FCentrals[i].Values.Offset) + FShift, i);
    FCentralNamed.emplace(h.FileName, i);
  }
}

// The central header that points at a local record, by the archive's own
// offsets; its name may differ from a damaged local one.
TOvraZipSalvage::TCentral* TOvraZipSalvage::CentralAt(int64_t at) {
  for (auto [it, end] = FCentralAt.equal_range(at); it != end; ++it)
    if (TCentral& c = FCentrals[it->second]; !c.Used) return &c;
  return nullptr;
}

// Where offsets do not lead to it, the central header of the same name and
// data.
TOvraZipSalvage::TCentral* TOvraZipSalvage::CentralNamed(const std::string& name, uint32_t crc,
                                                         uint64_t compressed,
                                                         uint64_t uncompressed) {
  for (auto [it, end] = FCentralNamed.equal_range(name); it != end; ++it)
    if (TCentral& c = FCentrals[it->second]; !c.Used && c.Agrees(crc, compressed, uncompressed))
      return &c;
  return nullptr;
}

void TOvraZipSalvage::CountOutside(int64_t at) {
  TLocalFile local;
  FSource->File().SetPosition(at);
  if (local.ReadFixed(FSource->File()) != TLocalFile::FixedSize) return;
  const std::string name =
      ReadAt(FSource->File(), at + TLocalFile::FixedSize, local.FileNameLength);
  if (SaneHeader(local, name, at, FFileSize) && ValidDate(local.LastModFileTimeDate)) ++FOutside;
}

// Evidence that a record ends at at: another record's signature there or
// the end of the file, after any zero bytes (a zero-filled tail).
bool TOvraZipSalvage::FollowedByRecord(int64_t at) {
  rtl::TStream& file = FSource->File();
  int64_t p = at;
  while (p < FFileSize) {
    const std::string bytes =
        ReadAt(file, p, static_cast<size_t>(std::min<int64_t>(kChunk, FFileSize - p)));
    if (bytes.empty()) return false;
    const size_t nonzero = bytes.find_first_not_of('\0');
    if (nonzero == std::string::npos) {
      p += static_cast<int64_t>(bytes.size());
      continue;
    }
    const std::string signature = ReadAt(file, p + static_cast<int64_t>(nonzero), 4);
    return signature.size() == 4 && IsRecordSignature(SignatureOf(signature.data()));
  }
  return p == FFileSize;
}

namespace {

void SetValues(TOvraZipEntriesEntry& entry, uint64_t compressed, uint64_t uncompressed,
               int64_t at) {
  entry.SetCompressedSize(compressed);
  entry.SetUncompressedSize(uncompressed);
  entry.SetLocalHeaderOffset(static_cast<uint64_t>(at));
}

}  // namespace

void TOvraZipSalvage::Examine(int64_t at, int64_t& next) {
  rtl::TStream& file = FSource->File();
  TLocalFile local;
  file.SetPosition(at);
  if (local.ReadFixed(file) != TLocalFile::FixedSize) return;
  const std::string localName = ReadAt(file, at + TLocalFile::FixedSize, local.FileNameLength);
  if (!SaneHeader(local, localName, at, FFileSize)) return;
  TCentral* pointed = CentralAt(at);
  const bool known = FCentralNamed.count(localName) > 0;
  // A header the directory knows nothing of must look as a writer makes one.
  if (pointed == nullptr && !known && !ValidDate(local.LastModFileTimeDate)) return;
  ++FLocalsSeen;
  // A loss is told under the directory's name where it has one.
  const std::string name = pointed != nullptr ? pointed->Header.FileName : localName;

  TLocalFile record;
  try {
    record = ReadLocalRecordAt(file, at, true,
                               pointed ? static_cast<int64_t>(pointed->Values.Compressed) : -1,
                               pointed ? static_cast<int64_t>(pointed->Values.Uncompressed) : -1);
  } catch (const std::exception&) {
    // Stored data with a descriptor tells its end only through a directory.
    const bool unsized = local.CompressionMethod == kMethodStored && local.CompressedSize == 0 &&
                         (local.GeneralPurposeBitFlag & kFlagDataDescriptor) != 0;
    return Lose(name, unsized ? "size not recorded" : kDamagedData);
  }
  // With a data descriptor, sizes the local header leaves out come from the
  // central header that points here, else from the descriptor itself.
  const bool described = (record.GeneralPurposeBitFlag & kFlagDataDescriptor) != 0;
  uint32_t crc = record.Crc32;
  uint64_t compressed = record.WideCompressedSize;
  uint64_t uncompressed = record.WideUncompressedSize;
  if (described && pointed) {
    crc = pointed->Header.Crc32;
    compressed = pointed->Values.Compressed;
    uncompressed = pointed->Values.Uncompressed;
  }

  TEncryption encryption;
  if (!ReadEncryption(CentralOfFound(record, at), encryption) ||
      encryption.Cipher == TCipher::Strong)
    return Lose(name, "encrypted");
  const uint16_t method = encryption.Method;
  if (!TUnpacker::Supports(method))
    return Lose(name, MethodRefusal(method, "compression method " + std::to_string(method) +
                                                " not supported"));
  const int64_t dataAt =
      at + TLocalFile::FixedSize + record.FileNameLength + record.ExtraFieldLength;
  if (compressed > static_cast<uint64_t>(FFileSize - dataAt)) return Lose(name, kCutShort);

  // Loose until it checks out.
  auto entry = std::make_unique<TOvraZipEntriesEntry>(&FZip.EntryList());
  entry->CentralHeader = CentralOfFound(record, at);
  entry->CentralHeader.Crc32 = crc;
  SetValues(*entry, compressed, uncompressed, at);
  entry->DeriveFlags();
  // An encrypted entry that cannot be checked is kept as found.
  bool verified = true;
  try {
    TDiscardStream sink;
    FZip.EntryList().ExtractToStream(*entry, sink);
  } catch (const EZipPasswordRequired&) {
    verified = false;
  } catch (const EZipWrongPassword&) {
    verified = false;
  } catch (const EZipCrcMismatch&) {
    return Lose(name, kFailsCrc);
  } catch (const std::exception&) {
    return Lose(name, kDamagedData);
  }
  const int64_t end = dataAt + static_cast<int64_t>(compressed) +
                      (described ? int64_t{record.DataDescriptorLength} : 0);
  const bool agreesPointed = pointed != nullptr && pointed->Agrees(crc, compressed, uncompressed);
  TCentral* central =
      agreesPointed ? pointed : CentralNamed(localName, crc, compressed, uncompressed);
  // A record the directory does not know is one only with a real record's
  // evidence: its checked data ends where another record or the file does.
  if (central == nullptr && !known && !FollowedByRecord(end)) return;
  if (central != nullptr) {
    central->Used = true;
    const TCentralDirectoryFile found = entry->CentralHeader;
    entry->CentralHeader = Described(central->Header, found);
    SetValues(*entry, compressed, uncompressed, at);
    if (!ValidDate(entry->CentralHeader.LastModFileTimeDate))
      entry->CentralHeader.LastModFileTimeDate = found.LastModFileTimeDate;
  }
  if (ValidDate(entry->CentralHeader.LastModFileTimeDate)) entry->ApplyDerivation();
  TCentralDirectoryFile& kept = entry->CentralHeader;
  if (!WellFormedExtra(kept.ExtraField)) kept.ExtraField.clear();
  kept.ExtraFieldLength = static_cast<uint16_t>(kept.ExtraField.size());
  // A local extra field that readers refuse (some writers pad with one) is
  // left out of a new local record, which takes the packed data from here.
  if (TLocalFile copy = record; DropRefusedExtra(copy)) {
    DropDataDescriptor(copy, *entry);
    entry->SetLocalHeaderOffset(static_cast<uint64_t>(FSource->AppendRecord(copy, {})));
    kept.GeneralPurposeBitFlag = copy.GeneralPurposeBitFlag;
    FSource->AppendFileRange(dataAt, static_cast<int64_t>(compressed));
  }
  next = end;
  FFound.push_back({FZip.EntryList().Add(std::move(entry)), at, end, agreesPointed,
                    central != nullptr, known, verified});
}

void TOvraZipSalvage::Lose(const std::string& name, const std::string& reason) {
  FFailures.push_back({name, reason});
}

// Of several intact entries of one name, the one that agrees with the
// directory, else the later. One the directory records otherwise is told.
void TOvraZipSalvage::DropDuplicates() {
  std::map<std::string, size_t> kept;
  std::vector<bool> drop(FFound.size(), false);
  for (size_t i = 0; i < FFound.size(); ++i) {
    auto [it, fresh] = kept.emplace(FFound[i].Entry->CentralHeader.FileName, i);
    if (fresh) continue;
    ++FDropped;
    const TFound& before = FFound[it->second];
    if ((before.Agrees && !FFound[i].Agrees) || (before.Pointed && !FFound[i].Pointed)) {
      drop[i] = true;
    } else {
      drop[it->second] = true;
      it->second = i;
    }
  }
  std::vector<TFound> found;
  for (size_t i = 0; i < FFound.size(); ++i) {
    if (drop[i]) {
      FZip.EntryList().Delete(FFound[i].Entry->Index());
    } else {
      found.push_back(FFound[i]);
      if (!FFound[i].Agrees && FFound[i].Known)
        FOtherVersions.push_back(FFound[i].Entry->CentralHeader.FileName);
    }
  }
  FFound = std::move(found);
}

// Directory records inside a recovered entry's data belong to an archive
// stored in that entry, not to this one.
void TOvraZipSalvage::DropNested() {
  auto inside = [this](int64_t at) {
    auto it = std::upper_bound(FFound.begin(), FFound.end(), at,
                               [](int64_t p, const TFound& f) { return p < f.At; });
    return it != FFound.begin() && at < std::prev(it)->End;
  };
  FCentrals.erase(std::remove_if(FCentrals.begin(), FCentrals.end(),
                                 [&](const TCentral& c) { return inside(c.At); }),
                  FCentrals.end());
  if (FHasEnd && inside(FEndAt)) FHasEnd = false;
}

void TOvraZipSalvage::ListLosses() {
  std::set<std::string> known;
  for (const TFound& f : FFound) known.insert(f.Entry->CentralHeader.FileName);
  std::map<std::string, std::string> reasons;  // the first failure of each name
  for (const TSalvageLoss& failure : FFailures) reasons.emplace(failure.Name, failure.Reason);
  auto reasonFor = [&reasons](const std::string& name) {
    auto it = reasons.find(name);
    return it == reasons.end() ? std::string(kNoLocalHeader) : it->second;
  };
  for (const TCentral& c : FCentrals) {
    const std::string& name = c.Header.FileName;
    if (known.insert(name).second) FLost.push_back({name, reasonFor(name)});
  }
  for (const TSalvageLoss& failure : FFailures)
    if (known.insert(failure.Name).second) FLost.push_back(failure);
}

void TOvraZipSalvage::Summarise() {
  const auto count = static_cast<int32_t>(FFound.size());
  const auto centrals = static_cast<int32_t>(FCentrals.size());
  FExpected = FHasEnd ? static_cast<int32_t>(FEntriesInEnd) : std::max(centrals, FLocalsSeen);
  FExpected = std::max(FExpected, count);
  const bool allPointed =
      std::all_of(FFound.begin(), FFound.end(), [](const TFound& f) { return f.Pointed; });
  FWhole = FHasEnd && FShift == 0 && FFailures.empty() && FLost.empty() && allPointed &&
           FOutside == 0 && FDropped == 0 && count == centrals && count == FEntriesInEnd &&
           count == FLocalsSeen;

  // The written archive's end record carries the surviving comment.
  TCentralDirectoryEnd end;
  end.EndOfCentralDirSignature = EndOfCentralDirSignature;
  if (FHasEnd) {
    const int64_t commentAt = FEndAt + TCentralDirectoryEnd::FixedSize;
    end.ZipFileCommentLength =
        static_cast<uint16_t>(std::min<int64_t>(FEnd.ZipFileCommentLength, FFileSize - commentAt));
    FZip.State().Layout().FoundAt(end, FEndAt);
  }
}

std::string TOvraZipSalvage::ReadEntry(int32_t index) {
  rtl::TMemoryStream bytes;
  FZip.EntryList().ExtractToStream(*FFound.at(static_cast<size_t>(index)).Entry, bytes);
  return bytes.Bytes();
}

void TOvraZipSalvage::ReplaceEntry(int32_t index, const std::string& data) {
  TOvraZipEntriesEntry& entry = *FFound.at(static_cast<size_t>(index)).Entry;
  TLocalFile local = ReadLocalRecordAt(*FSource, static_cast<int64_t>(entry.LocalHeaderOffset()),
                                       true, static_cast<int64_t>(entry.CompressedSize()),
                                       static_cast<int64_t>(entry.UncompressedSize()));
  const TPacked packed = PackData(data, kMethodDeflated, Z_BEST_COMPRESSION,
                                  FZip.State().Deflater(Z_BEST_COMPRESSION), &FZip.State().Pool());
  DescribeLocal(local, packed);
  entry.SetLocalHeaderOffset(static_cast<uint64_t>(FSource->AppendRecord(local, packed)));
  DescribeEntry(entry, packed);
}

void TOvraZipSalvage::WriteTo(const std::string& target) {
  // What a killed salvage to this target left beside it.
  rtl::RemoveStagedLeftovers(target, kStagedNameMark);
  const auto staged = rtl::TStagedFile::Create(target, kStagedPattern, rtl::kPrivateFile);
  if (!staged) CannotWrite(target);
  {
    const std::unique_ptr<rtl::TFileStream> out = staged->TakeStream();
    // The comment byte for byte: the Comment list would give its lines CR LF.
    WriteLocalEntries(FZip.State(), *out);
    FZip.State().Layout().WriteImageTail(*out, FZip.EntryList(), FZip.CommentText(), nullptr);
    out->Flush();
  }
  CheckCopy(staged->Path());
  // The damaged file's permissions, where it has a name: a private map stays
  // private.
  const std::string& source = FZip.FileName();
  rtl::TCommitOptions options;
  options.Permissions = source.empty() ? rtl::TCommitOptions::TPermissions::AsIs
                                       : rtl::TCommitOptions::TPermissions::OfFile;
  options.PermissionsOf = source;
  if (!staged->Commit(options)) CannotWrite(target);
}

// The new archive read back by a component of its own: the same entries in
// the same order, each extracting with its CRC-32, and the same comment.
void TOvraZipSalvage::CheckCopy(const std::string& path) {
  TOvraZip check(nullptr);
  check.SetPassword(FZip.Password());
  check.OpenArchiveStream(
      std::make_unique<rtl::TFileStream>(path, rtl::fmOpenRead | rtl::fmShareDenyNone));
  const auto fail = [] { return rtl::EWriteError("The salvaged archive does not read back"); };
  if (!check.IsZipFile() || !check.State().Layout().HasEndRecord() ||
      check.EntryList().Count() != Count())
    throw fail();
  for (int32_t i = 0; i < Count(); ++i) {
    TOvraZipEntriesEntry& copy = *check.EntryList().GetEntry(i);
    const TCentralDirectoryFile& original = Entry(i);
    if (copy.CentralHeader.FileName != original.FileName ||
        copy.CentralHeader.Crc32 != original.Crc32)
      throw fail();
    TDiscardStream sink;
    try {
      check.EntryList().ExtractToStream(copy, sink);
    } catch (const EZipPasswordRequired&) {
      // kept as found: unverified here as in the scan
    } catch (const EZipWrongPassword&) {
    } catch (const std::exception&) {
      throw fail();
    }
  }
  if (check.CommentText() != FZip.CommentText()) throw fail();
}

std::vector<std::string> SalvageNotes(const TOvraZipSalvage& salvage, const std::string& archive) {
  const std::string map = rtl::EscapeName(archive) + ": ";
  std::vector<std::string> notes;
  for (const TSalvageLoss& loss : salvage.Lost())
    notes.push_back(map + "lost " + rtl::EscapeName(loss.Name) + ": " + loss.Reason);
  for (const std::string& name : salvage.OtherVersions())
    notes.push_back(map + rtl::EscapeName(name) +
                    ": recovered a version other than the directory records");
  for (const std::string& name : salvage.Unverified())
    notes.push_back(map + rtl::EscapeName(name) + ": kept encrypted as found, not verified");
  if (salvage.Dropped() > 0)
    notes.push_back(map + std::to_string(salvage.Dropped()) +
                    " other intact records of recovered names left out");
  if (salvage.Outside() > 0)
    notes.push_back(map + std::to_string(salvage.Outside()) +
                    " records of another archive in the file left out");
  return notes;
}

std::string SalvageCounts(int32_t recovered, int32_t expected, int32_t otherVersions) {
  std::string counts = std::to_string(recovered) + " of " + std::to_string(expected) + " entries";
  if (otherVersions > 0)
    counts += ", " + std::to_string(otherVersions) + " not as the directory records";
  return counts;
}

}  // namespace ovrazip
