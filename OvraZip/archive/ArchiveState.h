// TArchiveState: what the layers below the component see of its open
// archive, in place of its private fields: the layout, the archive stream
// and its staged change, the codec states and threads, the progress total
// and the flags a change sets. Owned by TOvraZip, passed down to read/,
// write/ and salvage/; internal to the component.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "rtl/Streams.h"
#include "rtl/StringList.h"
#include "rtl/ThreadPool.h"

namespace ovrazip {

class TOvraZip;
class TOvraZipEntries;
class TArchiveLayout;
class TStagedArchive;
class TCompressionStream;
class TInflateState;
struct TUnpackTools;
class TAddQueue;

class TArchiveState {
 public:
  explicit TArchiveState(TOvraZip& owner);
  ~TArchiveState();
  TArchiveState(const TArchiveState&) = delete;
  TArchiveState& operator=(const TArchiveState&) = delete;

  // The component, for its settings and events.
  TOvraZip& Owner() const { return FOwner; }
  TOvraZipEntries& Entries() const;
  TArchiveLayout& Layout() const { return *FLayout; }

  // The archive stream: set when opened, dropped when closed.
  bool HasArchive() const { return FArchiveStream != nullptr; }
  rtl::TStream& Archive() const { return *FArchiveStream; }
  void SetArchive(std::unique_ptr<rtl::TStream> stream);
  void DropArchive();
  // The archive was opened by its name, so a change can be staged beside it.
  void SetOpenedByName(bool value) { FOpenedByName = value; }

  // A change of the archive (TChangeScope): the stream to change in place,
  // and the whole archive replaced by an image.
  rtl::TStream& WritableArchive();
  // The same, the first copy leaving out a removed record; true when it did.
  bool WritableArchiveWithout(int64_t cutAt, int64_t cutLength);
  void ReplaceArchive(rtl::TStream& image, int64_t size);
  // A new empty file that is to become the archive, the archive stream now;
  // the old archive stays readable through the stream returned. Nullptr
  // where nothing is staged or a copy is written already.
  rtl::TStream* FreshArchive();
  void BeginChange();
  void CommitChange();
  void AbandonChange();
  // The directory tail a walk's adds left for its end, written now.
  void WritePendingTail();

  // The one deflate state of the component's adds, at level.
  TCompressionStream& Deflater(int level);
  // The threads that deflate and inflate, the component's Threads() of them.
  rtl::TThreadPool& Pool();
  // The pool is made anew for a changed number of threads.
  void DropPool() { FPool.reset(); }
  // Another component's pool, used in place of one of its own.
  void SharePool(std::shared_ptr<rtl::TThreadPool> pool) { FPool = std::move(pool); }
  // The one inflate state of the component's reads on the calling thread.
  TInflateState& Inflater();
  // What the calling thread unpacks with: that state, the component's
  // buffer, progress to OnDecompressFile and PendingSize.
  TUnpackTools UnpackTools(rtl::TStream& archive, uint32_t creationMask);
  std::vector<char>& UnpackPiece() { return FUnpackPiece; }

  // The Total of progress events, in bytes.
  int64_t& PendingSize() { return FPendingSize; }
  int64_t PendingSize() const { return FPendingSize; }

  // A multi-entry operation runs (TBatchScope): single adds and removals
  // raise no change notification.
  bool InBatch() const { return FInBatch; }
  void SetInBatch(bool value) { FInBatch = value; }
  // An entry was added or removed: the list of names is read again and,
  // outside a batch, the change notified.
  void EntriesChanged(int32_t changeType);
  // The list of names says what the entries do.
  bool NamesStale() const { return FNamesStale; }
  void SetNamesStale(bool value) { FNamesStale = value; }

  // OnZipPassword was asked for the open archive: it is asked once.
  bool& PasswordAsked() { return FPasswordAsked; }

  // The queue of adds of the running AddAsOneChange; null outside one.
  TAddQueue*& AddQueue() { return FAddQueue; }

  // The comment as the component last read or set it; forgotten when a
  // directory is read.
  rtl::TStringList& CommentLines() { return FCommentLines; }
  void ForgetComment() { FCommentLines.Clear(); }

  // Fills the salt of each entry encrypted; empty (the default): the strong
  // random generator does. Tests set it to write the same bytes twice.
  std::function<void(uint8_t* Salt, size_t Length)>& SaltSource() { return FSaltSource; }

 private:
  TOvraZip& FOwner;
  std::unique_ptr<TArchiveLayout> FLayout;
  std::unique_ptr<rtl::TStream> FArchiveStream;
  bool FOpenedByName = false;  // else a stream of the caller's
  std::unique_ptr<TStagedArchive> FStage;
  std::unique_ptr<TCompressionStream> FDeflater;
  std::unique_ptr<TInflateState> FInflater;
  std::vector<char> FUnpackPiece;  // what an entry is unpacked through
  std::shared_ptr<rtl::TThreadPool> FPool;
  bool FNamesStale = true;
  rtl::TStringList FCommentLines;
  int64_t FPendingSize = 0;
  bool FInBatch = false;
  bool FPasswordAsked = false;
  TAddQueue* FAddQueue = nullptr;
  std::function<void(uint8_t* Salt, size_t Length)> FSaltSource;
};

}  // namespace ovrazip
