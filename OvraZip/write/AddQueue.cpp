// Reading and packing the files of a window of queued adds on the threads.
#include "write/AddQueue.h"

#include "OvraZip/ZipComponent.h"
#include "archive/FileMetadata.h"
#include "codec/ZlibStreams.h"
#include "rtl/Exceptions.h"

namespace ovrazip {

uint16_t FoundAttributes(const rtl::os::TSearchRec& item) {
  return static_cast<uint16_t>(item.Attr);  // the low 16 bits
}

rtl::TDateTime FoundDate(const rtl::os::TSearchRec& item) {
  try {
    return DosDateTimeToDateTime(item.Time);
  } catch (const rtl::EConvertError&) {
    return 0;  // the add then stores time and date 0
  }
}

struct TAddQueue::TLentDeflater {
  TLentDeflater(TAddQueue& queue, int level) : Queue(queue), Deflater(*queue.TakeDeflater(level)) {}
  ~TLentDeflater() { Queue.GiveBack(&Deflater); }
  TLentDeflater(const TLentDeflater&) = delete;
  TLentDeflater& operator=(const TLentDeflater&) = delete;

  TAddQueue& Queue;
  TCompressionStream& Deflater;
};

TAddQueue::TAddQueue(const TOvraZip& zip) : FZip(zip) {}

// Only a failure leaves the threads at work here; they must be done before
// the window goes.
TAddQueue::~TAddQueue() { Drop(); }

std::vector<TQueuedAdd> TAddQueue::Rotate(rtl::TThreadPool& pool, int level) {
  Settle();
  std::vector<TQueuedAdd> packed = std::move(FInFlight);
  FInFlight = std::move(FWindow);
  FWindow.clear();
  AllotWhole(FInFlight.begin(), FInFlight.end());
  pool.Start(static_cast<int>(FInFlight.size()),
             [this, level](int i) { Prepare(FInFlight[static_cast<size_t>(i)], level); });
  FPacking = &pool;
  return packed;
}

std::vector<TQueuedAdd> TAddQueue::Finish(rtl::TThreadPool& pool, int level) {
  Settle();
  std::vector<TQueuedAdd> all = std::move(FInFlight);
  FInFlight.clear();
  const size_t from = all.size();
  for (TQueuedAdd& add : FWindow) all.push_back(std::move(add));
  FWindow.clear();
  AllotWhole(all.begin() + static_cast<std::ptrdiff_t>(from), all.end());
  pool.RunAll(static_cast<int>(all.size() - from),
              [&](int i) { Prepare(all[from + static_cast<size_t>(i)], level); });
  return all;
}

void TAddQueue::Settle() {
  if (FPacking == nullptr) return;
  rtl::TThreadPool& pool = *FPacking;
  FPacking = nullptr;
  pool.Wait();
}

void TAddQueue::Drop() {
  try {
    Settle();
  } catch (...) {
  }
  FInFlight.clear();
  FWindow.clear();
}

void TAddQueue::AllotWhole(std::vector<TQueuedAdd>::iterator begin,
                           std::vector<TQueuedAdd>::iterator end) {
  int64_t left = kWholeBudget;
  for (auto add = begin; add != end; ++add) {
    if (add->Folder || !add->Found || !CutIntoBlocks(static_cast<uint64_t>(add->FoundSize)) ||
        add->FoundSize > left)
      continue;
    add->Whole = true;
    left -= add->FoundSize;
  }
}

void TAddQueue::Prepare(TQueuedAdd& add, int level) {
  if (add.Folder) return;
  try {
    PrepareFile(add, level);
  } catch (...) {
    add.OpenError = std::current_exception();
  }
}

namespace {

bool StillThere(const std::string& path) {
  rtl::os::TFileSearch search(path, rtl::os::faAnyFile);
  rtl::os::TSearchRec item;
  return search.Next(item);
}

}  // namespace

// As AddFileEntry takes a file: found (else skipped), opened (else the
// error), its data read and packed; a read or deflate error is raised where
// the add would meet it.
void TAddQueue::PrepareFile(TQueuedAdd& add, int level) {
  if (!add.Found) {
    rtl::os::TFileSearch search(add.Path, rtl::os::faAnyFile);
    rtl::os::TSearchRec item;
    if (!search.Next(item)) {
      add.Missing = true;
      return;
    }
    add.Attributes = FoundAttributes(item);
    add.Date = FoundDate(item);
  }
  std::unique_ptr<rtl::TFileStream> file;
  try {
    file = std::make_unique<rtl::TFileStream>(add.Path, rtl::fmOpenRead | rtl::fmShareDenyNone);
  } catch (...) {
    // Gone since the caller's search: skipped, as a search now would.
    if (add.Found && !StillThere(add.Path)) {
      add.Missing = true;
      return;
    }
    throw;
  }
  // One status call gives the size and what UnixModes stores.
  rtl::os::TFileStatus status;
  const bool known = rtl::os::GetOpenFileStatus(file->Handle(), status);
  add.Origin = known ? FileOriginOf(FZip, status) : FileOriginFor(FZip, add.Path);
  TPacked packed;
  std::exception_ptr error;
  try {
    const int64_t size = known ? status.Size : file->Size();
    if (CutIntoBlocks(static_cast<uint64_t>(size))) {
      // A file grown since the search may not fit the budget.
      if (add.Whole && FZip.PackMethod() == kMethodDeflated && size <= add.FoundSize &&
          PackStoredHere(add, *file, size, level))
        return;
      file->SetPosition(0);
      add.Large = std::move(file);
      return;
    }
    std::string data(static_cast<size_t>(size), '\0');
    if (size > 0) file->ReadBuffer(data.data(), static_cast<int32_t>(size));
    const TLentDeflater lent(*this, level);
    packed = PackData(std::move(data), FZip.PackMethod(), level, lent.Deflater, nullptr);
  } catch (...) {
    error = std::current_exception();
  }
  add.Packed = std::make_unique<TPackedData>(std::move(packed), error);
}

bool TAddQueue::PackStoredHere(TQueuedAdd& add, rtl::TStream& file, int64_t size, int level) {
  std::string data(static_cast<size_t>(size), '\0');
  file.ReadBuffer(data.data(), static_cast<int32_t>(size));
  if (!StoredInBlocks(data, level)) return false;
  rtl::TThreadPool here(1);
  const TLentDeflater lent(*this, level);
  // At level the blocks would be stored after the trial just made: the same
  // bytes, without the trial again.
  add.Packed = std::make_unique<TPackedData>(
      PackData(std::move(data), kMethodDeflated, Z_NO_COMPRESSION, lent.Deflater, &here), nullptr);
  return true;
}

TCompressionStream* TAddQueue::TakeDeflater(int level) {
  std::lock_guard<std::mutex> lock(FMutex);
  if (!FIdle.empty()) {
    TCompressionStream* deflater = FIdle.back();
    FIdle.pop_back();
    return deflater;
  }
  FDeflaters.push_back(std::make_unique<TCompressionStream>(level));
  return FDeflaters.back().get();
}

void TAddQueue::GiveBack(TCompressionStream* deflater) {
  std::lock_guard<std::mutex> lock(FMutex);
  FIdle.push_back(deflater);
}

}  // namespace ovrazip
