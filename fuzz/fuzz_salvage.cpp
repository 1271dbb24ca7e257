// Salvages any bytes as a damaged archive. Errors must be rtl::Exception
// with a message; every entry recovered reads back with its own size and
// crc-32 (an encrypted one, kept as found, raises such an error instead),
// no more entries are recovered than expected, and none is both recovered
// and lost.
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <set>
#include <string>

#include "OvraZip/OvraZip.h"
#include "rtl/Exceptions.h"
#include "rtl/Streams.h"

using namespace ovrazip;

namespace {

void Check(bool condition) {
  if (!condition) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  auto stream = std::make_unique<rtl::TMemoryStream>();
  if (size > 0) stream->WriteBuffer(data, static_cast<int32_t>(size));
  stream->SetPosition(0);
  std::unique_ptr<TOvraZipSalvage> salvage;
  try {
    salvage = std::make_unique<TOvraZipSalvage>(std::move(stream));
  } catch (const rtl::Exception& e) {
    Check(!e.Message().empty());
    return 0;
  }
  Check(salvage->Count() <= salvage->Expected());
  std::set<std::string> recovered;
  for (int32_t i = 0; i < salvage->Count(); ++i) {
    const TCentralDirectoryFile& entry = salvage->Entry(i);
    Check(recovered.insert(entry.FileName).second);
    if ((entry.GeneralPurposeBitFlag & 1) != 0) {
      // Kept as found: with no password given it cannot read, and says why.
      try {
        salvage->ReadEntry(i);
        Check(false);
      } catch (const rtl::Exception& e) {
        Check(!e.Message().empty());
      }
      continue;
    }
    const std::string bytes = salvage->ReadEntry(i);  // raises: a recovered entry must read
    Check(bytes.size() == entry.UncompressedSize);
    Check(TOvraZipEntries::StringCrc32(bytes) == entry.Crc32);
  }
  for (const TSalvageLoss& loss : salvage->Lost()) Check(recovered.count(loss.Name) == 0);
  return 0;
}
