// Exceptions of the run-time layer. Every failure is an exception carrying
// the message the user eventually sees.
#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>

namespace rtl {

class Exception : public std::exception {
 public:
  explicit Exception(std::string message) : FMessage(std::move(message)) {}
  const std::string& Message() const { return FMessage; }
  const char* what() const noexcept override { return FMessage.c_str(); }

 private:
  std::string FMessage;
};

// Input/output error of the text-file routines; Code is a Windows-style code
// (2 file not found, 3 invalid filename, 4 too many open files, 5 access
// denied, 100 read beyond end of file, 101 disk full, ...).
class EInOutError : public Exception {
 public:
  explicit EInOutError(int32_t code);
  int32_t Code() const { return FCode; }
  static std::string MessageFor(int32_t code);

 private:
  int32_t FCode;
};

class EStreamError : public Exception {
  using Exception::Exception;
};
class EFCreateError : public EStreamError {
  using EStreamError::EStreamError;
};
class EFOpenError : public EStreamError {
  using EStreamError::EStreamError;
};
class EReadError : public EStreamError {
  using EStreamError::EStreamError;
};
class EWriteError : public EStreamError {
 public:
  using EStreamError::EStreamError;
  // A failed write in words that name the file and the system's reason.
  static std::string MessageFor(const std::string& file, const std::string& reason);
};
class EOutOfMemory : public Exception {
  using Exception::Exception;
};
class EListError : public Exception {
  using Exception::Exception;
};
// Invalid date or time given to an encoder.
class EConvertError : public Exception {
  using Exception::Exception;
};
// "'%s' is an invalid mask at (%d)"
class EMaskException : public Exception {
  using Exception::Exception;
};

// printf-style formatting into a std::string.
std::string Format(const char* fmt, ...)
#if defined(__GNUC__)
    __attribute__((format(printf, 1, 2)))
#endif
    ;

}  // namespace rtl
