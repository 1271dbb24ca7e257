// bzip2 through libbz2, LZMA and xz through liblzma, Zstandard through
// libzstd: a decoder and an encoder for each.
#include "codec/MethodCodecs.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include <bzlib.h>
#include <lzma.h>
#include <zstd.h>

#include "format/ZipFormat.h"
#include "rtl/Exceptions.h"

namespace ovrazip {

namespace {

// Encoders grow their output string by this much for each library call, then trim it to what was
// written.
constexpr size_t kOutputChunk = 65536;

ECodecDamage Refused(const std::string& codec, const std::string& why) {
  return ECodecDamage(codec + ": " + why);
}

// The nearest preset of a method to a zlib level: none, fast, normal, maximum.
int NearestPreset(int level, const int (&presets)[4]) {
  // A negative level, such as zlib's -1 for its default, counts as normal. With presets {0, 1, 5,
  // 6}, level 3 gives 1, level 6 gives 5 and level 9 gives 6.
  if (level == 0) return presets[0];
  if (level < 0) return presets[2];
  return level <= 3 ? presets[1] : level <= 6 ? presets[2] : presets[3];
}

// --- bzip2 ---

class TBzip2Decoder : public TLibraryDecoder {
 public:
  TBzip2Decoder(rtl::TStream& source, std::vector<unsigned char>& chunk)
      : TLibraryDecoder(source, chunk) {
    if (BZ2_bzDecompressInit(&FZ, 0, 0) != BZ_OK) throw rtl::EOutOfMemory("bzip2: no memory");
  }
  ~TBzip2Decoder() override { BZ2_bzDecompressEnd(&FZ); }

 private:
  TStep Decode(const unsigned char* in, size_t inLength, unsigned char* out, size_t outLength,
               bool) override {
    // libbz2 declares its input pointer without const but does not write through it.
    FZ.next_in = const_cast<char*>(reinterpret_cast<const char*>(in));
    FZ.avail_in = static_cast<unsigned>(inLength);
    FZ.next_out = reinterpret_cast<char*>(out);
    FZ.avail_out = static_cast<unsigned>(outLength);
    const int ret = BZ2_bzDecompress(&FZ);
    if (ret != BZ_OK && ret != BZ_STREAM_END)
      throw Refused("bzip2", "error " + std::to_string(ret));
    // The library counts the avail fields down, so the differences are what moved: 65536 offered
    // with 536 left means 65000 used.
    return {inLength - FZ.avail_in, outLength - FZ.avail_out, ret == BZ_STREAM_END};
  }
  bz_stream FZ{};
};

// One bz_stream stays open across the Encode calls, so the pieces must come in order, with last
// set on the final one.
class TBzip2Encoder : public TLibraryEncoder {
 public:
  explicit TBzip2Encoder(int level) {
    // libbz2 counts block sizes in units of 100,000 bytes: 1 for the two lower presets, 9 for the
    // two higher.
    const int blockSize = NearestPreset(level, {1, 1, 9, 9});
    if (BZ2_bzCompressInit(&FZ, blockSize, 0, 0) != BZ_OK)
      throw rtl::EOutOfMemory("bzip2: no memory");
  }
  ~TBzip2Encoder() override { BZ2_bzCompressEnd(&FZ); }

  std::string Encode(const char* data, size_t length, bool last) override {
    std::string packed;
    FZ.next_in = const_cast<char*>(data);
    FZ.avail_in = static_cast<unsigned>(length);
    for (;;) {
      const size_t had = packed.size();
      packed.resize(had + kOutputChunk);
      FZ.next_out = packed.data() + had;
      FZ.avail_out = static_cast<unsigned>(kOutputChunk);
      const int ret = BZ2_bzCompress(&FZ, last ? BZ_FINISH : BZ_RUN);
      // Cuts off the unused tail: with had at 65536 and avail_out left at 60000, 131072 shrinks to
      // 71072.
      packed.resize(packed.size() - FZ.avail_out);
      if (ret < 0) throw rtl::Exception("bzip2: error " + std::to_string(ret));
      // While running, it is enough that the input was taken; output libbz2 still holds comes with
      // a later call. Finishing has to go on until the stream end, however many chunks of output
      // that takes.
      if (last ? ret == BZ_STREAM_END : FZ.avail_in == 0) return packed;
    }
  }

