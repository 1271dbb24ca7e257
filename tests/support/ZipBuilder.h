// Lays out small ZIP archives record by record, for tests that need exact
// bytes: any field can be given a wrong value, records can be left out, and
// the archive tells where its records, packed data and crc fields lie.
#pragma once

#include <zlib.h>

#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace zipbuilder {

// 2021-06-15 13:45:20 as a DOS time/date value.
constexpr uint32_t kDosTime =
    (uint32_t{(2021 - 1980) << 9 | 6 << 5 | 15} << 16) | uint32_t{13 << 11 | 45 << 5 | 20 / 2};

inline void Put16(std::string& s, uint32_t v) {
  s += static_cast<char>(v & 0xFF);
  s += static_cast<char>((v >> 8) & 0xFF);
}

inline void Put32(std::string& s, uint32_t v) {
  Put16(s, v & 0xFFFF);
  Put16(s, v >> 16);
}

// Little-endian fields read back; throws std::out_of_range past the end.
inline uint32_t Get16(const std::string& s, size_t at) {
  return static_cast<uint32_t>(static_cast<uint8_t>(s.at(at))) |
         static_cast<uint32_t>(static_cast<uint8_t>(s.at(at + 1))) << 8;
}

inline uint32_t Get32(const std::string& s, size_t at) {
  return Get16(s, at) | Get16(s, at + 2) << 16;
}

inline uint32_t Crc(const std::string& data) {
  return static_cast<uint32_t>(
      crc32(0, reinterpret_cast<const Bytef*>(data.data()), static_cast<uInt>(data.size())));
}

// Raw deflate data (no zlib header or trailer), as archives hold it.
inline std::string RawDeflate(const std::string& plain, int level = Z_DEFAULT_COMPRESSION) {
  z_stream z{};
  if (deflateInit2(&z, level, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY) != Z_OK)
    throw std::runtime_error("deflateInit2");
  std::string out(deflateBound(&z, static_cast<uLong>(plain.size())), '\0');
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(plain.data()));
  z.avail_in = static_cast<uInt>(plain.size());
  z.next_out = reinterpret_cast<Bytef*>(out.data());
  z.avail_out = static_cast<uInt>(out.size());
  const int ret = deflate(&z, Z_FINISH);
  out.resize(z.total_out);
  deflateEnd(&z);
  if (ret != Z_STREAM_END) throw std::runtime_error("deflate");
  return out;
}

// Raw deflate data (no zlib header) inflated; throws on damaged data.
inline std::string RawInflate(const std::string& packed) {
  z_stream z{};
  if (inflateInit2(&z, -15) != Z_OK) throw std::runtime_error("inflateInit2");
  std::string out;
  char buffer[65536];
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(packed.data()));
  z.avail_in = static_cast<uInt>(packed.size());
  int status = Z_OK;
  while (status != Z_STREAM_END) {
    z.next_out = reinterpret_cast<Bytef*>(buffer);
    z.avail_out = sizeof buffer;
    status = inflate(&z, Z_NO_FLUSH);
    if (status != Z_OK && status != Z_STREAM_END) {
      inflateEnd(&z);
      throw std::runtime_error("damaged deflate data");
    }
    out.append(buffer, sizeof buffer - z.avail_out);
  }
  inflateEnd(&z);
  return out;
}

// Zip64: signed, with 8-byte sizes (24 bytes).
enum class TDescriptor { None, WithSignature, WithoutSignature, Zip64 };

struct TEntry {
  std::string Name;
  std::string Plain;   // the entry's bytes
  std::string Packed;  // as stored in the archive
  uint16_t Method = 0;
  uint16_t Flags = 0;
  uint32_t TimeDate = kDosTime;
  uint32_t ExternalAttributes = 0x20;
  std::string LocalExtra, CentralExtra, Comment;
  TDescriptor Descriptor = TDescriptor::None;  // sets flag bit 3 when not None
  // Values written instead of the true ones, where given.
  std::optional<uint32_t> Crc32, CompressedSize, UncompressedSize;
  // Local header's crc-32 and sizes (zero in the local header by default
  // when a descriptor follows).
  std::optional<uint32_t> LocalCompressedSize;
};

inline TEntry Stored(const std::string& name, const std::string& plain) {
  TEntry e;
  e.Name = name;
  e.Plain = plain;
  e.Packed = plain;
  return e;
}

inline TEntry Deflated(const std::string& name, const std::string& plain, int level = 6) {
  TEntry e = Stored(name, plain);
  e.Method = 8;
  e.Packed = RawDeflate(plain, level);
  return e;
}

inline TEntry Folder(const std::string& name) {
  TEntry e = Stored(name, "");
  e.ExternalAttributes = 0x10;
  return e;
}

struct TRange {
  size_t Begin = 0, End = 0;
  bool Contains(size_t at) const { return at >= Begin && at < End; }
};

