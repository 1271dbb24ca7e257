// The methods beyond stored and deflate: bzip2, LZMA, Zstandard and xz,
// through their libraries where the build has them (MethodCodecs.cpp), else
// none (NoMethodCodecs.cpp). Each stream owns its library state, so streams
// on different threads share nothing. Internal to the component.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "OvraZip/ZipErrors.h"
#include "codec/UnpackedStream.h"
#include "rtl/Streams.h"

namespace ovrazip {

// Data a codec's library refuses; the reader reports it as the entry's damage.
class ECodecDamage : public EZipDamaged {
  using EZipDamaged::EZipDamaged;
};

// Whether this build packs and unpacks the method through a library.
bool HasLibraryCodec(uint16_t method);

// What a decoder needs of its entry beside the packed bytes.
struct TPackedEntry {
  uint16_t Method = 0;
  uint16_t Flags = 0;  // the general purpose bits
  uint64_t Size = 0;   // unpacked, as the record gives it
};

// Reads decoded bytes from a source of packed data, taking input a chunk
// at a time and calling OnProgress after each chunk is read. Position() is
// the number of bytes produced.
class TLibraryDecoder : public TUnpackedStream {
 public:
  int32_t Read(void* buffer, int32_t count) override;

  std::function<void(rtl::TStream& Sender)> OnProgress;

 protected:
  int64_t Produced() const override { return FProduced; }
  // chunk: the buffer input passes through, kept by the caller's thread.
  TLibraryDecoder(rtl::TStream& source, std::vector<unsigned char>& chunk);

  struct TStep {
    size_t Used = 0;  // input taken
    size_t Made = 0;  // output given
    bool Ended = false;
  };
  // One call of the library; inputEnded: no input follows what is given.
  virtual TStep Decode(const unsigned char* in, size_t inLength, unsigned char* out,
                       size_t outLength, bool inputEnded) = 0;

 private:
  rtl::TStream& FSource;
  std::vector<unsigned char>& FChunk;
  const unsigned char* FIn = nullptr;
  size_t FInLeft = 0;
  bool FSourceDone = false;
  bool FEnded = false;
  int64_t FProduced = 0;
};

// The decoder of entry's method over packed; HasLibraryCodec must hold.
std::unique_ptr<TLibraryDecoder> MakeDecoder(const TPackedEntry& entry, rtl::TStream& packed,
                                             std::vector<unsigned char>& chunk);

// Packs data handed over a piece at a time into one stream of its method.
class TLibraryEncoder {
 public:
  virtual ~TLibraryEncoder() = default;
  // The packed bytes of the next piece; the last one ends the stream.
  virtual std::string Encode(const char* data, size_t length, bool last) = 0;
};

// The general purpose bits that data packed by method's encoder needs.
uint16_t LibraryPackingFlags(uint16_t method);

// An encoder of method at a zlib level (-1 to 9, the nearest level of the
// method's own); size: all the data's, which some formats record.
std::unique_ptr<TLibraryEncoder> MakeEncoder(uint16_t method, int level, uint64_t size);

}  // namespace ovrazip