 private:
  bz_stream FZ{};
};

// --- liblzma: LZMA in its ZIP form, and xz ---

// One lzma_stream run through lzma_code, ended on every path.
class TLzmaStream {
 public:
  explicit TLzmaStream(const char* codec) : FCodec(codec) {}
  ~TLzmaStream() { lzma_end(&FZ); }
  // A copy would share the coder's internal state, and lzma_end would then free it twice.
  TLzmaStream(const TLzmaStream&) = delete;
  TLzmaStream& operator=(const TLzmaStream&) = delete;

  lzma_stream& Z() { return FZ; }
  // Takes the result of each set-up call. Lack of memory is kept apart from refused options, which
  // in a decoder come from the data being read.
  void Started(lzma_ret ret) {
    if (ret == LZMA_MEM_ERROR) throw rtl::EOutOfMemory(std::string(FCodec) + ": no memory");
    if (ret != LZMA_OK) throw Refused(FCodec, "options refused (" + std::to_string(ret) + ")");
  }
  // Returns whether the stream ended.
  bool Code(const unsigned char* in, size_t inLength, unsigned char* out, size_t outLength,
            lzma_action action, size_t& used, size_t& made) {
    FZ.next_in = in;
    FZ.avail_in = inLength;
    FZ.next_out = out;
    FZ.avail_out = outLength;
    const lzma_ret ret = lzma_code(&FZ, action);
    used = inLength - FZ.avail_in;
    made = outLength - FZ.avail_out;
    if (ret == LZMA_STREAM_END) return true;
    // Finishing with input cut short leaves the decoder wanting more.
    if (ret == LZMA_BUF_ERROR) return false;
    // The other codes, such as LZMA_DATA_ERROR or LZMA_MEMLIMIT_ERROR, end up here as damage.
    if (ret != LZMA_OK) throw Refused(FCodec, "data error (" + std::to_string(ret) + ")");
    return false;
  }
  // The output of data through the stream.
  std::string Run(const char* data, size_t length, lzma_action action) {
    std::string packed;
    const auto* in = reinterpret_cast<const unsigned char*>(data);
    for (;;) {
      const size_t had = packed.size();
      packed.resize(had + kOutputChunk);
      size_t used = 0, made = 0;
      const bool ended = Code(in, length, reinterpret_cast<unsigned char*>(packed.data() + had),
                              kOutputChunk, action, used, made);
      packed.resize(had + made);
      in += used;
      length -= used;
      // A completely filled chunk may mean more output is waiting, so the loop goes round again
      // even with no input left. If nothing was waiting, that call makes 0 bytes and the loop
      // ends. With LZMA_FINISH only the end of the stream counts.
      if (ended || (action == LZMA_RUN && length == 0 && made < kOutputChunk)) return packed;
    }
  }

 private:
  const char* FCodec;
  // This initial value lets lzma_end run even when no coder was ever set up.
  lzma_stream FZ = LZMA_STREAM_INIT;
};

// The ZIP form: 2 bytes of the writer's version, the properties' size (5)
// in 2 bytes, the 5 bytes of properties, then raw LZMA1 data.
constexpr size_t kLzmaHeaderSize = 4;
constexpr size_t kLzmaPropertiesSize = 5;

// The raw decoder cannot be set up in the constructor, because its properties are in the data.
// Decode first collects the header, then calls Start once, and from there on passes the data to
// liblzma.
class TLzmaDecoder : public TLibraryDecoder {
 public:
  TLzmaDecoder(rtl::TStream& source, std::vector<unsigned char>& chunk, const TPackedEntry& entry)
      : TLibraryDecoder(source, chunk), FEntry(entry) {}

