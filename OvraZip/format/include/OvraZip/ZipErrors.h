// The component's errors by kind, so that callers can tell them apart
// without reading their text. Every one is an EZipError, an rtl::Exception
// whose message is what the user sees: faults of the archive's bytes are
// EZipDamaged, what it cannot handle EZipUnsupported, and a caller's misuse
// EZipState or EZipArgument.
#pragma once

#include <string>

#include "rtl/Exceptions.h"

namespace ovrazip {

class EZipError : public rtl::Exception {
  using Exception::Exception;
};

// "Damaged data in file: NAME ": an entry's records or data are not what
// the directory says.
class EZipDamaged : public EZipError {
  using EZipError::EZipError;
};

// "Damaged data in file: NAME " too, for data whose CRC-32 is not the one
// the directory gives.
class EZipCrcMismatch : public EZipDamaged {
  using EZipDamaged::EZipDamaged;
};

// "Cannot process this file: NAME ": an entry the component cannot handle
// (method, encryption, size, a name that leaves the target folder).
class EZipUnsupported : public EZipError {
  using EZipError::EZipError;
};

// "Cannot process this file: NAME " too: an encrypted entry and no password
// to read it with.
class EZipPasswordRequired : public EZipUnsupported {
  using EZipUnsupported::EZipUnsupported;
};

// The same for an entry whose only check is its HMAC (WinZip AE-2, no
// CRC-32): without the password it can be neither read nor verified.
class EZipNotVerifiable : public EZipPasswordRequired {
  using EZipPasswordRequired::EZipPasswordRequired;
};

// "Wrong password for file: NAME ": the password fails the entry's check.
class EZipWrongPassword : public EZipError {
  using EZipError::EZipError;
};

// An operation the component's state does not allow: no archive open, or
// one whose directory was rebuilt by the walk over local headers.
class EZipState : public EZipError {
  using EZipError::EZipError;
};

// A value given by the caller that no archive can hold: an entry name or a
// comment longer than 65535 bytes.
class EZipArgument : public EZipError {
  using EZipError::EZipError;
};

// "File \"PATH\" not found!"
class EZipNotFound : public EZipError {
  using EZipError::EZipError;
};

// A zlib failure: the message stays "Error"; zlib's code and text are kept
// for logs and tests.
class EZlibError : public EZipError {
 public:
  explicit EZlibError(int code = 0, std::string text = std::string())
      : EZipError("Error"), FCode(code), FText(std::move(text)) {}
  int Code() const { return FCode; }
  const std::string& ZlibText() const { return FText; }

 private:
  int FCode;
  std::string FText;
};

}  // namespace ovrazip
