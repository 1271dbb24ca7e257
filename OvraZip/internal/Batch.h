// The scopes of the component's writers: a multi-entry operation, in which
// single adds and removals raise no change notification, and one change of
// the archive. Internal to the component.
#pragma once

#include "OvraZip/ZipComponent.h"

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

}  // namespace ovrazip
