// The map repair: empties the first DocumentPath value of a map's
// Document.xml and writes the map back, keeping a backup; and the undo,
// which puts the backup back.
#pragma once

#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace rtl {
class TThreadPool;
}

namespace ovrazip {
class TOvraZip;
}

namespace tessaly {

enum class TRepairStatus { Repaired, Skipped, Failed };

struct TRepairOutcome {
  bool Success = false;  // repaired, restored or skipped
  TRepairStatus Status = TRepairStatus::Failed;
  // The one message the window shows: "Fix map file success\r\nBackup file
  // name is <map>.bak", or "Invalidate map file or file does not need fix"
  // immediately followed by the error's message.
  std::string Message;
  // For the batch command's row: the backup's path (repaired, restored),
  // "no fix needed" (skipped), or the failure in words a user can act on.
  std::string Detail;
};

// Removes work folders for good on a thread of its own, one after another,
// while a batch goes on with its next map; all are gone once it is
// destroyed.
class TWorkFolderRemover {
 public:
  TWorkFolderRemover() = default;
  ~TWorkFolderRemover();
  TWorkFolderRemover(const TWorkFolderRemover&) = delete;
  TWorkFolderRemover& operator=(const TWorkFolderRemover&) = delete;

  void Remove(std::string folder);

 private:
  void Wait();

  std::thread FThread;
};

struct TRepairOptions {
  // A map whose first DocumentPath value is already empty is left as it is
  // (the window repacks it all the same).
  bool SkipWhenFixed = false;
  // The work folder goes to the recycle bin / trash, else it is deleted.
  bool TrashWorkFolder = true;
  // The faithful repair: the map is not unpacked; only Document.xml's data
  // is replaced, and every other entry is kept as it lies, with its time,
  // attributes, extra fields and comment.
  bool KeepEntries = false;
  // Threads that pack and unpack at once; 0 takes the hardware's count.
  int Threads = 0;
  // The threads every component of the run works on; a batch passes one set
  // to all its maps. None: the run starts Threads of its own.
  std::shared_ptr<rtl::TThreadPool> Pool;
  // Where a work folder removed for good (not TrashWorkFolder) goes; none:
  // it is removed before the run returns.
  TWorkFolderRemover* Remover = nullptr;
};

// Repairs the map at mapPath, one run per map at a time. The map is
// replaced atomically and only by a repaired map that was read back; an
// existing backup is kept when the map needed no fix. Errors of the repair
// itself are caught and reported in the outcome; only a failure to name a
// work folder escapes.
TRepairOutcome RepairMapFile(const std::string& mapPath, const TRepairOptions& options = {});

// Puts mapPath + ".bak" back as the map, atomically, once it reads as an
// undamaged archive; the backup stays.
TRepairOutcome RestoreMapFile(const std::string& mapPath);

// What the repair and the check of a map share.

// Index of the map's Document.xml among entry names in archive form: the
// exact name first, else a top-level one differing in letter case only (as a
// Windows folder would take it); -1 when there is none.
int FindDocumentName(const std::vector<std::string>& names);

// The byte range [begin, end) of the first DocumentPath value of a document;
// false when the marker or its closing quote is missing.
bool FindDocumentPath(const std::string& document, size_t& begin, size_t& end);

// Opens the map at path for reading only. False when it is no archive (a
// device or pipe is not read);
// raises rtl::Exception "the map is damaged and was not changed: ..." for a
// map the component reads only in part or with doubts (no end record, damaged ZIP64 records,
// entries left unread by the end record's count, overlapping entries).
bool OpenUndamagedMap(ovrazip::TOvraZip& zip, const std::string& path);

}  // namespace tessaly