 private:
  TStep Decode(const unsigned char* in, size_t inLength, unsigned char* out, size_t outLength,
               bool inputEnded) override {
    TStep step;
    if (!FStarted) {
      // The header may be spread over several calls: if 5 of its 9 bytes came with one chunk, the
      // other 4 are taken from the next.
      step.Used = std::min(inLength, FHeader.capacity() - FHeader.size());
      FHeader.insert(FHeader.end(), in, in + step.Used);
      if (FHeader.size() < FHeader.capacity()) {
        // Without this throw the shared reading loop would see a step that moved nothing and
        // simply stop, as if the data were short.
        if (inputEnded) throw Refused("LZMA", "header cut short");
        return step;
      }
      Start();
      in += step.Used;
      // The rest of the same chunk is already compressed data and is decoded in this call.
      inLength -= step.Used;
    }
    // Counted apart because step.Used may already hold header bytes: 9 of header and 65527 of data
    // make 65536 used.
    size_t used = 0;
    // LZMA_FINISH tells liblzma that no input will follow. Data cut short then moves nothing, and
    // the reading loop stops on that.
    step.Ended = FStream.Code(in, inLength, out, outLength, inputEnded ? LZMA_FINISH : LZMA_RUN,
                              used, step.Made);
    step.Used += used;
    return step;
  }

  void Start() {
    // The size follows the 2 version bytes.
    if (Load16(FHeader.data() + 2) != kLzmaPropertiesSize)
      throw Refused("LZMA", "unknown properties");
    // The EXT form of the filter has options that carry the unpacked size, which raw LZMA1 data
    // does not hold itself. LZMA_VLI_UNKNOWN closes the filter list.
    lzma_filter filters[2] = {{LZMA_FILTER_LZMA1EXT, nullptr}, {LZMA_VLI_UNKNOWN, nullptr}};
    FStream.Started(lzma_properties_decode(&filters[0], nullptr, FHeader.data() + kLzmaHeaderSize,
                                           kLzmaPropertiesSize));
    // With a null allocator liblzma allocates the options by malloc, so free releases them, also
    // when setting up the decoder throws.
    std::unique_ptr<lzma_options_lzma, void (*)(void*)> options(
        static_cast<lzma_options_lzma*>(filters[0].options), std::free);
    // A dictionary larger than the data is never used: damaged properties
    // cannot make the decoder take more memory than the entry needs.
    options->dict_size = static_cast<uint32_t>(
        std::clamp<uint64_t>(FEntry.Size, LZMA_DICT_SIZE_MIN,
                             std::max<uint32_t>(options->dict_size, LZMA_DICT_SIZE_MIN)));
    // Without the end marker the size the record gives bounds the data.
    const uint64_t size = (FEntry.Flags & kFlagLzmaEndMarker) != 0 ? UINT64_MAX : FEntry.Size;
    // An end marker is accepted even where the size is known and the marker is not required.
    options->ext_flags = LZMA_LZMA1EXT_ALLOW_EOPM;
    // The size goes in as two halves: 0x100000005 becomes low 5 and high 1. UINT64_MAX sets all
    // bits in both, which liblzma reads as size unknown, so the end marker has to end the data.
    options->ext_size_low = static_cast<uint32_t>(size);
    options->ext_size_high = static_cast<uint32_t>(size >> 32);
    FStream.Started(lzma_raw_decoder(&FStream.Z(), filters));
    FStarted = true;
  }

  // A copy, because Start needs the size and flags at the first Decode, after the constructor has
  // returned.
  TPackedEntry FEntry;
  // Reserved but empty: size() tells how much of the header has been collected, capacity() how
  // much is wanted.
  std::vector<unsigned char> FHeader = [] {
    std::vector<unsigned char> header;
    header.reserve(kLzmaHeaderSize + kLzmaPropertiesSize);
    return header;
  }();
  bool FStarted = false;
  TLzmaStream FStream{"LZMA"};
};

// The preset nearest a zlib level, its dictionary no larger than data of
// size needs: small entries take little memory to pack and to read.
lzma_options_lzma PresetOptions(int level, uint64_t size) {
  lzma_options_lzma options;
  // lzma_lzma_preset fills in the whole structure and returns true on failure, not on success.
  if (lzma_lzma_preset(&options, static_cast<uint32_t>(NearestPreset(level, {0, 1, 5, 6}))))
    throw rtl::Exception("LZMA: no such preset");
  // Preset 6 has a dictionary of 8 MiB: data of 100,000 bytes lowers it to 100,000, data of 100
  // bytes to the minimum of 4096, and data above 8 MiB leaves it alone.
  options.dict_size =
      static_cast<uint32_t>(std::clamp<uint64_t>(size, LZMA_DICT_SIZE_MIN, options.dict_size));
  return options;
}

class TLzmaEncoder : public TLibraryEncoder {
 public:
  TLzmaEncoder(int level, uint64_t size) {
    lzma_options_lzma options = PresetOptions(level, size);
    // LZMA1 as an encoder always ends its data with the end marker.
    lzma_filter filters[2] = {{LZMA_FILTER_LZMA1, &options}, {LZMA_VLI_UNKNOWN, nullptr}};
    // The version, then the properties' size as a little-endian 5, the field TLzmaDecoder::Start
    // checks.
    FHeader = {LZMA_VERSION_MAJOR, LZMA_VERSION_MINOR, kLzmaPropertiesSize, 0};
    FHeader.resize(kLzmaHeaderSize + kLzmaPropertiesSize);
    // Encoded from the same filter that sets up the encoder, so the reader gets exactly the
    // dictionary size and settings used here.
    FStream.Started(lzma_properties_encode(
        &filters[0], reinterpret_cast<uint8_t*>(FHeader.data() + kLzmaHeaderSize)));
    FStream.Started(lzma_raw_encoder(&FStream.Z(), filters));
  }
  std::string Encode(const char* data, size_t length, bool last) override {
    // The header goes out ahead of the first piece. A moved-from string has no specified content,
    // so it is cleared to keep later calls from adding anything.
    std::string packed = std::move(FHeader);
    FHeader.clear();
    packed += FStream.Run(data, length, last ? LZMA_FINISH : LZMA_RUN);
    return packed;
  }

