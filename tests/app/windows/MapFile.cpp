#include "tests/app/windows/MapFile.h"

#include <zlib.h>

#include <cstdint>
#include <fstream>
#include <iterator>
#include <stdexcept>

namespace maptest {
namespace {

void Put16(std::string& out, uint32_t v) {
  out.push_back(static_cast<char>(v));
  out.push_back(static_cast<char>(v >> 8));
}
void Put32(std::string& out, uint32_t v) {
  Put16(out, v & 0xFFFF);
  Put16(out, v >> 16);
}
uint32_t Get16(const std::string& s, size_t at) {
  return static_cast<uint8_t>(s.at(at)) | (static_cast<uint8_t>(s.at(at + 1)) << 8);
}
uint32_t Get32(const std::string& s, size_t at) { return Get16(s, at) | (Get16(s, at + 2) << 16); }

std::string Inflate(const std::string& packed, size_t size) {
  std::string out(size, '\0');
  z_stream z{};
  if (inflateInit2(&z, -MAX_WBITS) != Z_OK) throw std::runtime_error("inflateInit2");
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(packed.data()));
  z.avail_in = static_cast<uInt>(packed.size());
  z.next_out = reinterpret_cast<Bytef*>(out.data());
  z.avail_out = static_cast<uInt>(out.size());
  int rc = inflate(&z, Z_FINISH);
  inflateEnd(&z);
  if (rc != Z_STREAM_END) throw std::runtime_error("entry data does not inflate");
  return out;
}

}  // namespace

void WriteStoredZip(const std::string& path, const TEntries& entries) {
  std::string locals, central;
  for (const auto& [name, data] : entries) {
    const auto crc = static_cast<uint32_t>(
        crc32(0, reinterpret_cast<const Bytef*>(data.data()), static_cast<uInt>(data.size())));
    const auto offset = static_cast<uint32_t>(locals.size());
    const auto size = static_cast<uint32_t>(data.size());
    Put32(locals, 0x04034b50);
    Put16(locals, 20);          // version needed
    Put16(locals, 0);           // flags
    Put16(locals, 0);           // stored
    Put32(locals, 0x58210000);  // 2024-01-01 00:00
    Put32(locals, crc);
    Put32(locals, size);
    Put32(locals, size);
    Put16(locals, static_cast<uint32_t>(name.size()));
    Put16(locals, 0);
    locals += name + data;

    Put32(central, 0x02014b50);
    Put16(central, 20);
    Put16(central, 20);
    Put16(central, 0);
    Put16(central, 0);
    Put32(central, 0x58210000);
    Put32(central, crc);
    Put32(central, size);
    Put32(central, size);
    Put16(central, static_cast<uint32_t>(name.size()));
    Put16(central, 0);     // extra
    Put16(central, 0);     // comment
    Put16(central, 0);     // disk
    Put16(central, 0);     // internal attributes
    Put32(central, 0x20);  // archive attribute
    Put32(central, offset);
    central += name;
  }
  std::string end;
  Put32(end, 0x06054b50);
  Put16(end, 0);
  Put16(end, 0);
  Put16(end, static_cast<uint32_t>(entries.size()));
  Put16(end, static_cast<uint32_t>(entries.size()));
  Put32(end, static_cast<uint32_t>(central.size()));
  Put32(end, static_cast<uint32_t>(locals.size()));
  Put16(end, 0);
  std::ofstream out(path, std::ios::binary);
  out << locals << central << end;
  if (!out) throw std::runtime_error("cannot write " + path);
}

std::optional<std::string> ReadZipEntry(const std::string& path, const std::string& name) {
  const std::string zip = ReadWholeFile(path);
  if (zip.size() < 22) return std::nullopt;
  const size_t end = zip.rfind(std::string("PK\5\6", 4));
  if (end == std::string::npos) return std::nullopt;
  size_t at = Get32(zip, end + 16);
  for (uint32_t i = 0, count = Get16(zip, end + 10); i < count; ++i) {
    if (Get32(zip, at) != 0x02014b50) return std::nullopt;
    const uint32_t method = Get16(zip, at + 10);
    const uint32_t packedSize = Get32(zip, at + 20);
    const uint32_t size = Get32(zip, at + 24);
    const uint32_t nameLength = Get16(zip, at + 28);
    const uint32_t skip = nameLength + Get16(zip, at + 30) + Get16(zip, at + 32);
    const uint32_t local = Get32(zip, at + 42);
    if (zip.substr(at + 46, nameLength) == name) {
      const size_t data = local + 30 + Get16(zip, local + 26) + Get16(zip, local + 28);
      const std::string packed = zip.substr(data, packedSize);
      return method == 0 ? packed : Inflate(packed, size);
    }
    at += 46 + skip;
  }
  return std::nullopt;
}

std::string ReadWholeFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

}  // namespace maptest
