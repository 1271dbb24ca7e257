// Builds small ZIP archives byte by byte, for tests that feed the reader
// archives no tool would write, and records where the fields lie.
#pragma once

#include <zlib.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace ziptest {

// 2024-03-15 10:20:30 as a DOS time/date value.
constexpr uint32_t kSomeDosTime =
    (uint32_t((2024 - 1980) << 9 | 3 << 5 | 15) << 16) | uint32_t(10 << 11 | 20 << 5 | 30 / 2);

// One archive member as a test describes it. Values left alone give matching headers; the optional
// ones are written unchecked, so headers can contradict the data.
struct Entry {
  std::string name;
  std::string data;
  // Only 8 causes compression; with any other number data goes in as it is.
  uint16_t method = 8;  // 0 stored, 8 deflate, anything else as given
  uint16_t flags = 0;
  uint32_t timeDate = kSomeDosTime;
  uint32_t externalAttributes = 0x20;
  bool descriptor = false;  // sets flag bit 3 and writes a data descriptor
  bool descriptorSignature = true;
  std::string localExtra;
  std::string centralExtra;
  std::string comment;
  // Values written instead of the true ones, where given.
  std::optional<uint32_t> crc, compressedSize, uncompressedSize;
  // The crc and uncompressed size still come from data; only the compressed size follows these
  // bytes.
  std::optional<std::string> packed;  // packed bytes instead of deflating data
};

struct Range {
  // end is the first position past the range, so an entry without packed data contains nothing.
  size_t begin = 0, end = 0;
  bool Contains(size_t at) const { return at >= begin && at < end; }
};

struct Layout {
  std::string bytes;
  std::vector<Range> packed;    // packed data of each entry
  // Local headers and descriptors come first, entry by entry, then the central headers.
  std::vector<size_t> crcs;     // first byte of each crc-32 field
  std::vector<size_t> locals;   // offset of each local header
  size_t centralDirectory = 0;  // offset of the first central header
  size_t endRecord = 0;         // offset of the end record

  bool InPackedDataOrCrc(size_t at) const {
    for (const Range& r : packed)
      if (r.Contains(at)) return true;
    // Each field is four bytes long: the first local header's crc starts at 14 and covers 14 to
    // 17.
    for (size_t c : crcs)
      if (at >= c && at < c + 4) return true;
    return false;
  }
};

// Low byte first, as ZIP stores its numbers. Bits above the lowest 16 are dropped, so a length of
// 65536 is written as 0.
inline void Put16(std::string& s, uint32_t v) {
  s += char(v & 0xFF);
  s += char((v >> 8) & 0xFF);
}
inline void Put32(std::string& s, uint32_t v) {
  // The low half goes first: 0x04034B50 becomes the bytes 50 4B 03 04, which begin with "PK".
  Put16(s, v & 0xFFFF);
  Put16(s, v >> 16);
}

inline std::string RawDeflate(const std::string& data, int level = Z_DEFAULT_COMPRESSION) {
  z_stream z{};
  // Negative window bits give bare deflate data without zlib's header and checksum, the form ZIP
  // entries hold.
  deflateInit2(&z, level, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY);
  // With room for the worst case, the single call with Z_FINISH below can complete the stream.
  std::string out(deflateBound(&z, uLong(data.size())) + 16, '\0');
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
  z.avail_in = uInt(data.size());
  z.next_out = reinterpret_cast<Bytef*>(out.data());
  z.avail_out = uInt(out.size());
  deflate(&z, Z_FINISH);
  out.resize(z.total_out);
  deflateEnd(&z);
  return out;
}

inline uint32_t Crc(const std::string& data) {
  return uint32_t(crc32(0, reinterpret_cast<const Bytef*>(data.data()), uInt(data.size())));
}

// Appends local headers with their data, then the central directory, then the end record. Offsets
// are read from the current length of s, so each must be taken just before its part is appended.
inline Layout Build(const std::vector<Entry>& entries, const std::string& archiveComment = "") {
  Layout out;
  std::string& s = out.bytes;
  // Kept from the first pass so that the central header repeats the values, overrides included,
  // and points back to its local header.
  struct Written {
    uint32_t crc, csize, usize, offset;
    uint16_t flags;
  };
  std::vector<Written> written;
  for (const Entry& e : entries) {
    std::string packed = e.packed ? *e.packed : (e.method == 8 ? RawDeflate(e.data) : e.data);
    Written w{e.crc.value_or(Crc(e.data)), e.compressedSize.value_or(uint32_t(packed.size())),
              e.uncompressedSize.value_or(uint32_t(e.data.size())), uint32_t(s.size()),
              uint16_t(e.flags | (e.descriptor ? 8 : 0))};
    out.locals.push_back(s.size());
    Put32(s, 0x04034B50);
    Put16(s, 20);
    Put16(s, w.flags);
    Put16(s, e.method);
    Put32(s, e.timeDate);
    out.crcs.push_back(s.size());
    // With a descriptor the local fields are zero and the values come after the packed data. The
    // position of the zero crc is recorded all the same.
    Put32(s, e.descriptor ? 0 : w.crc);
    Put32(s, e.descriptor ? 0 : w.csize);
    Put32(s, e.descriptor ? 0 : w.usize);
    Put16(s, uint32_t(e.name.size()));
    Put16(s, uint32_t(e.localExtra.size()));
    s += e.name;
    s += e.localExtra;
    out.packed.push_back({s.size(), s.size() + packed.size()});
    s += packed;
    if (e.descriptor) {
      // The signature is optional in the format, so readers have to cope with both forms.
      if (e.descriptorSignature) Put32(s, 0x08074B50);
      out.crcs.push_back(s.size());
      Put32(s, w.crc);
      Put32(s, w.csize);
      Put32(s, w.usize);
    }
    written.push_back(w);
  }
  out.centralDirectory = s.size();
  for (size_t i = 0; i < entries.size(); ++i) {
    const Entry& e = entries[i];
    const Written& w = written[i];
    Put32(s, 0x02014B50);
    Put16(s, 20);
    Put16(s, 20);
    Put16(s, w.flags);
    Put16(s, e.method);
    Put32(s, e.timeDate);
    out.crcs.push_back(s.size());
    Put32(s, w.crc);
    Put32(s, w.csize);
    Put32(s, w.usize);
    Put16(s, uint32_t(e.name.size()));
    Put16(s, uint32_t(e.centralExtra.size()));
    Put16(s, uint32_t(e.comment.size()));
    Put16(s, 0);
    Put16(s, 0);
    Put32(s, e.externalAttributes);
    Put32(s, w.offset);
    s += e.name;
    s += e.centralExtra;
    s += e.comment;
  }
  out.endRecord = s.size();
  Put32(s, 0x06054B50);
  Put16(s, 0);
  Put16(s, 0);
  // The count appears twice, for this disk and for the whole archive.
  Put16(s, uint32_t(entries.size()));
  Put16(s, uint32_t(entries.size()));
  // endRecord was taken before the end record's signature was appended, so the difference is the
  // size of the central directory alone.
  Put32(s, uint32_t(out.endRecord - out.centralDirectory));
  Put32(s, uint32_t(out.centralDirectory));
  Put16(s, uint32_t(archiveComment.size()));
  s += archiveComment;
  return out;
}

}  // namespace ziptest