 private:
  std::string FHeader;
  TLzmaStream FStream{"LZMA"};
};

// Memory an xz stream may ask for to be read: more than any preset needs.
constexpr uint64_t kXzMemoryLimit = uint64_t{256} << 20;

class TXzDecoder : public TLibraryDecoder {
 public:
  TXzDecoder(rtl::TStream& source, std::vector<unsigned char>& chunk)
      : TLibraryDecoder(source, chunk) {
    // An xz stream describes its own filters, so no entry is needed. One that asks for more than
    // the limit fails in lzma_code and is reported as damage. Without flags, decoding ends after
    // the first stream.
    FStream.Started(lzma_stream_decoder(&FStream.Z(), kXzMemoryLimit, 0));
  }

 private:
  TStep Decode(const unsigned char* in, size_t inLength, unsigned char* out, size_t outLength,
               bool inputEnded) override {
    TStep step;
    step.Ended = FStream.Code(in, inLength, out, outLength, inputEnded ? LZMA_FINISH : LZMA_RUN,
                              step.Used, step.Made);
    return step;
  }
  TLzmaStream FStream{"xz"};
};

class TXzEncoder : public TLibraryEncoder {
 public:
  TXzEncoder(int level, uint64_t size) {
    lzma_options_lzma options = PresetOptions(level, size);
    // The xz container takes LZMA2, not the LZMA1 of the ZIP form.
    lzma_filter filters[2] = {{LZMA_FILTER_LZMA2, &options}, {LZMA_VLI_UNKNOWN, nullptr}};
    // The CRC64 is stored in the stream and lets a reader check the unpacked data.
    FStream.Started(lzma_stream_encoder(&FStream.Z(), filters, LZMA_CHECK_CRC64));
  }
  std::string Encode(const char* data, size_t length, bool last) override {
    return FStream.Run(data, length, last ? LZMA_FINISH : LZMA_RUN);
  }

 private:
  TLzmaStream FStream{"xz"};
};

// --- Zstandard ---

class TZstdDecoder : public TLibraryDecoder {
 public:
  TZstdDecoder(rtl::TStream& source, std::vector<unsigned char>& chunk)
      : TLibraryDecoder(source, chunk), FContext(ZSTD_createDCtx()) {
    if (FContext == nullptr) throw rtl::EOutOfMemory("Zstandard: no memory");
  }
  ~TZstdDecoder() override { ZSTD_freeDCtx(FContext); }

