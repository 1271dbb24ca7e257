// Opens any bytes as an archive, lists it and extracts every entry to
// memory. Errors must be rtl::Exception with a message; an extraction that
// raises writes nothing, and one that succeeds gives the entry's own size
// and crc-32. Encrypted entries are read with a password.
#include <cstdint>
#include <cstdlib>
#include <memory>

#include "OvraZip/OvraZip.h"
#include "rtl/Exceptions.h"
#include "rtl/Streams.h"

using namespace ovrazip;

namespace {

void Check(bool condition) {
  if (!condition) std::abort();
}

template <typename F>
bool Try(F step) {
  try {
    step();
    return true;
  } catch (const rtl::Exception& e) {
    Check(!e.Message().empty());
    return false;
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  auto stream = std::make_unique<rtl::TMemoryStream>();
  if (size > 0) stream->WriteBuffer(data, static_cast<int32_t>(size));
  stream->SetPosition(0);
  TOvraZip zip(nullptr);
  zip.SetPassword("pw");  // encrypted entries go through their decryption too
  if (!Try([&] { zip.OpenArchiveStream(std::move(stream)); }) || !zip.IsZipFile()) return 0;
  Try([&] { zip.FileNames(); });
  Try([&] { zip.Comment(); });
  for (int i = 0; i < zip.EntryList().Count(); ++i) {
    TOvraZipEntriesEntry& entry = *zip.EntryList().GetEntry(i);
    rtl::TMemoryStream target;
    if (Try([&] { zip.EntryList().ExtractToStream(entry, target); })) {
      const std::string bytes = target.Bytes();
      Check(bytes.size() == entry.UncompressedSize());
      // AES entries of vendor version 2 carry no CRC-32: their HMAC checked.
      const bool noCrc = entry.CompressionMethod() == 99 && entry.CentralHeader.Crc32 == 0;
      Check(noCrc || TOvraZipEntries::StringCrc32(bytes) == entry.CentralHeader.Crc32);
    } else {
      Check(target.Size() == 0);
    }
  }
  return 0;
}
