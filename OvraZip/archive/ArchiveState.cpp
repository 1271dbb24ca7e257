// TArchiveState: the open archive's stream and its staged change, the codec
// states, the threads and the flags of a change, as the layers see them.
#include "archive/ArchiveState.h"

#include "OvraZip/ZipComponent.h"
#include "codec/ZlibStreams.h"
#include "format/Errors.h"
#include "read/Extraction.h"
#include "rtl/Exceptions.h"
#include "rtl/Os.h"
#include "write/ArchiveLayout.h"
#include "write/StagedArchive.h"

namespace ovrazip {

TArchiveState::TArchiveState(TOvraZip& owner)
    : FOwner(owner),
      FLayout(std::make_unique<TArchiveLayout>()),
      FStage(std::make_unique<TStagedArchive>()) {}

TArchiveState::~TArchiveState() = default;

TOvraZipEntries& TArchiveState::Entries() const { return FOwner.EntryList(); }

void TArchiveState::SetArchive(std::unique_ptr<rtl::TStream> stream) {
  FArchiveStream = std::move(stream);
  FOpenedByName = false;
  FPasswordAsked = false;
}

void TArchiveState::DropArchive() {
  FArchiveStream.reset();
  FOpenedByName = false;
  FPasswordAsked = false;
}

void TArchiveState::EntriesChanged(int32_t changeType) {
  FNamesStale = true;
  if (!FInBatch) FOwner.NotifyChange(&FOwner, changeType);
}

void TArchiveState::BeginChange() {
  if (FOwner.ReadOnly()) throw rtl::EWriteError("The archive is read-only: " + FOwner.FileName());
  // Once a change is under way the facts describe it, not the read.
  if (!FStage->Changing() && !Layout().TailPending()) {
    const TOvraZip::TDirectoryFacts facts = FOwner.DirectoryFacts();
    if (facts.FromEndRecord && !facts.DirectoryReadWhole)
      throw ReadInPartRefused(FOwner.FileName(), Entries().Count());
  }
  // Through a link the file it names changes, and the link stays.
  const bool named = FOpenedByName && !FStage->Changing();
  FStage->Begin(named ? rtl::os::ResolvedPath(FOwner.FileName()) : std::string(),
                FArchiveStream.get());
}

rtl::TStream& TArchiveState::WritableArchive() { return FStage->Writable(FArchiveStream); }

bool TArchiveState::WritableArchiveWithout(int64_t cutAt, int64_t cutLength) {
  return FStage->WritableWithout(FArchiveStream, cutAt, cutLength);
}

void TArchiveState::ReplaceArchive(rtl::TStream& image, int64_t size) {
  FStage->Replace(FArchiveStream, image, size);
}

rtl::TStream* TArchiveState::FreshArchive() { return FStage->Fresh(FArchiveStream); }

void TArchiveState::CommitChange() {
  try {
    FStage->Commit(FArchiveStream);
  } catch (...) {
    Entries().LoadDirectory(*FArchiveStream);  // the list says what the archive holds
    FNamesStale = true;
    throw;
  }
}

void TArchiveState::AbandonChange() {
  if (!FStage->Abandon(FArchiveStream)) return;
  // The list says what the archive, unchanged, holds; reading it again is
  // no opening to report.
  TOnZipOpen handler = FOwner.OnZipOpen();
  FOwner.SetOnZipOpen(nullptr);
  try {
    Entries().LoadDirectory(*FArchiveStream);
  } catch (...) {
  }
  FOwner.SetOnZipOpen(std::move(handler));
  FNamesStale = true;
}

void TArchiveState::WritePendingTail() {
  if (!FLayout->TailPending()) return;
  rtl::TStream& archive = WritableArchive();
  archive.SetPosition(static_cast<int64_t>(FLayout->DirectoryAt()));
  FLayout->WriteTail(archive, Entries(), FOwner.Comment().Text());
  archive.Flush();  // buffered writes fail late; make them fail here
}

TCompressionStream& TArchiveState::Deflater(int level) {
  if (!FDeflater) FDeflater = std::make_unique<TCompressionStream>(level);
  FDeflater->SetLevel(level);
  return *FDeflater;
}

rtl::TThreadPool& TArchiveState::Pool() {
  if (!FPool) FPool = std::make_shared<rtl::TThreadPool>(FOwner.Threads());
  return *FPool;
}

TInflateState& TArchiveState::Inflater() {
  if (!FInflater) FInflater = std::make_unique<TInflateState>();
  return *FInflater;
}

TUnpackTools TArchiveState::UnpackTools(rtl::TStream& archive, uint32_t creationMask) {
  return TUnpackTools{
      archive,      Inflater(),
      FUnpackPiece, [this](rtl::TStream& sender) { FOwner.ReportDecompressProgress(sender); },
      FPendingSize, creationMask};
}

}  // namespace ovrazip
