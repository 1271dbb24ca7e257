/*
 * Builds the message texts of the exceptions: fixed sentences for some I/O codes, and printf-style
 * formatting for the rest.
 */
#include "rtl/Exceptions.h"

#include <cstdarg>
#include <cstdio>
#include <vector>

namespace rtl {

EInOutError::EInOutError(int32_t code) : Exception(MessageFor(code)), FCode(code) {}

std::string EWriteError::MessageFor(const std::string& file, const std::string& reason) {
  return "Cannot write file \"" + file + "\". " + reason;
}

std::string EInOutError::MessageFor(int32_t code) {
  switch (code) {
    case 2:
      return "File not found";
    case 3:
      return "Invalid filename";
    case 4:
      return "Too many open files";
    case 5:
      return "File access denied";
    case 100:
      return "Read beyond end of file";
    case 101:
      return "Disk full";
    case 106:
      return "Invalid numeric input";
    default:
      return Format("I/O error %d", static_cast<int>(code));
  }
}

// Arguments follow the printf rules, so a std::string must be passed as c_str().
std::string Format(const char* fmt, ...) {
  va_list args;
  va_start(args, fmt);
  va_list again;
  // The measuring pass uses up args, so the writing pass needs its own copy.
  va_copy(again, args);
  int length = std::vsnprintf(nullptr, 0, fmt, args);
  va_end(args);
  std::string result;
  // A formatting error gives a negative length and ends as an empty string.
  if (length > 0) {
    // One more character for the terminating null that vsnprintf writes.
    std::vector<char> text(static_cast<size_t>(length) + 1);
    std::vsnprintf(text.data(), text.size(), fmt, again);
    result.assign(text.data(), static_cast<size_t>(length));
  }
  va_end(again);
  return result;
}

}  // namespace rtl
