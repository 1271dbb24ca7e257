// Helpers of the reading tests: archives opened from memory, scratch
// folders, whole files.
#pragma once

#include <memory>
#include <string>

#include "OvraZip/OvraZip.h"
#include "rtl/Os.h"
#include "rtl/Streams.h"
#include "tests/support/Scratch.h"

namespace readingtest {

inline std::unique_ptr<rtl::TMemoryStream> MemoryStreamOf(const std::string& bytes) {
  auto stream = std::make_unique<rtl::TMemoryStream>();
  stream->WriteString(bytes);
  stream->SetPosition(0);
  return stream;
}

inline void OpenBytes(TOvraZip& zip, const std::string& bytes) {
  zip.OpenArchiveStream(MemoryStreamOf(bytes));
}

// The bytes ExtractToStream gives for entry index.
inline std::string Unpack(TOvraZip& zip, int index) {
  rtl::TMemoryStream out;
  zip.EntryList->ExtractToStream(*zip.EntryList->GetEntry(index), out);
  return out.Bytes();
}

inline std::string Join(const std::string& folder, const std::string& name) {
  return folder + rtl::os::PathDelim + name;
}

using testsupport::ReadBytes;
using testsupport::WriteBytes;

// A fresh folder in the temporary folder, removed with everything in it.
class TScratchFolder : public testsupport::TScratchFolder {
 public:
  TScratchFolder() : testsupport::TScratchFolder("zipread-") {}
};

}  // namespace readingtest
