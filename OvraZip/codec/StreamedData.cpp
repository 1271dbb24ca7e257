// Packing data too large to hold at once: read from its stream a block at a
// time, deflated on the threads and written out in order as it goes. Every
// thread takes whichever job is free (write the next block, read one more,
// deflate one), so that no thread waits while another reads or writes.
// Stored data and the library methods go a piece at a time on the calling
// thread.
#include <algorithm>
#include <condition_variable>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "codec/MethodCodecs.h"
#include "codec/ZlibStreams.h"
#include "format/ZipFormat.h"

namespace ovrazip {

namespace {

constexpr size_t kDictionary = 32 * 1024;
// The blocks read ahead of the next one written: the 16 MiB a piece held
// when the blocks went a piece at a time.
constexpr uint64_t kWindow = 64;
// Progress is reported once per this many bytes written.
constexpr uint64_t kReportEvery = kWindow * kDeflateBlock;

struct TSlot {
  std::string Input;  // the 32 KiB before the block, then the block
  size_t Primed = 0;
  std::string Output;
  uint32_t Crc32 = 0;
  bool Deflated = false;
};

class TStreamedPipeline {
 public:
  TStreamedPipeline(rtl::TStream& source, uint64_t size, int level, rtl::TStream& target,
                    const std::function<void(int64_t Consumed)>& progress)
      : FSource(source),
        FTarget(target),
        FProgress(progress),
        FSize(size),
        FBlocks((size + kDeflateBlock - 1) / kDeflateBlock),
        FLevel(level),
        FSlots(kWindow) {}

  TStreamedPacking Run(rtl::TThreadPool& pool) {
    pool.RunBeside([this] { Work(true); }, pool.Threads() - 1, [this](int) { Work(false); });
    return FPacking;
  }

 private:
  using TLock = std::unique_lock<std::mutex>;

  // Runs jobs until every block is written or a job failed; the calling
  // thread also reports the progress.
  void Work(bool caller) {
    TLock lock(FMutex);
    try {
      while (!FFailed && FWritten < FBlocks) {
        if (caller && ReportDue())
          Report(lock);
        else if (!Step(lock))
          FChanged.wait(lock);
      }
      while (caller && !FFailed && ReportDue()) Report(lock);
    } catch (...) {
      FFailed = true;
      FChanged.notify_all();
      throw;
    }
  }

  // Does one free job; false if none is.
  bool Step(TLock& lock) {
    if (!FWriting && FWritten < FRead && Slot(FWritten).Deflated) {
      FWriting = true;
      Unlocked(lock, [this, index = FWritten] { WriteBlock(index); });
      FWriting = false;
      Slot(FWritten++).Deflated = false;
    } else if (!FReading && FRead < FBlocks && FRead < FWritten + kWindow) {
      FReading = true;
      Unlocked(lock, [this, index = FRead] { ReadBlock(index); });
      FReading = false;
      ++FRead;
    } else if (FTaken < FRead) {
      const uint64_t index = FTaken++;
      Unlocked(lock, [this, index] { DeflateBlock(index); });
      Slot(index).Deflated = true;
    } else {
      return false;
    }
    FChanged.notify_all();
    return true;
  }

  template <typename TJob>
  static void Unlocked(TLock& lock, const TJob& job) {
    lock.unlock();
    struct TRelock {
      TLock& Lock;
      ~TRelock() { Lock.lock(); }
    } relock{lock};
    job();
  }

  TSlot& Slot(uint64_t index) { return FSlots[index % kWindow]; }

  void ReadBlock(uint64_t index) {
    TSlot& slot = Slot(index);
    const auto length =
        static_cast<size_t>(std::min<uint64_t>(kDeflateBlock, FSize - index * kDeflateBlock));
    slot.Primed = FPrimer.size();
    slot.Input.resize(slot.Primed + length);
    std::memcpy(slot.Input.data(), FPrimer.data(), slot.Primed);
    FSource.ReadBuffer(slot.Input.data() + slot.Primed, static_cast<int32_t>(length));
    if (index == 0) FBlockLevel = BlockLevel(slot.Input.data(), length, FLevel);
    FPrimer.assign(slot.Input, slot.Input.size() - std::min(kDictionary, slot.Input.size()));
  }

