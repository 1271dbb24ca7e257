// Buffered file stream. One buffer serves either as read-ahead (clean) or as
// pending writes (dirty); the file's own position is never relied on: every
// transfer seeks first, so FPosition alone is what the caller sees.
#include <algorithm>
#include <climits>
#include <cstring>

#include "rtl/Exceptions.h"
#include "rtl/Streams.h"

namespace rtl {

namespace {

constexpr size_t kBufferSize = 64 * 1024;

// A mode with no sharing bits set falls to the default and opens the file exclusively.
os::Share ShareFor(uint32_t mode) {
  switch (mode & 0xF0) {
    case fmShareDenyWrite:
      return os::Share::DenyWrite;
    case fmShareDenyRead:
      return os::Share::DenyRead;
    case fmShareDenyNone:
      return os::Share::DenyNone;
    default:
      return os::Share::Exclusive;
  }
}

os::Access AccessFor(uint32_t mode) {
  switch (mode & 0x03) {
    case fmOpenWrite:
      return os::Access::Write;
    case fmOpenReadWrite:
      return os::Access::ReadWrite;
    default:
      return os::Access::Read;
  }
}

// Reads the system's last error, so it has to be called before another system call can replace it.
std::string SystemText() { return os::ErrorText(os::LastError()); }

// The system calls take a 32-bit count; without this limit a larger size could turn negative. The
// loops in ReadAt and WriteAt transfer the rest.
int32_t Chunk(size_t count) { return static_cast<int32_t>(std::min<size_t>(count, INT32_MAX)); }

// Reads up to count bytes at offset; fewer only at the end of the file.
// -1 when the system fails before anything was read.
int64_t ReadAt(os::FileHandle handle, int64_t offset, char* data, size_t count) {
  if (os::FileSeek(handle, offset, 0) != offset) return -1;
  size_t done = 0;
  while (done < count) {
    int32_t n = os::FileRead(handle, data + done, Chunk(count - done));
    // Bytes read before the failure are still handed back, so only a failure at the very start
    // shows as -1.
    if (n < 0) return done == 0 ? -1 : static_cast<int64_t>(done);
    if (n == 0) break;
    done += static_cast<size_t>(n);
  }
  return static_cast<int64_t>(done);
}

// Writes count bytes at offset; returns how many the system took (fewer when
// the disk is full or the system fails).
size_t WriteAt(os::FileHandle handle, int64_t offset, const char* data, size_t count) {
  if (os::FileSeek(handle, offset, 0) != offset) return 0;
  size_t done = 0;
  while (done < count) {
    int32_t n = os::FileWrite(handle, data + done, Chunk(count - done));
    if (n <= 0) break;
    done += static_cast<size_t>(n);
  }
  return done;
}

}  // namespace

TFileStream::TFileStream(const std::string& fileName, uint32_t mode)
    : FFileName(fileName), FHandle(os::InvalidHandle), FBuffer(new char[kBufferSize]) {
  // fmCreate doubles as the mask here, so the bits of fmCreateNew must lie within it for the two
  // to be told apart.
  const uint32_t creation = mode & fmCreate;
  if (creation == fmCreate || creation == fmCreateNew) {
    FHandle = creation == fmCreateNew ? os::FileCreateNew(fileName, ShareFor(mode))
                                      : os::FileCreate(fileName, ShareFor(mode));
    if (FHandle == os::InvalidHandle) {
      throw EFCreateError(
          Format("Cannot create file \"%s\". %s", fileName.c_str(), SystemText().c_str()));
    }
  } else {
    FHandle = os::FileOpen(fileName, AccessFor(mode), ShareFor(mode));
    if (FHandle == os::InvalidHandle) {
      throw EFOpenError(
          Format("Cannot open file \"%s\". %s", fileName.c_str(), SystemText().c_str()));
    }
  }
}

// Takes over a handle that is already open: the destructor closes it.
TFileStream::TFileStream(os::FileHandle handle, const std::string& fileName)
    : FFileName(fileName), FHandle(handle), FBuffer(new char[kBufferSize]) {}

TFileStream::~TFileStream() {
  // A destructor must not throw, so a failed last write goes unreported here; a caller that needs
  // to know has to flush before.
  FlushQuietly();
  os::FileClose(FHandle);
}

int32_t TFileStream::Read(void* buffer, int32_t count) {
  if (count <= 0) return 0;
  Flush();  // the flushed bytes stay in the buffer as read-ahead
  char* out = static_cast<char*>(buffer);
  size_t wanted = static_cast<size_t>(count);
  size_t done = 0;
  while (done < wanted) {
    int64_t bufferEnd = FBufferStart + static_cast<int64_t>(FBufferValid);
    // Whatever part of the request the buffer covers is served from memory, and the loop then
    // fetches the remainder.
    if (FPosition >= FBufferStart && FPosition < bufferEnd) {
      size_t n = std::min(static_cast<size_t>(bufferEnd - FPosition), wanted - done);
      std::memcpy(out + done, FBuffer.get() + (FPosition - FBufferStart), n);
      FPosition += static_cast<int64_t>(n);
      done += n;
      continue;
    }
    size_t left = wanted - done;
    if (left >= kBufferSize) {
      // Large reads go straight into the caller's memory.
      int64_t n = ReadAt(FHandle, FPosition, out + done, left);
      if (n < 0)
        throw EReadError(
            Format("Cannot read file \"%s\". %s", FFileName.c_str(), SystemText().c_str()));
      FPosition += n;
      done += static_cast<size_t>(n);
      break;
    }
    // Loads a whole buffer however little is wanted: a 10-byte read at 0 fetches up to 64 KiB, and
    // the reads that follow are served from memory. When enough arrived, the next turn of the loop
    // does the copying.
    int64_t n = ReadAt(FHandle, FPosition, FBuffer.get(), kBufferSize);
    if (n < 0) {
      // After a failed load the buffer no longer surely matches its old range, so it is emptied
      // before the error is raised.
      DropReadBuffer();
      throw EReadError(
          Format("Cannot read file \"%s\". %s", FFileName.c_str(), SystemText().c_str()));
    }
    FBufferStart = FPosition;
    FBufferValid = static_cast<size_t>(n);
    if (FBufferValid < left) {
      // The end of the file: hand out what there is.
      std::memcpy(out + done, FBuffer.get(), FBufferValid);
      FPosition += n;
      done += FBufferValid;
      break;
    }
  }
  return static_cast<int32_t>(done);
}

int32_t TFileStream::Write(const void* buffer, int32_t count) {
  if (count <= 0) return 0;
  // Read-ahead would go stale once the file changes beneath it, so it is dropped before the first
  // write.
  if (!FDirty) DropReadBuffer();
  const char* in = static_cast<const char*>(buffer);
  size_t wanted = static_cast<size_t>(count);
  size_t done = 0;
  while (done < wanted) {
    size_t left = wanted - done;
    if (FDirty) {
      int64_t offset = FPosition - FBufferStart;
      // Pending bytes are one unbroken range, so a write must start inside it or right at its end.
      // With 50 bytes pending from 1000, a write at 1020 or 1050 joins them, but one at 1051 would
      // leave a gap and flushes first.
      if (offset < 0 || offset > static_cast<int64_t>(FBufferValid) ||
          offset >= static_cast<int64_t>(kBufferSize)) {
        // Flush clears FDirty, so the next turn takes the path for a clean buffer at the new
        // position.
        Flush();
        DropReadBuffer();
        continue;
      }
      size_t at = static_cast<size_t>(offset);
      size_t n = std::min(left, kBufferSize - at);
      std::memcpy(FBuffer.get() + at, in + done, n);
      // Overwriting bytes in the middle must not shorten the pending range, hence the larger of
      // the two ends.
      FBufferValid = std::max(FBufferValid, at + n);
      FPosition += static_cast<int64_t>(n);
      done += n;
      continue;
    }
    if (left >= kBufferSize) {
      // Large writes go straight to the file; a short one is reported as such.
      size_t n = WriteAt(FHandle, FPosition, in + done, left);
      FPosition += static_cast<int64_t>(n);
      done += n;
      if (n < left) break;
      continue;
    }
    // Starts an empty pending range at the current position; the next turn of the loop copies the
    // data into it at offset 0.
    FBufferStart = FPosition;
    FBufferValid = 0;
    FDirty = true;
  }
  return static_cast<int32_t>(done);
}

int64_t TFileStream::Seek(int64_t offset, TSeekOrigin origin) {
  int64_t target = offset;
  if (origin == TSeekOrigin::soCurrent) target += FPosition;
  if (origin == TSeekOrigin::soEnd) target += Size();
  if (target < 0) {
    throw EStreamError(Format("Invalid position %lld in file \"%s\"",
                              static_cast<long long>(target), FFileName.c_str()));
  }
  // The end of the buffer still counts as inside, so appending goes on without a flush. Seeking
  // back within pending bytes lets a caller patch them in memory.
  bool leavesBuffer =
      target < FBufferStart || target > FBufferStart + static_cast<int64_t>(FBufferValid);
  // Flushing comes before the position changes, so when it raises, the stream stays where it was.
  // A clean buffer is kept, because Read checks its range anyway.
  if (FDirty && leavesBuffer) Flush();
  FPosition = target;
  return FPosition;
}

void TFileStream::SetSize(int64_t newSize) {
  if (newSize < 0) {
    throw EStreamError(Format("Invalid size %lld for file \"%s\"", static_cast<long long>(newSize),
                              FFileName.c_str()));
  }
  // Pending bytes must reach the file before it is cut, or a later flush could make it grow again.
  // The buffer is then dropped, as it may hold bytes beyond the new end.
  Flush();
  DropReadBuffer();
  if (!os::FileTruncate(FHandle, newSize)) {
    throw EStreamError(Format("Cannot set the size of file \"%s\" to %lld bytes. %s",
                              FFileName.c_str(), static_cast<long long>(newSize),
                              SystemText().c_str()));
  }
  // Shrinking pulls the position back to the new end; growing leaves it alone.
  FPosition = std::min(FPosition, newSize);
  FBufferStart = FPosition;
}

int64_t TFileStream::Size() {
  int64_t size = os::FileSize(FHandle);
  if (size < 0) {
    throw EStreamError(
        Format("Cannot get the size of file \"%s\". %s", FFileName.c_str(), SystemText().c_str()));
  }
  // Pending bytes may reach past what the system knows: a file of 100 bytes with 50 pending from
  // 80 has the size 130.
  if (FDirty) size = std::max(size, FBufferStart + static_cast<int64_t>(FBufferValid));
  return size;
}

void TFileStream::Flush() {
  if (!FlushQuietly()) throw EWriteError(WriteErrorText());
}

std::string TFileStream::WriteErrorText() {
  return EWriteError::MessageFor(FFileName, SystemText());
}

bool TFileStream::FlushQuietly() {
  if (!FDirty) return true;
  // Cleared before the write, so that a failed flush is not tried again by the next call or the
  // destructor.
  FDirty = false;
  if (WriteAt(FHandle, FBufferStart, FBuffer.get(), FBufferValid) == FBufferValid) return true;
  // What the system did not take is lost; the error is reported once.
  FBufferValid = 0;
  return false;
}

// Forgets the buffer without writing it, so callers must have flushed any pending bytes first.
void TFileStream::DropReadBuffer() {
  FBufferStart = FPosition;
  FBufferValid = 0;
}

}  // namespace rtl
