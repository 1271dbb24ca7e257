// The data of a new entry: read, checksummed and deflated into its packed
// form, either when the add reaches it or ahead of it on another thread
// (EntryData.cpp). Internal to the component.
#pragma once

#include <cstdint>
#include <exception>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "OvraZip/ZipRecords.h"
#include "format/ZipFormat.h"
#include "rtl/Streams.h"
#include "rtl/ThreadPool.h"

namespace ovrazip {

class TCompressionStream;
class TAesEncryptor;

// The zlib level of a compression type.
int ZlibLevel(TZipCompressionType type);

// Packed data: raw deflate data, within zlib output whose 2-byte header and
// 4-byte trailer are not part of the entry, or whole from the blocks or
// another method's library.
struct TPacked {
  std::string Output;
  size_t Skip = 0, Trailer = 0;
  uint16_t Method = kMethodStored;
  uint16_t Flags = 0;  // general purpose bits the method needs
  uint32_t Crc32 = 0;
  uint64_t Size = 0;
  // Data too large to hold (PackedAsStreamed): packed from its source as
  // its record is written, at the level, on the threads given.
  struct TStreamed {
    rtl::TStream* Source;
    uint16_t Method;  // of the packing, inside any encryption
    int Level;
    rtl::TThreadPool* Pool;
  };
  std::optional<TStreamed> Streamed;
  // The input consumed at each point where deflate reports progress, for
  // the add to raise on its own thread, in order.
  std::vector<int64_t> Progress;
  // Encrypted data (EncryptPacked): the extra field that says so and, for
  // streamed data, what encrypts it as its record is written.
  std::string Extra;
  std::shared_ptr<TAesEncryptor> Encryptor;

  const char* Data() const { return Output.data() + Skip; }
  uint32_t Length() const {
    return Output.size() < Skip + Trailer ? 0
                                          : static_cast<uint32_t>(Output.size() - Skip - Trailer);
  }
};

// Reads what source holds from its position to its end (2 GiB or more
// raises).
std::string ReadRemaining(rtl::TStream& source);

// Packs data by method at level: deflated in one stream through deflater,
// or cut into blocks deflated on pool when it is large (CutIntoBlocks; pool
// may be null for data that is not), or by the method's library.
TPacked PackData(std::string data, uint16_t method, int level, TCompressionStream& deflater,
                 rtl::TThreadPool* pool);

// What an add stores, packed when the add asks for it.
class TEntryData {
 public:
  virtual ~TEntryData() = default;
  // The bytes of data to pack.
  virtual int64_t Available() = 0;
  virtual TPacked Pack() = 0;
};

// The rest of a stream, read and packed when asked.
class TStreamData : public TEntryData {
 public:
  TStreamData(rtl::TStream& source, uint16_t method, int level, TCompressionStream& deflater,
              rtl::TThreadPool& pool)
      : FSource(source), FMethod(method), FLevel(level), FDeflater(deflater), FPool(pool) {}
  int64_t Available() override;
  TPacked Pack() override;

 private:
  rtl::TStream& FSource;
  uint16_t FMethod;
  int FLevel;
  TCompressionStream& FDeflater;
  rtl::TThreadPool& FPool;
};

// Data packed ahead, or the error that packing it raised, raised again when
// the add asks for it.
class TPackedData : public TEntryData {
 public:
  TPackedData(TPacked packed, std::exception_ptr error)
      : FPacked(std::move(packed)), FError(std::move(error)) {}
  int64_t Available() override { return FPacked.Size; }
  TPacked Pack() override;

 private:
  TPacked FPacked;
  std::exception_ptr FError;
};

}  // namespace ovrazip
