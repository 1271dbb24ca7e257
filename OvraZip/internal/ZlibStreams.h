// zlib behind streams: inflating packed data (ZlibInflate.cpp) and
// deflating a buffer (ZlibDeflate.cpp). zlib failures raise EZlibError "Error".
// Internal to the component: zlib is no dependency of its clients.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include <zlib.h>

#include "OvraZip/ZipErrors.h"
#include "rtl/Streams.h"

namespace ovrazip {

// Ends a zlib stream on every path.
struct TInflateEnd {
  z_stream& Z;
  ~TInflateEnd() { inflateEnd(&Z); }
};
struct TDeflateEnd {
  z_stream& Z;
  ~TDeflateEnd() { deflateEnd(&Z); }
};

// zlib's code and, where the stream has one, its message.
inline EZlibError ZlibFailure(int code, const z_stream& z) {
  return EZlibError(code, z.msg != nullptr ? z.msg : "");
}

// Reads inflated bytes from a source holding zlib-format data (2-byte header,
// no trailer needed), taking input in chunks of 65,536 bytes and calling
// OnProgress after each chunk is read. Position() is the number of bytes
// produced so far. Read-only: Write, SetSize and moving seeks raise.
class TDecompressionStream : public rtl::TStream {
 public:
  explicit TDecompressionStream(rtl::TStream& source);
  ~TDecompressionStream() override;

  int32_t Read(void* buffer, int32_t count) override;
  int32_t Write(const void* buffer, int32_t count) override;
  int64_t Seek(int64_t offset, rtl::TSeekOrigin origin) override;
  void SetSize(int64_t newSize) override;

  std::function<void(rtl::TStream& Sender)> OnProgress;
  // True once inflate has reported the end of the deflate stream.
  bool StreamEnded() const { return FEnded; }

 private:
  rtl::TStream& FSource;
  z_stream FZ{};
  std::vector<unsigned char> FChunk;
  bool FEnded = false;
};

// Deflates a whole buffer at a zlib level into zlib format, through an output
// buffer of 65,536 bytes; each time it fills, OnProgress is called with this
// stream, whose Position() is the number of input bytes consumed so far.
class TCompressionStream : public rtl::TStream {
 public:
  explicit TCompressionStream(int level);
  ~TCompressionStream() override;

  // Compresses data completely and returns the zlib-format output.
  std::string Compress(const std::string& data);

  int32_t Read(void* buffer, int32_t count) override;
  int32_t Write(const void* buffer, int32_t count) override;
  int64_t Seek(int64_t offset, rtl::TSeekOrigin origin) override;
  void SetSize(int64_t newSize) override;

  std::function<void(rtl::TStream& Sender)> OnProgress;

 private:
  int FLevel;
  int64_t FConsumed = 0;
};

}  // namespace ovrazip