struct TArchive {
  std::string Bytes;
  std::vector<uint32_t> LocalAt;  // offset of each local header
  uint32_t CentralAt = 0;         // offset of the central directory
  uint32_t EndAt = 0;             // offset of the end record
  std::vector<TRange> Packed;     // packed data of each entry
  std::vector<size_t> CrcAt;      // first byte of every crc-32 field

  bool InPackedDataOrCrc(size_t at) const {
    for (const TRange& r : Packed)
      if (r.Contains(at)) return true;
    for (size_t c : CrcAt)
      if (at >= c && at < c + 4) return true;
    return false;
  }
};

struct TBuilder {
  std::vector<TEntry> Entries;
  std::string Comment;
  bool WithCentralDirectory = true;  // false: local records only
  std::string Prefix;                // bytes before the first local header
  std::optional<uint16_t> CommentLength;
  std::optional<uint16_t> EntryCount;

  TBuilder& Add(TEntry e) {
    Entries.push_back(std::move(e));
    return *this;
  }

  TArchive Build() const {
    TArchive a;
    a.Bytes = Prefix;
    for (const TEntry& e : Entries) {
      const bool descriptor = e.Descriptor != TDescriptor::None;
      const uint16_t flags = static_cast<uint16_t>(e.Flags | (descriptor ? 8 : 0));
      const uint32_t crc = e.Crc32.value_or(Crc(e.Plain));
      const uint32_t csize = e.CompressedSize.value_or(static_cast<uint32_t>(e.Packed.size()));
      const uint32_t usize = e.UncompressedSize.value_or(static_cast<uint32_t>(e.Plain.size()));
      a.LocalAt.push_back(static_cast<uint32_t>(a.Bytes.size()));
      std::string& s = a.Bytes;
      Put32(s, 0x04034B50);
      Put16(s, 20);
      Put16(s, flags);
      Put16(s, e.Method);
      Put32(s, e.TimeDate);
      a.CrcAt.push_back(s.size());
      Put32(s, descriptor ? 0 : crc);
      Put32(s, e.LocalCompressedSize.value_or(descriptor ? 0 : csize));
      Put32(s, descriptor ? 0 : usize);
      Put16(s, static_cast<uint32_t>(e.Name.size()));
      Put16(s, static_cast<uint32_t>(e.LocalExtra.size()));
      s += e.Name + e.LocalExtra;
      a.Packed.push_back({s.size(), s.size() + e.Packed.size()});
      s += e.Packed;
      if (descriptor) {
        const bool wide = e.Descriptor == TDescriptor::Zip64;
        if (e.Descriptor != TDescriptor::WithoutSignature) Put32(s, 0x08074B50);
        a.CrcAt.push_back(s.size());
        Put32(s, crc);
        Put32(s, csize);
        if (wide) Put32(s, 0);
        Put32(s, usize);
        if (wide) Put32(s, 0);
      }
    }
    if (!WithCentralDirectory) return a;
    a.CentralAt = static_cast<uint32_t>(a.Bytes.size());
    for (size_t i = 0; i < Entries.size(); ++i) {
      const TEntry& e = Entries[i];
      const bool descriptor = e.Descriptor != TDescriptor::None;
      std::string& s = a.Bytes;
      Put32(s, 0x02014B50);
      Put16(s, 20);
      Put16(s, 20);
      Put16(s, static_cast<uint32_t>(e.Flags | (descriptor ? 8 : 0)));
      Put16(s, e.Method);
      Put32(s, e.TimeDate);
      a.CrcAt.push_back(s.size());
      Put32(s, e.Crc32.value_or(Crc(e.Plain)));
      Put32(s, e.CompressedSize.value_or(static_cast<uint32_t>(e.Packed.size())));
      Put32(s, e.UncompressedSize.value_or(static_cast<uint32_t>(e.Plain.size())));
      Put16(s, static_cast<uint32_t>(e.Name.size()));
      Put16(s, static_cast<uint32_t>(e.CentralExtra.size()));
      Put16(s, static_cast<uint32_t>(e.Comment.size()));
      Put16(s, 0);
      Put16(s, 0);
      Put32(s, e.ExternalAttributes);
      Put32(s, a.LocalAt[i]);
      s += e.Name + e.CentralExtra + e.Comment;
    }
    a.EndAt = static_cast<uint32_t>(a.Bytes.size());
    const uint16_t count = EntryCount.value_or(static_cast<uint16_t>(Entries.size()));
    std::string& s = a.Bytes;
    Put32(s, 0x06054B50);
    Put16(s, 0);
    Put16(s, 0);
    Put16(s, count);
    Put16(s, count);
    Put32(s, a.EndAt - a.CentralAt);
    Put32(s, a.CentralAt);
    Put16(s, CommentLength.value_or(static_cast<uint16_t>(Comment.size())));
    s += Comment;
    return a;
  }
};

// A whole archive of these entries, in this order, with an archive comment.
inline TArchive Build(std::vector<TEntry> entries, const std::string& comment = "") {
  TBuilder b;
  b.Entries = std::move(entries);
  b.Comment = comment;
  return b.Build();
}

}  // namespace zipbuilder
