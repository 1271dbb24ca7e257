// Streams: the abstract stream, buffered file stream and memory stream.
// Positions and sizes are 64-bit here; the archive component keeps its own
// 32-bit view of them. A stream is used by one thread at a time: it takes
// no locks, and its position is shared by every caller.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "rtl/Os.h"

namespace rtl {

enum class TSeekOrigin { soBeginning, soCurrent, soEnd };

// The Seek of a stream read or written only in order: it answers where the
// stream is (at) and raises EStreamError with refusal for any move.
int64_t SeekInOrder(int64_t offset, TSeekOrigin origin, int64_t at, const char* refusal);

class TStream {
 public:
  virtual ~TStream() = default;

  // Reads up to count bytes; returns how many were available (short at the end).
  virtual int32_t Read(void* buffer, int32_t count) = 0;
  // Writes count bytes; returns how many were written.
  virtual int32_t Write(const void* buffer, int32_t count) = 0;
  virtual int64_t Seek(int64_t offset, TSeekOrigin origin) = 0;
  // Grows or shrinks the stream; raises EStreamError (or a subclass) on failure.
  virtual void SetSize(int64_t newSize) = 0;
  // Writes out anything held back; raises EWriteError when the system
  // refuses it. Writers call it at the end so a failure is not lost in a
  // destructor.
  virtual void Flush() {}

  int64_t Position() { return Seek(0, TSeekOrigin::soCurrent); }
  void SetPosition(int64_t pos) { Seek(pos, TSeekOrigin::soBeginning); }
  virtual int64_t Size();

  // Like Read/Write, but anything short raises EReadError / EWriteError.
  void ReadBuffer(void* buffer, int32_t count);
  void WriteBuffer(const void* buffer, int32_t count);
  void WriteString(const std::string& bytes) {
    WriteBuffer(bytes.data(), static_cast<int32_t>(bytes.size()));
  }

  // Copies count bytes from source's current position; count 0 copies the
  // whole of source from its start. Returns the number copied. A source that
  // runs out first raises EReadError.
  int64_t CopyFrom(TStream& source, int64_t count);

 protected:
  // What WriteBuffer raises for a short write; a file names itself and the
  // system's reason.
  virtual std::string WriteErrorText() { return "Stream write error"; }
};

// File open modes (combine one access mode with one share mode).
constexpr uint32_t fmCreate = 0xFF00;     // create anew (replacing), read and write
constexpr uint32_t fmCreateNew = 0xFE00;  // create a file that must not exist, read and write
constexpr uint32_t fmOpenRead = 0x0000;
constexpr uint32_t fmOpenWrite = 0x0001;
constexpr uint32_t fmOpenReadWrite = 0x0002;
constexpr uint32_t fmShareExclusive = 0x0010;
constexpr uint32_t fmShareDenyWrite = 0x0020;
constexpr uint32_t fmShareDenyRead = 0x0030;
constexpr uint32_t fmShareDenyNone = 0x0040;

// A file stream with an internal buffer: reads and writes go through it and it
// is flushed before any seek that leaves it, any size change and on close, so
// callers see exactly what an unbuffered stream would show them.
// Raises EFCreateError / EFOpenError when the file cannot be created/opened.
// Flush raises a failed write; the destructor only tries, so a writer that
// must know calls Flush first.
class TFileStream : public TStream {
 public:
  TFileStream(const std::string& fileName, uint32_t mode);
  // Takes over a handle already open on fileName.
  TFileStream(os::FileHandle handle, const std::string& fileName);
  ~TFileStream() override;
  TFileStream(const TFileStream&) = delete;
  TFileStream& operator=(const TFileStream&) = delete;

  int32_t Read(void* buffer, int32_t count) override;
  int32_t Write(const void* buffer, int32_t count) override;
  int64_t Seek(int64_t offset, TSeekOrigin origin) override;
  void SetSize(int64_t newSize) override;
  int64_t Size() override;

  void Flush() override;
  const std::string& FileName() const { return FFileName; }
  os::FileHandle Handle() const { return FHandle; }

 protected:
  std::string WriteErrorText() override;

 private:
  bool FlushQuietly();
  void DropReadBuffer();

  std::string FFileName;
  os::FileHandle FHandle;
  int64_t FPosition = 0;     // logical position seen by the caller
  int64_t FBufferStart = 0;  // file offset of FBuffer[0]
  size_t FBufferValid = 0;   // bytes of FBuffer holding file data
  bool FDirty = false;       // FBuffer holds unwritten bytes
  // Read-ahead or pending write bytes; not zeroed, as a file opened to read
  // a few bytes should not pay for clearing the whole buffer.
  std::unique_ptr<char[]> FBuffer;
};

class TMemoryStream : public TStream {
 public:
  int32_t Read(void* buffer, int32_t count) override;
  int32_t Write(const void* buffer, int32_t count) override;
  int64_t Seek(int64_t offset, TSeekOrigin origin) override;
  void SetSize(int64_t newSize) override;
  int64_t Size() override { return FSize; }

  // Room reserved apart from the size; raises EOutOfMemory when it cannot be had.
  int64_t Capacity() const { return static_cast<int64_t>(FData.size()); }
  void SetCapacity(int64_t newCapacity);
  void Clear();
  char* Memory() { return FData.data(); }
  const char* Memory() const { return FData.data(); }
  std::string Bytes() const { return std::string(FData.data(), static_cast<size_t>(FSize)); }

 private:
  std::vector<char> FData;  // capacity
  int64_t FSize = 0;
  int64_t FPosition = 0;
};

}  // namespace rtl
