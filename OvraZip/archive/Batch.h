// The scopes of the component's writers: a multi-entry operation, in which
// single adds and removals raise no change notification; one change of the
// archive; and a walk whose adds leave the directory for its end. Internal
// to the component.
#pragma once

#include "OvraZip/ZipComponent.h"
#include "write/ArchiveLayout.h"

namespace ovrazip {

class TBatchScope {
 public:
  explicit TBatchScope(TOvraZip& zip) : FZip(zip), FWas(zip.FInBatch) { zip.FInBatch = true; }
  ~TBatchScope() { FZip.FInBatch = FWas; }
  TBatchScope(const TBatchScope&) = delete;
  TBatchScope& operator=(const TBatchScope&) = delete;

 private:
  TOvraZip& FZip;
  bool FWas;
};

// One change of the archive: a kill at any instant leaves the old archive
// or the new one. Commit makes it the archive's; a scope left without it
// leaves the archive as it was and the entry list as the archive says.
class TChangeScope {
 public:
  explicit TChangeScope(TOvraZip& zip) : FZip(zip) { zip.BeginChange(); }
  ~TChangeScope() {
    if (!FEnded) FZip.AbandonChange();
  }
  TChangeScope(const TChangeScope&) = delete;
  TChangeScope& operator=(const TChangeScope&) = delete;
  void Commit() {
    FEnded = true;
    FZip.CommitChange();
  }

 private:
  TOvraZip& FZip;
  bool FEnded = false;
};

// The adds of a walk in place (FastSave) leave the directory tail to Write,
// once, behind the last record. An inner walk joins the outer one.
class TDeferredTail {
 public:
  explicit TDeferredTail(TOvraZip& zip)
      : FZip(zip), FOuter(zip.SaveMethod() == FastSave && !zip.Layout().DefersTail()) {
    if (FOuter) zip.Layout().SetDefersTail(true);
  }
  ~TDeferredTail() {
    if (FOuter) FZip.Layout().SetDefersTail(false);
  }
  TDeferredTail(const TDeferredTail&) = delete;
  TDeferredTail& operator=(const TDeferredTail&) = delete;
  void Write() {
    if (!FOuter) return;
    FZip.Layout().SetDefersTail(false);
    FZip.WritePendingTail();
  }
  // A failed walk still leaves the archive holding what it added, when the
  // archive is changed where it lies; the failure is the walk's to report.
  void WriteAfterFailure() {
    try {
      Write();
    } catch (...) {
    }
  }

 private:
  TOvraZip& FZip;
  bool FOuter;
};

}  // namespace ovrazip
