// Marks a multi-entry operation for its scope: single adds and removals
// raise no change notification inside it. Internal to the component.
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

}  // namespace ovrazip
