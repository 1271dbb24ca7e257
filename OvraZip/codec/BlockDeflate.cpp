// Deflating a buffer cut into fixed blocks on a thread pool, into one raw
// deflate stream that does not depend on the number of threads.
#include <algorithm>
#include <condition_variable>
#include <mutex>
#include <string>
#include <vector>

#include "codec/ZlibStreams.h"
#include "format/ZipFormat.h"

namespace ovrazip {

namespace {

constexpr size_t kDictionary = 32 * 1024;
constexpr int kRawWindow = -MAX_WBITS;
constexpr size_t kProgressBuffer = 65536;
// What the trial deflates: little, since it holds up the blocks on the
// calling thread (in a walk, for each large entry in turn).
constexpr size_t kTrial = 32 * 1024;

}  // namespace

std::string DeflateBlock(const char* block, size_t length, const char* primer, size_t primed,
                         bool last, int level) {
  z_stream z{};
  const int init = deflateInit2(&z, level, Z_DEFLATED, kRawWindow, 8, Z_DEFAULT_STRATEGY);
  if (init != Z_OK) throw ZlibFailure(init, z);
  struct TEnd {
    z_stream& Z;
    ~TEnd() { deflateEnd(&Z); }
  } end{z};
  const auto* bytes = reinterpret_cast<const Bytef*>(block);
  if (primed > 0 && level != Z_NO_COMPRESSION) {
    const int set =
        deflateSetDictionary(&z, reinterpret_cast<const Bytef*>(primer), static_cast<uInt>(primed));
    if (set != Z_OK) throw ZlibFailure(set, z);
  }
  // Room for the block and the markers of a sync flush or a finish.
  std::string out(deflateBound(&z, static_cast<uLong>(length)) + 16, '\0');
  z.next_in = const_cast<Bytef*>(bytes);
  z.avail_in = static_cast<uInt>(length);
  z.next_out = reinterpret_cast<Bytef*>(out.data());
  z.avail_out = static_cast<uInt>(out.size());
  const int status = deflate(&z, last ? Z_FINISH : Z_SYNC_FLUSH);
  if (status < 0 || z.avail_in != 0 || (last && status != Z_STREAM_END))
    throw ZlibFailure(status < 0 ? status : Z_BUF_ERROR, z);
  out.resize(out.size() - z.avail_out);
  // Blocks wait in a window of them before they are written: one that shrank
  // holds what it came to, not the room it was given (a copy of little).
  if (out.size() < out.capacity() / 2) out.shrink_to_fit();
  return out;
}

// The trial, on the first 32 KiB at the fastest level: data that does not
// shrink there is stored.
int BlockLevel(const char* data, size_t size, int level) {
  const bool stored =
      level != Z_NO_COMPRESSION &&
      DeflateBlock(data, std::min(kTrial, size), nullptr, 0, true, Z_BEST_SPEED).size() >
          kTrial - kTrial / 64;
  return stored ? Z_NO_COMPRESSION : level;
}

namespace {

// Block index of data at level, primed with what comes before it; the last
// block ends the stream.
std::string DeflateBlockAt(const std::string& data, size_t index, int level) {
  const size_t begin = index * kDeflateBlock;
  const size_t length = std::min(kDeflateBlock, data.size() - begin);
  const size_t primed = std::min(kDictionary, begin);
  return DeflateBlock(data.data() + begin, length, data.data() + begin - primed, primed,
                      begin + length == data.size(), level);
}

// As one deflate stream through an output buffer would report: once per
// full buffer of output while input remains, with the input consumed by
// then (within a block, in proportion to its output).
void ReportProgress(const std::vector<std::string>& blocks, size_t size,
                    const std::function<void(int64_t Consumed)>& progress) {
  if (!progress) return;
  size_t outputEnd = 0, next = kProgressBuffer;
  for (size_t i = 0; i < blocks.size(); ++i) {
    const size_t begin = i * kDeflateBlock, length = std::min(kDeflateBlock, size - begin);
    const size_t outputBegin = outputEnd;
    outputEnd += blocks[i].size();
    for (; next <= outputEnd; next += kProgressBuffer) {
      const size_t consumed = begin + (next - outputBegin) * length / blocks[i].size();
      if (consumed >= size) return;
      progress(static_cast<int64_t>(consumed));
    }
  }
}

// The blocks joined into one stream, with the progress it reports.
std::string Joined(const std::vector<std::string>& blocks, size_t size,
                   const std::function<void(int64_t Consumed)>& progress) {
  std::string output;
  size_t total = 0;
  for (const std::string& block : blocks) total += block.size();
  output.reserve(total);
  for (const std::string& block : blocks) output += block;
  ReportProgress(blocks, size, progress);
  return output;
}

size_t BlockCount(size_t size) { return (size + kDeflateBlock - 1) / kDeflateBlock; }

uint32_t BlockCrc32(const char* data, size_t size, size_t index) {
  const size_t begin = index * kDeflateBlock;
  return Crc32(data + begin, std::min(kDeflateBlock, size - begin));
}

// The CRC-32 of the whole from the blocks' own.
uint32_t CombinedCrc32(const std::vector<uint32_t>& crcs, size_t size) {
  uint32_t crc32 = 0;
  for (size_t i = 0; i < crcs.size(); ++i) {
    const auto length = static_cast<z_off_t>(std::min(kDeflateBlock, size - i * kDeflateBlock));
    crc32 = static_cast<uint32_t>(crc32_combine(crc32, crcs[i], length));
  }
  return crc32;
}

}  // namespace

std::string DeflateInBlocks(const std::string& data, int level, rtl::TThreadPool& pool,
                            const std::function<void(int64_t Consumed)>& progress,
                            uint32_t* crc32) {
  std::vector<std::string> blocks(BlockCount(data.size()));
  std::vector<uint32_t> crcs(crc32 != nullptr ? blocks.size() : 0);
  const int blockLevel = BlockLevel(data.data(), data.size(), level);
  pool.RunAll(static_cast<int>(blocks.size()), [&](int job) {
    const auto i = static_cast<size_t>(job);
    if (crc32 != nullptr) crcs[i] = BlockCrc32(data.data(), data.size(), i);
    blocks[i] = DeflateBlockAt(data, i, blockLevel);
  });
  if (crc32 != nullptr) *crc32 = CombinedCrc32(crcs, data.size());
  return Joined(blocks, data.size(), progress);
}

std::string DeflateInBlocks(rtl::TStream& source, size_t size, int level, rtl::TThreadPool& pool,
                            const std::function<void(int64_t Consumed)>& progress,
                            uint32_t& crc32) {
  std::string data(size, '\0');
  std::vector<std::string> blocks(BlockCount(size));
  std::vector<uint32_t> crcs(blocks.size());
  int blockLevel = level;
  std::mutex mutex;
  std::condition_variable readMore;
  size_t read = 0;  // blocks
  bool failed = false;
  const auto readAll = [&] {
    try {
      for (size_t i = 0; i < blocks.size(); ++i) {
        const size_t begin = i * kDeflateBlock;
        source.ReadBuffer(data.data() + begin,
                          static_cast<int32_t>(std::min(kDeflateBlock, size - begin)));
        if (i == 0) blockLevel = BlockLevel(data.data(), size, level);
        const std::lock_guard<std::mutex> lock(mutex);
        read = i + 1;
        readMore.notify_all();
      }
    } catch (...) {
      const std::lock_guard<std::mutex> lock(mutex);
      failed = true;
      readMore.notify_all();
      throw;
    }
  };
  pool.RunBeside(readAll, static_cast<int>(blocks.size()), [&](int job) {
    const auto i = static_cast<size_t>(job);
    {
      std::unique_lock<std::mutex> lock(mutex);
      readMore.wait(lock, [&] { return failed || read > i; });
      if (failed) return;
    }
    crcs[i] = BlockCrc32(data.data(), size, i);
    blocks[i] = DeflateBlockAt(data, i, blockLevel);
  });
  crc32 = CombinedCrc32(crcs, size);
  return Joined(blocks, size, progress);
}

TBlockDeflater::TBlockDeflater(int level, rtl::TThreadPool& pool) : FLevel(level), FPool(pool) {}

std::string TBlockDeflater::Deflate(const std::string& piece, bool last) {
  if (FBlockLevel < -1) FBlockLevel = BlockLevel(piece.data(), piece.size(), FLevel);
  const size_t count = (piece.size() + kDeflateBlock - 1) / kDeflateBlock;
  std::vector<std::string> blocks(count);
  FPool.RunAll(static_cast<int>(count), [&](int i) {
    const size_t begin = static_cast<size_t>(i) * kDeflateBlock;
    const size_t length = std::min(kDeflateBlock, piece.size() - begin);
    // The first block is primed with the end of the piece before, as in
    // one buffer.
    const size_t primed = std::min(kDictionary, begin);
    const char* primer = begin > 0 ? piece.data() + begin - primed : FPrimer.data();
    blocks[static_cast<size_t>(i)] =
        DeflateBlock(piece.data() + begin, length, primer, begin > 0 ? primed : FPrimer.size(),
                     last && begin + length == piece.size(), FBlockLevel);
  });
  if (piece.size() < kDictionary)
    FPrimer += piece;
  else
    FPrimer = piece.substr(piece.size() - kDictionary);
  if (FPrimer.size() > kDictionary) FPrimer.erase(0, FPrimer.size() - kDictionary);
  std::string output;
  for (const std::string& block : blocks) output += block;
  return output;
}

bool StoredInBlocks(const std::string& data, int level) {
  return BlockLevel(data.data(), data.size(), level) == Z_NO_COMPRESSION;
}

}  // namespace ovrazip
