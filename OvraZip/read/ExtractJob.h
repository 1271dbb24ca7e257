// What the parts of extraction on threads pass between them: one marked
// entry on its way, and the keys that tell paths apart.
// Internal to the component.
#pragma once

#include <atomic>
#include <cstdint>
#include <exception>
#include <memory>
#include <string>
#include <vector>

#include "read/Extraction.h"

namespace ovrazip {

// Ends an entry whose result is no longer wanted; never reported.
struct TCancelled {};

// What becomes of a marked entry.
enum class TWork {
  Folders,  // skipped: only the folders it lies in
  Folder,   // a folder entry
  File,
};

// One marked entry on its way.
struct TJob {
  // Set when planned, by the calling thread, before a thread gets it.
  size_t Index = 0;
  TOvraZipEntriesEntry* Entry = nullptr;
  TWork Work = TWork::Folders;
  TEntryTarget Target;
  size_t Group = 0;          // the folder it goes in, by number
  std::string WriterKey;     // the file it writes, as PathKey gives it
  bool FoldersMade = false;  // by the calling thread, which asked a question
  // Written by the thread that runs the job, read once it is done.
  std::unique_ptr<TExtractedFile> File;
  bool Special = false;  // a device or pipe at the target: written at its turn
  // A new file, put in place by its thread: nothing was there to replace,
  // and a stop before it removes it again.
  bool Placed = false;
  bool ModeSet = false;
  bool Reached = false;                        // past the checks, to its folders
  std::shared_ptr<const rtl::TFolder> Folder;  // the one it goes in, held
  std::vector<std::string> Made;               // the folders it created
  int64_t PendingSize = -1;                    // its size, once its data was found
  std::exception_ptr Error;
  // Under the work queue's lock.
  std::vector<int64_t> Progress;  // Current of each progress event
  bool Done = false;
  // Set by the calling thread, seen by the one that runs it.
  std::atomic<bool> Cancelled{false};
};

using TJobs = std::vector<std::unique_ptr<TJob>>;  // those planned and not yet committed

// The path with each folder part as a case-insensitive system would see it:
// paths that may name one file get one key.
std::string PathKey(const std::string& relative);

// The path and every folder above it.
std::vector<std::string> PathAndParents(std::string path);

}  // namespace ovrazip
