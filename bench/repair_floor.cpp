// The floor of a repair that unpacks a map and packs it again: every entry's
// bytes inflated (when deflated) and deflated at level 9, with zlib alone and
// everything in memory. Prints the seconds of the best of N runs as
// "inflate DEFLATE TOTAL" so the benchmark script can set them beside the tools.
//
//   bench_repair_floor MAP [RUNS]
#include <zlib.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

uint32_t Get16(const std::string& b, size_t at) {
  return static_cast<uint8_t>(b[at]) | static_cast<uint8_t>(b[at + 1]) << 8;
}
uint32_t Get32(const std::string& b, size_t at) { return Get16(b, at) | Get16(b, at + 2) << 16; }

struct TEntry {
  uint32_t Method, Packed, Size, Local;
};

// The central directory of a one-volume archive without a comment longer
// than the end-record search allows.
std::vector<TEntry> ReadDirectory(const std::string& zip) {
  size_t end = zip.size() - 22;
  while (end > 0 && Get32(zip, end) != 0x06054B50) --end;
  std::vector<TEntry> entries;
  size_t at = Get32(zip, end + 16);
  for (uint32_t i = 0, n = Get16(zip, end + 10); i < n; ++i) {
    entries.push_back(
        {Get16(zip, at + 10), Get32(zip, at + 20), Get32(zip, at + 24), Get32(zip, at + 42)});
    at += 46 + Get16(zip, at + 28) + Get16(zip, at + 30) + Get16(zip, at + 32);
  }
  return entries;
}

std::string Data(const std::string& zip, const TEntry& e) {
  const size_t start = e.Local + 30 + Get16(zip, e.Local + 26) + Get16(zip, e.Local + 28);
  return zip.substr(start, e.Packed);
}

std::string Inflate(const std::string& packed, uint32_t size) {
  std::string out(size, '\0');
  z_stream z{};
  inflateInit2(&z, -15);
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(packed.data()));
  z.avail_in = static_cast<uInt>(packed.size());
  z.next_out = reinterpret_cast<Bytef*>(out.data());
  z.avail_out = size;
  if (inflate(&z, Z_FINISH) != Z_STREAM_END) std::abort();
  inflateEnd(&z);
  return out;
}

size_t Deflate(const std::string& data) {
  z_stream z{};
  deflateInit(&z, 9);
  std::string out(deflateBound(&z, static_cast<uLong>(data.size())), '\0');
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
  z.avail_in = static_cast<uInt>(data.size());
  z.next_out = reinterpret_cast<Bytef*>(out.data());
  z.avail_out = static_cast<uInt>(out.size());
  if (deflate(&z, Z_FINISH) != Z_STREAM_END) std::abort();
  deflateEnd(&z);
  return z.total_out;
}

double Seconds(std::chrono::steady_clock::duration d) {
  return std::chrono::duration<double>(d).count();
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: bench_repair_floor MAP [RUNS]\n");
    return 2;
  }
  std::ifstream in(argv[1], std::ios::binary);
  const std::string zip((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  const int runs = argc > 2 ? std::atoi(argv[2]) : 3;
  const std::vector<TEntry> entries = ReadDirectory(zip);

  double bestInflate = 1e9, bestDeflate = 1e9, bestTotal = 1e9;
  size_t packedTotal = 0;
  for (int run = 0; run < runs; ++run) {
    using Clock = std::chrono::steady_clock;
    Clock::duration inflating{}, deflating{};
    packedTotal = 0;
    for (const TEntry& e : entries) {
      auto t0 = Clock::now();
      const std::string raw = e.Method == 8 ? Inflate(Data(zip, e), e.Size) : Data(zip, e);
      auto t1 = Clock::now();
      packedTotal += Deflate(raw);
      auto t2 = Clock::now();
      inflating += t1 - t0;
      deflating += t2 - t1;
    }
    bestInflate = std::min(bestInflate, Seconds(inflating));
    bestDeflate = std::min(bestDeflate, Seconds(deflating));
    bestTotal = std::min(bestTotal, Seconds(inflating + deflating));
  }
  std::printf("%.4f %.4f %.4f %zu\n", bestInflate, bestDeflate, bestTotal, packedTotal);
  return 0;
}
