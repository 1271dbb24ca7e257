// Reading and packing the data of a new entry.
#include "write/EntryData.h"

#include <climits>

#include "OvraZip/ZipEntries.h"
#include "codec/MethodCodecs.h"
#include "codec/ZlibStreams.h"
#include "rtl/Exceptions.h"

namespace ovrazip {

// A type without a case of its own gets zlib's default level.
int ZlibLevel(TZipCompressionType type) {
  switch (type) {
    case ctMaximum:
      return Z_BEST_COMPRESSION;
    case ctFast:
    case ctSuperFast:
      return Z_BEST_SPEED;
    case ctNone:
      return Z_NO_COMPRESSION;
    default:
      return Z_DEFAULT_COMPRESSION;
  }
}

std::string ReadRemaining(rtl::TStream& source) {
  // A position beyond the end makes this negative; n is then 0 and the result is an empty string,
  // with nothing read.
  const int64_t available = source.Size() - source.Position();
  // Only data below kStreamedData is held whole; this much never could be.
  if (available > INT32_MAX) throw EZipUnsupported("Cannot add 2 GiB or more as one entry");
  const int32_t n = available > 0 ? static_cast<int32_t>(available) : 0;
  std::string data(static_cast<size_t>(n), '\0');
  if (n > 0) source.ReadBuffer(data.data(), n);
  return data;
}

// Takes one of three routes: the method's own codec, deflate in blocks on the pool, or one deflate
// stream through deflater. On the first and last, empty data returns before the method is set, so
// the entry is stored with no output whatever method was asked for.
TPacked PackData(std::string data, uint16_t method, int level, TCompressionStream& deflater,
                 rtl::TThreadPool* pool) {
  TPacked packed;
  // Taken now because a stored entry moves data into Output below, after which data.size() no
  // longer tells the length.
  packed.Size = static_cast<uint32_t>(data.size());
  auto record = [&packed](int64_t consumed) { packed.Progress.push_back(consumed); };
  if (method != kMethodDeflated) {
    packed.Crc32 = TOvraZipEntries::StringCrc32(data);
    if (data.empty()) return packed;
    packed.Method = method;
    packed.Output =
        method == kMethodStored
            ? std::move(data)
            : MakeEncoder(method, level, data.size())->Encode(data.data(), data.size(), true);
    packed.Flags = LibraryPackingFlags(method);
    record(static_cast<int64_t>(packed.Size));
    return packed;
  }
  if (CutIntoBlocks(data.size())) {
    if (pool == nullptr) throw rtl::Exception("Internal error: large data without threads");
    packed.Method = kMethodDeflated;
    // The CRC-32 found beside the blocks, not in a pass before them.
    packed.Output = DeflateInBlocks(data, level, *pool, record, &packed.Crc32);
    return packed;
  }
  packed.Crc32 = TOvraZipEntries::StringCrc32(data);
  if (data.empty()) return packed;
  packed.Method = kMethodDeflated;
  // The deflater belongs to the caller and outlives this call, while its handler refers to the
  // local record. The destructor clears the handler also when Compress throws, so no dangling
  // reference stays behind.
  struct TRecording {
    TCompressionStream& Deflater;
    ~TRecording() { Deflater.OnProgress = nullptr; }
  } recording{deflater};
  deflater.SetLevel(level);
  deflater.OnProgress = [&record](rtl::TStream& sender) { record(sender.Position()); };
  packed.Output = deflater.Compress(data);
  // Compress gives whole zlib output: 100 bytes of it make Data() start at byte 2 and Length()
  // return 94.
  packed.Skip = 2;
  packed.Trailer = 4;
  return packed;
}

namespace {

// Data cut into blocks, deflated as it is read.
TPacked PackInBlocks(rtl::TStream& source, size_t size, int level, rtl::TThreadPool& pool) {
  TPacked packed;
  packed.Size = size;
  packed.Method = kMethodDeflated;
  auto record = [&packed](int64_t consumed) { packed.Progress.push_back(consumed); };
  packed.Output = DeflateInBlocks(source, size, level, pool, record, packed.Crc32);
  return packed;
}

}  // namespace

int64_t TStreamData::Available() {
  const int64_t available = FSource.Size() - FSource.Position();
  return available > 0 ? available : 0;
}

TPacked TStreamData::Pack() {
  const int64_t available = Available();
  // Asked first, since ReadRemaining below would hold the data in memory and raises from 2 GiB on.
  if (!PackedAsStreamed(available)) {
    const auto size = static_cast<size_t>(available);
    if (FMethod == kMethodDeflated && CutIntoBlocks(size))
      return PackInBlocks(FSource, size, FLevel, FPool);
    return PackData(ReadRemaining(FSource), FMethod, FLevel, FDeflater, &FPool);
  }
  // Nothing is read here: Output stays empty, Length() is 0 and the CRC-32 is unknown until the
  // record is written. The source and pool are kept as pointers, so they must live, and the source
  // keep its position, until then.
  TPacked packed;
  packed.Method = FMethod;
  packed.Flags = LibraryPackingFlags(FMethod);
  packed.Size = static_cast<uint64_t>(available);
  packed.Streamed = TPacked::TStreamed{&FSource, FMethod, FLevel, &FPool};
  return packed;
}

// Moves the packed data out, so it can be fetched only once.
TPacked TPackedData::Pack() {
  if (FError) std::rethrow_exception(FError);
  return std::move(FPacked);
}

}  // namespace ovrazip
