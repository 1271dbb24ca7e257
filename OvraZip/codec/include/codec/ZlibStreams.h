// zlib behind streams: inflating raw deflate data (ZlibInflate.cpp) and
// deflating a buffer (ZlibDeflate.cpp). zlib failures raise EZlibError "Error".
// Internal to the component: zlib is no dependency of its clients. Each
// stream and state is used by one thread at a time.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include <zlib.h>

#include "OvraZip/ZipErrors.h"
#include "codec/UnpackedStream.h"
#include "format/ZipFormat.h"
#include "rtl/Streams.h"
#include "rtl/ThreadPool.h"

namespace ovrazip {

// Ends a zlib stream on every path.
struct TInflateEnd {
  z_stream& Z;
  ~TInflateEnd() { inflateEnd(&Z); }
};

// zlib's code and, where the stream has one, its message.
inline EZlibError ZlibFailure(int code, const z_stream& z) {
  return EZlibError(code, z.msg != nullptr ? z.msg : "");
}

// One raw inflate state (no zlib header, no Adler-32) with its input buffer
// of 65,536 bytes, set up once and reset for each deflate stream, so that
// reading many entries costs no set-up and no fresh memory for each.
class TInflateState {
 public:
  TInflateState() = default;
  ~TInflateState();
  TInflateState(const TInflateState&) = delete;
  TInflateState& operator=(const TInflateState&) = delete;

  // The state, ready for a new stream.
  z_stream& Reset();
  std::vector<unsigned char>& Chunk() { return FChunk; }

 private:
  z_stream FZ{};
  bool FStarted = false;
  std::vector<unsigned char> FChunk;
};

// Reads inflated bytes from a source holding raw deflate data, taking input
// in chunks of 65,536 bytes and calling OnProgress after each chunk is read.
// Position() is the number of bytes produced so far. Read-only: Write,
// SetSize and moving seeks raise. The state serves one stream at a time.
class TDecompressionStream : public TUnpackedStream {
 public:
  TDecompressionStream(rtl::TStream& source, TInflateState& state);
  ~TDecompressionStream() override;

  int32_t Read(void* buffer, int32_t count) override;

  std::function<void(rtl::TStream& Sender)> OnProgress;
  // True once inflate has reported the end of the deflate stream.
  bool StreamEnded() const { return FEnded; }

 protected:
  int64_t Produced() const override;

 private:
  rtl::TStream& FSource;
  z_stream& FZ;
  std::vector<unsigned char>& FChunk;
  bool FEnded = false;
};

// Deflates a whole buffer at a zlib level into zlib format, through an output
// buffer of 65,536 bytes; each time it fills, OnProgress is called with this
// stream, whose Position() is the number of input bytes consumed so far.
// One stream serves any number of buffers: its deflate state and output
// buffer are set up once and reset for each.
class TCompressionStream : public rtl::TStream {
 public:
  explicit TCompressionStream(int level);
  ~TCompressionStream() override;

  // Compresses data completely and returns the zlib-format output.
  std::string Compress(const std::string& data);
  // The same at another level.
  void SetLevel(int level);

  int32_t Read(void* buffer, int32_t count) override;
  int32_t Write(const void* buffer, int32_t count) override;
  int64_t Seek(int64_t offset, rtl::TSeekOrigin origin) override;
  void SetSize(int64_t newSize) override;

  std::function<void(rtl::TStream& Sender)> OnProgress;

 private:
  // A deflate state ready for new input at FLevel.
  z_stream& Ready();

  int FLevel;
  int64_t FConsumed = 0;
  z_stream FZ{};
  bool FStarted = false;
  std::vector<unsigned char> FBuffer;
};

// Deflating a large buffer in parallel (BlockDeflate.cpp). Data of more
// than kDeflateBlock bytes is cut into blocks of that size, whatever the
// number of threads; each block is deflated on its own, primed with the 32 KiB
// before it and ended by a sync flush (the last one finishes), so that the
// blocks together are one raw deflate stream. Data whose first 32 KiB do
// not shrink by 1/64 at the fastest level goes as stored blocks: a copy,
// not a search.
constexpr size_t kDeflateBlock = 256 * 1024;

inline bool CutIntoBlocks(size_t size) { return size > kDeflateBlock; }

// The raw deflate stream of data at level; progress(consumed) is called on
// the calling thread, in order, as often as one stream through an output
// buffer of 65,536 bytes would report. With crc32, data's CRC-32 is put
// there, each block's found on its thread.
std::string DeflateInBlocks(const std::string& data, int level, rtl::TThreadPool& pool,
                            const std::function<void(int64_t Consumed)>& progress,
                            uint32_t* crc32 = nullptr);
// True when DeflateInBlocks stores data's blocks at level: a copy, cheap on
// any one thread.
bool StoredInBlocks(const std::string& data, int level);
// The same for the next size bytes of source, read on the calling thread
// while the threads deflate the blocks read so far; crc32 gets their CRC-32.
std::string DeflateInBlocks(rtl::TStream& source, size_t size, int level, rtl::TThreadPool& pool,
                            const std::function<void(int64_t Consumed)>& progress, uint32_t& crc32);

// The pieces of that stream: block (length bytes, primed with the primed
// bytes before it) at level, the last one ending the stream; and the level
// the blocks of data beginning with these size bytes go at.
std::string DeflateBlock(const char* block, size_t length, const char* primer, size_t primed,
                         bool last, int level);
int BlockLevel(const char* data, size_t size, int level);

// The same stream as DeflateInBlocks gives, for data handed over a piece at
// a time (every piece but the last a multiple of kDeflateBlock bytes), so
// that data of any size is deflated in bounded memory.
class TBlockDeflater {
 public:
  TBlockDeflater(int level, rtl::TThreadPool& pool);
  // The deflate stream of the next piece; the last one ends the stream.
  std::string Deflate(const std::string& piece, bool last);

 private:
  int FLevel;
  rtl::TThreadPool& FPool;
  int FBlockLevel = -2;  // chosen by the first piece
  std::string FPrimer;   // the 32 KiB before the next piece
};

// Data of more than this many bytes is not held whole: it is packed from its
// stream straight into the archive (WriteStreamedData), in the bytes that
// DeflateInBlocks would give.
constexpr int64_t kStreamedData = int64_t{64} << 20;
inline bool PackedAsStreamed(int64_t size) { return size > kStreamedData; }
// At most this many packed bytes come of size bytes of the method; bzip2
// grows data that does not shrink by up to 1%.
inline uint64_t PackedBound(uint64_t size, uint16_t method) {
  return size + size / (method == kMethodDeflated ? 2048 : 64) + 65536;
}

struct TStreamedPacking {
  uint32_t Crc32 = 0;
  uint64_t Length = 0;  // of the packed data
};
// Packs size bytes of source by method at level into target, at its position.
TStreamedPacking WriteStreamedData(rtl::TStream& source, uint64_t size, uint16_t method, int level,
                                   rtl::TThreadPool& pool, rtl::TStream& target,
                                   const std::function<void(int64_t Consumed)>& progress);

}  // namespace ovrazip
