// The component's errors by kind, so that callers can tell them apart
// without reading their text. Every one is an rtl::Exception whose message
// is what the user sees.
#pragma once

#include <string>

#include "rtl/Exceptions.h"

namespace ovrazip {

// "Damaged data in file: NAME ": an entry's records or data are not what
// the directory says.
class EZipDamaged : public rtl::Exception {
  using Exception::Exception;
};

// "Damaged data in file: NAME " too, for data whose CRC-32 is not the one
// the directory gives.
class EZipCrcMismatch : public EZipDamaged {
  using EZipDamaged::EZipDamaged;
};

// "Cannot process this file: NAME ": an entry the component cannot handle
// (method, encryption, size, a name that leaves the target folder).
class EZipUnsupported : public rtl::Exception {
  using Exception::Exception;
};

// "File \"PATH\" not found!"
class EZipNotFound : public rtl::Exception {
  using Exception::Exception;
};

// A zlib failure: the message stays "Error"; zlib's code and text are kept
// for logs and tests.
class EZlibError : public rtl::Exception {
 public:
  explicit EZlibError(int code = 0, std::string text = std::string())
      : rtl::Exception("Error"), FCode(code), FText(std::move(text)) {}
  int Code() const { return FCode; }
  const std::string& ZlibText() const { return FText; }

 private:
  int FCode;
  std::string FText;
};

}  // namespace ovrazip
