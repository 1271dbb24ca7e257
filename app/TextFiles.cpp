/*
 * Moves whole files between disk and a string: the byte functions loop over chunks of at most 64
 * KB, and the text functions are thin layers on them. Reading text drops the line breaks and
 * writing it adds one at the end, so text read and written back becomes a single line. When a read
 * or write fails, the handle is closed before the exception leaves.
 */
#include "app/TextFiles.h"

#include <algorithm>

#include "rtl/Exceptions.h"
#include "rtl/Os.h"

namespace tessaly {

namespace os = rtl::os;

namespace {

constexpr int32_t kChunk = 64 * 1024;

[[noreturn]] void RaiseLastError() { throw rtl::EInOutError(os::LastError()); }

// Closes h after a successful read or write; a failed close is an error too.
void CloseOrRaise(os::FileHandle h) {
  if (!os::FileClose(h)) RaiseLastError();
}

}  // namespace

std::string ReadFileBytes(const std::string& FileName) {
  os::FileHandle h = os::FileOpen(FileName, os::Access::Read, os::Share::DenyWrite);
  if (h == os::InvalidHandle) RaiseLastError();
  std::string bytes;
  char buffer[kChunk];
  for (;;) {
    int32_t n = os::FileRead(h, buffer, kChunk);
    if (n < 0) {
      // Taken before FileClose, which may set a last error of its own.
      int32_t code = os::LastError();
      os::FileClose(h);
      throw rtl::EInOutError(code);
    }
    if (n == 0) break;
    bytes.append(buffer, static_cast<size_t>(n));
  }
  CloseOrRaise(h);
  return bytes;
}

void WriteFileBytes(const std::string& Bytes, const std::string& FileName) {
  os::FileHandle h = os::FileCreate(FileName, os::Share::DenyWrite);
  if (h == os::InvalidHandle) RaiseLastError();
  // 150000 bytes go out as 65536, 65536 and 18928; empty Bytes skip the loop and leave an empty
  // file.
  for (size_t done = 0; done < Bytes.size();) {
    int32_t count = static_cast<int32_t>(std::min<size_t>(Bytes.size() - done, kChunk));
    if (os::FileWrite(h, Bytes.data() + done, count) != count) {
      int32_t code = os::LastError();
      os::FileClose(h);
      throw rtl::EInOutError(code);
    }
    done += static_cast<size_t>(count);
  }
  CloseOrRaise(h);
}

std::string ReadTextFile(const std::string& FileName) {
  std::string text = ReadFileBytes(FileName);
  text.erase(
      std::remove_if(text.begin(), text.end(), [](char c) { return c == '\r' || c == '\n'; }),
      text.end());
  return text;
}

void WriteTextFile(const std::string& Text, const std::string& FileName) {
  WriteFileBytes(Text + "\r\n", FileName);
}

}  // namespace tessaly
