// Packing data too large to hold at once: read from its stream a piece at a
// time, deflated in blocks on the threads (or packed by its method's
// library) and written out as it goes.
#include <algorithm>
#include <memory>
#include <optional>
#include <string>

#include "codec/MethodCodecs.h"
#include "codec/ZlibStreams.h"
#include "format/ZipFormat.h"

namespace ovrazip {

namespace {

// The data read and deflated at once: 64 blocks.
constexpr uint64_t kStreamedPiece = 64 * kDeflateBlock;

}  // namespace

TStreamedPacking WriteStreamedData(rtl::TStream& source, uint64_t size, uint16_t method, int level,
                                   rtl::TThreadPool& pool, rtl::TStream& target,
                                   const std::function<void(int64_t Consumed)>& progress) {
  std::optional<TBlockDeflater> deflater;
  std::unique_ptr<TLibraryEncoder> encoder;
  if (method == kMethodDeflated)
    deflater.emplace(level, pool);
  else if (method != kMethodStored)
    encoder = MakeEncoder(method, level, size);
  TStreamedPacking packing;
  std::string piece;
  for (uint64_t done = 0; done < size;) {
    const uint64_t n = std::min(kStreamedPiece, size - done);
    piece.resize(static_cast<size_t>(n));
    source.ReadBuffer(piece.data(), static_cast<int32_t>(n));
    packing.Crc32 = Crc32(piece.data(), piece.size(), packing.Crc32);
    done += n;
    const bool last = done == size;
    const std::string out = deflater  ? deflater->Deflate(piece, last)
                            : encoder ? encoder->Encode(piece.data(), piece.size(), last)
                                      : piece;
    target.WriteBuffer(out.data(), static_cast<int32_t>(out.size()));
    packing.Length += out.size();
    if (progress && done < size) progress(static_cast<int64_t>(done));
  }
  return packing;
}

}  // namespace ovrazip