  void DeflateBlock(uint64_t index) {
    TSlot& slot = Slot(index);
    const char* block = slot.Input.data() + slot.Primed;
    const size_t length = slot.Input.size() - slot.Primed;
    slot.Crc32 = Crc32(block, length);
    slot.Output = ovrazip::DeflateBlock(block, length, slot.Input.data(), slot.Primed,
                                        index + 1 == FBlocks, FBlockLevel);
  }

  void WriteBlock(uint64_t index) {
    const TSlot& slot = Slot(index);
    FTarget.WriteBuffer(slot.Output.data(), static_cast<int32_t>(slot.Output.size()));
    const auto length = static_cast<z_off_t>(slot.Input.size() - slot.Primed);
    FPacking.Crc32 = static_cast<uint32_t>(crc32_combine(FPacking.Crc32, slot.Crc32, length));
    FPacking.Length += slot.Output.size();
  }

  // A report is due for every kReportEvery bytes written short of the end.
  bool ReportDue() const {
    const uint64_t next = FReported + kReportEvery;
    return FProgress && next < FSize && next <= FWritten * kDeflateBlock;
  }

  void Report(TLock& lock) {
    FReported += kReportEvery;
    Unlocked(lock, [this, consumed = FReported] { FProgress(static_cast<int64_t>(consumed)); });
  }

  rtl::TStream& FSource;
  rtl::TStream& FTarget;
  const std::function<void(int64_t Consumed)>& FProgress;
  const uint64_t FSize, FBlocks;
  const int FLevel;
  int FBlockLevel = 0;  // chosen by the first block
  std::string FPrimer;  // the reader's: the 32 KiB before the next block
  std::vector<TSlot> FSlots;
  TStreamedPacking FPacking;
  std::mutex FMutex;
  std::condition_variable FChanged;
  // Blocks read, taken to deflate, written; bytes reported.
  uint64_t FRead = 0, FTaken = 0, FWritten = 0, FReported = 0;
  bool FReading = false, FWriting = false, FFailed = false;
};

// Stored data, or data a library method packs: a piece at a time.
TStreamedPacking WritePieceByPiece(rtl::TStream& source, uint64_t size, uint16_t method, int level,
                                   rtl::TStream& target,
                                   const std::function<void(int64_t Consumed)>& progress) {
  constexpr uint64_t kPiece = 64 * kDeflateBlock;
  std::unique_ptr<TLibraryEncoder> encoder;
  if (method != kMethodStored) encoder = MakeEncoder(method, level, size);
  TStreamedPacking packing;
  std::string piece;
  for (uint64_t done = 0; done < size;) {
    const uint64_t n = std::min(kPiece, size - done);
    piece.resize(static_cast<size_t>(n));
    source.ReadBuffer(piece.data(), static_cast<int32_t>(n));
    packing.Crc32 = Crc32(piece.data(), piece.size(), packing.Crc32);
    done += n;
    const std::string out =
        encoder ? encoder->Encode(piece.data(), piece.size(), done == size) : piece;
    target.WriteBuffer(out.data(), static_cast<int32_t>(out.size()));
    packing.Length += out.size();
    if (progress && done < size) progress(static_cast<int64_t>(done));
  }
  return packing;
}

}  // namespace

TStreamedPacking WriteStreamedData(rtl::TStream& source, uint64_t size, uint16_t method, int level,
                                   rtl::TThreadPool& pool, rtl::TStream& target,
                                   const std::function<void(int64_t Consumed)>& progress) {
  if (method == kMethodDeflated)
    return TStreamedPipeline(source, size, level, target, progress).Run(pool);
  return WritePieceByPiece(source, size, method, level, target, progress);
}

}  // namespace ovrazip