 private:
  TStep Decode(const unsigned char* in, size_t inLength, unsigned char* out, size_t outLength,
               bool inputEnded) override {
    // Both positions start at 0 for each call, so afterwards they are the bytes used and made; an
    // unfinished frame lives on in FContext.
    ZSTD_inBuffer input{in, inLength, 0};
    ZSTD_outBuffer output{out, outLength, 0};
    // Errors share the return value with the hint of how much input is wanted, so ZSTD_isError has
    // to be asked before ret is compared with 0.
    const size_t ret = ZSTD_decompressStream(FContext, &output, &input);
    if (ZSTD_isError(ret) != 0) throw Refused("Zstandard", ZSTD_getErrorName(ret));
    // A frame ends at 0; another may follow it.
    return {input.pos, output.pos, ret == 0 && inputEnded && input.pos == inLength};
  }
  ZSTD_DCtx* FContext;
};

class TZstdEncoder : public TLibraryEncoder {
 public:
  TZstdEncoder(int level, uint64_t size) : FContext(ZSTD_createCCtx()) {
    if (FContext == nullptr) throw rtl::EOutOfMemory("Zstandard: no memory");
    ZSTD_CCtx_setParameter(FContext, ZSTD_c_compressionLevel, NearestPreset(level, {1, 1, 3, 9}));
    // zstd holds the caller to this size: if the pieces given to Encode do not add up to it,
    // finishing the frame fails.
    ZSTD_CCtx_setPledgedSrcSize(FContext, size);
  }
  ~TZstdEncoder() override { ZSTD_freeCCtx(FContext); }

  std::string Encode(const char* data, size_t length, bool last) override {
    std::string packed;
    // Declared outside the loop, so its position carries over from one output chunk to the next.
    ZSTD_inBuffer input{data, length, 0};
    for (;;) {
      const size_t had = packed.size();
      packed.resize(had + kOutputChunk);
      ZSTD_outBuffer output{packed.data() + had, kOutputChunk, 0};
      const size_t left =
          ZSTD_compressStream2(FContext, &output, &input, last ? ZSTD_e_end : ZSTD_e_continue);
      packed.resize(had + output.pos);
      if (ZSTD_isError(left) != 0)
        throw rtl::Exception(std::string("Zstandard: ") + ZSTD_getErrorName(left));
      // For the last piece, left is what zstd still has to flush, and 0 means the frame is
      // complete. Otherwise taking all the input is enough, as zstd may keep output back for later
      // calls.
      if (last ? left == 0 : input.pos == length) return packed;
    }
  }

 private:
  ZSTD_CCtx* FContext;
};

}  // namespace

// Has to name the same methods as the switches in MakeDecoder and MakeEncoder, which throw for
// others.
bool HasLibraryCodec(uint16_t method) {
  return method == kMethodBzip2 || method == kMethodLzma || method == kMethodZstd ||
         method == kMethodXz;
}

// TLzmaEncoder always writes the end marker, so its entries must carry the flag.
// TLzmaDecoder::Start reads it to decide whether the recorded size bounds the data.
uint16_t LibraryPackingFlags(uint16_t method) {
  return method == kMethodLzma ? kFlagLzmaEndMarker : 0;
}

std::unique_ptr<TLibraryDecoder> MakeDecoder(const TPackedEntry& entry, rtl::TStream& packed,
                                             std::vector<unsigned char>& chunk) {
  switch (entry.Method) {
    case kMethodBzip2:
      return std::make_unique<TBzip2Decoder>(packed, chunk);
    case kMethodLzma:
      // LZMA alone gets the entry, for its size and end marker flag.
      return std::make_unique<TLzmaDecoder>(packed, chunk, entry);
    case kMethodZstd:
      return std::make_unique<TZstdDecoder>(packed, chunk);
    case kMethodXz:
      return std::make_unique<TXzDecoder>(packed, chunk);
    default:
      throw rtl::Exception("Internal error: no codec for method " + std::to_string(entry.Method));
  }
}

// The size fits the LZMA and xz dictionaries to the data and is pledged to zstd; bzip2 makes no
// use of it.
std::unique_ptr<TLibraryEncoder> MakeEncoder(uint16_t method, int level, uint64_t size) {
  switch (method) {
    case kMethodBzip2:
      return std::make_unique<TBzip2Encoder>(level);
    case kMethodLzma:
      return std::make_unique<TLzmaEncoder>(level, size);
    case kMethodZstd:
      return std::make_unique<TZstdEncoder>(level, size);
    case kMethodXz:
      return std::make_unique<TXzEncoder>(level, size);
    default:
      throw rtl::Exception("Internal error: no codec for method " + std::to_string(method));
  }
}

}  // namespace ovrazip
