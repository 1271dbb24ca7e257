// Helpers of the reading tests: archives opened from memory, scratch
// folders, whole files.
#pragma once

#include <memory>
#include <string>

#include "OvraZip/OvraZip.h"
#include "rtl/Os.h"
#include "rtl/Streams.h"
#include "tests/support/Component.h"
#include "tests/support/Scratch.h"

namespace readingtest {

using namespace ovrazip;

using testsupport::EntryData;
using testsupport::MemoryStreamOf;

inline void OpenBytes(TOvraZip& zip, const std::string& bytes) {
  zip.OpenArchiveStream(MemoryStreamOf(bytes));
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
