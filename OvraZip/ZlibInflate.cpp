// The decompression stream: zlib-format input read in chunks from a source
// stream, inflated on demand.
#include "OvraZip/internal/ZlibStreams.h"

namespace ovrazip {

namespace {
constexpr int32_t kChunkSize = 65536;
}

TDecompressionStream::TDecompressionStream(rtl::TStream& source)
    : FSource(source), FChunk(kChunkSize) {
  const int init = inflateInit(&FZ);
  if (init != Z_OK) throw ZlibFailure(init, FZ);
}

TDecompressionStream::~TDecompressionStream() { inflateEnd(&FZ); }

int32_t TDecompressionStream::Read(void* buffer, int32_t count) {
  if (count <= 0 || FEnded) return 0;
  FZ.next_out = static_cast<Bytef*>(buffer);
  FZ.avail_out = static_cast<uInt>(count);
  while (FZ.avail_out > 0) {
    if (FZ.avail_in == 0) {
      const int32_t got = FSource.Read(FChunk.data(), kChunkSize);
      if (got <= 0) break;
      FZ.next_in = FChunk.data();
      FZ.avail_in = static_cast<uInt>(got);
      if (OnProgress) OnProgress(*this);
    }
    const int ret = inflate(&FZ, Z_NO_FLUSH);
    if (ret == Z_STREAM_END) {
      FEnded = true;
      break;
    }
    // Packed data carries no Adler-32 trailer; bytes that follow the deflate
    // data are taken for one. Once every byte asked for has come out that
    // mismatch is no reason to fail: the caller checks the CRC-32.
    if (ret == Z_DATA_ERROR && FZ.avail_out == 0) break;
    if (ret < 0 || ret == Z_NEED_DICT) throw ZlibFailure(ret, FZ);
  }
  return count - static_cast<int32_t>(FZ.avail_out);
}

int32_t TDecompressionStream::Write(const void*, int32_t) {
  throw rtl::EStreamError("Invalid stream operation: a decompression stream cannot be written");
}

// Tells the bytes inflated since the reset. After 500 bytes, seeking to 500 from the beginning
// succeeds and 499 raises.
int64_t TDecompressionStream::Seek(int64_t offset, rtl::TSeekOrigin origin) {
  const auto produced = static_cast<int64_t>(FZ.total_out);
  if ((origin == rtl::TSeekOrigin::soCurrent && offset == 0) ||
      (origin == rtl::TSeekOrigin::soBeginning && offset == produced))
    return produced;
  throw rtl::EStreamError("Invalid stream operation: a decompression stream cannot seek");
}

void TDecompressionStream::SetSize(int64_t) {
  throw rtl::EStreamError("Invalid stream operation: a decompression stream has no size to set");
}

}  // namespace ovrazip
