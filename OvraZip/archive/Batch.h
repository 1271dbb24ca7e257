// The scopes of the component's writers: a multi-entry operation, in which
// single adds and removals raise no change notification; one change of the
// archive; and a walk whose adds leave the directory for its end. Internal
// to the component.
#pragma once

#include "OvraZip/ZipComponent.h"
#include "archive/ArchiveState.h"
#include "write/ArchiveLayout.h"

namespace ovrazip {

class TBatchScope {
 public:
  explicit TBatchScope(TArchiveState& state) : FState(state), FWas(state.InBatch()) {
    state.SetInBatch(true);
  }
  ~TBatchScope() { FState.SetInBatch(FWas); }
  TBatchScope(const TBatchScope&) = delete;
  TBatchScope& operator=(const TBatchScope&) = delete;

 private:
  TArchiveState& FState;
  bool FWas;
};

// One change of the archive: a kill at any instant leaves the old archive
// or the new one. Commit makes it the archive's; a scope left without it
// leaves the archive as it was and the entry list as the archive says.
class TChangeScope {
 public:
  explicit TChangeScope(TArchiveState& state) : FState(state) { state.BeginChange(); }
  ~TChangeScope() {
    if (!FEnded) FState.AbandonChange();
  }
  TChangeScope(const TChangeScope&) = delete;
  TChangeScope& operator=(const TChangeScope&) = delete;
  void Commit() {
    FEnded = true;
    FState.CommitChange();
  }

 private:
  TArchiveState& FState;
  bool FEnded = false;
};

// The adds of a walk in place (FastSave) leave the directory tail to Write,
// once, behind the last record. An inner walk joins the outer one.
class TDeferredTail {
 public:
  explicit TDeferredTail(TArchiveState& state)
      : FState(state),
        FOuter(state.Owner().SaveMethod() == FastSave && !state.Layout().DefersTail()) {
    if (FOuter) state.Layout().SetDefersTail(true);
  }
  ~TDeferredTail() {
    if (FOuter) FState.Layout().SetDefersTail(false);
  }
  TDeferredTail(const TDeferredTail&) = delete;
  TDeferredTail& operator=(const TDeferredTail&) = delete;
  void Write() {
    if (!FOuter) return;
    FState.Layout().SetDefersTail(false);
    FState.WritePendingTail();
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
  TArchiveState& FState;
  bool FOuter;
};

}  // namespace ovrazip
