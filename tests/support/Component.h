// An archive component fed from memory, and an entry's bytes read back
// through it.
#pragma once

#include <memory>
#include <string>

#include "OvraZip/OvraZip.h"
#include "rtl/Streams.h"

namespace testsupport {

using namespace ovrazip;

// A memory stream holding bytes, positioned at the start.
inline std::unique_ptr<rtl::TMemoryStream> MemoryStreamOf(const std::string& bytes) {
  auto stream = std::make_unique<rtl::TMemoryStream>();
  stream->WriteString(bytes);
  stream->SetPosition(0);
  return stream;
}

// The bytes ExtractToStream gives for entry index.
inline std::string EntryData(TOvraZip& zip, int index) {
  rtl::TMemoryStream out;
  zip.EntryList().ExtractToStream(*zip.EntryList().GetEntry(index), out);
  return out.Bytes();
}

}  // namespace testsupport
