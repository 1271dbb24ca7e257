// Changing an archive file so that a kill at any instant leaves the old
// archive or the new one: the changes go to a file under a temporary name
// in the archive's folder, which is renamed over the archive once it is
// whole. Internal to the component.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "OvraZip/ArchiveFiles.h"
#include "rtl/FileLock.h"
#include "rtl/StagedFile.h"
#include "rtl/Streams.h"

namespace ovrazip {

class TStagedArchive {
 public:
  // Starts a change of the archive file path (empty: an archive held in a
  // stream of the caller's, changed where it lies). Nested changes join
  // the outermost; true for the outermost. The outermost change of a file
  // holds its lock (ArchiveFiles.h) to its end, and raises EWriteError,
  // nothing begun, unless opened is still the file at path.
  bool Begin(const std::string& path, const rtl::TStream* opened);
  // Inside a change, which a new one joins: its path does not matter.
  bool Changing() const { return FDepth > 0; }

  // The stream to change in place: on first use a copy of the archive.
  rtl::TStream& Writable(std::unique_ptr<rtl::TStream>& archive);
  // The same, but a first copy leaves out cutLength bytes at cutAt, which
  // is then done: true. False when the stream still holds them.
  bool WritableWithout(std::unique_ptr<rtl::TStream>& archive, int64_t cutAt, int64_t cutLength);
  // A new empty file that is to become the archive, archive's stream now;
  // the old archive stays readable through the stream returned. Nullptr
  // where nothing is staged (a caller's stream) or a copy is written already.
  rtl::TStream* Fresh(std::unique_ptr<rtl::TStream>& archive);
  // Makes the new archive hold size bytes of image; the archive stream
  // then reads it.
  void Replace(std::unique_ptr<rtl::TStream>& archive, rtl::TStream& image, int64_t size);

  // Ends the outermost change: the new file, flushed and synced, takes the
  // archive's permissions and name, and archive is opened on it again.
  void Commit(std::unique_ptr<rtl::TStream>& archive);
  // Ends the outermost change without it: the temporary file goes, archive
  // is the old file again. True when that was the outermost change of an
  // archive file.
  bool Abandon(std::unique_ptr<rtl::TStream>& archive);

 private:
  // A new empty temporary file, its stream taking archive's place.
  void Create(std::unique_ptr<rtl::TStream>& archive);

  std::string FPath;
  int FDepth = 0;
  std::shared_ptr<rtl::TFileLock> FLock;      // while a change of a file lasts
  std::unique_ptr<rtl::TStagedFile> FStaged;  // none until something is written
  std::unique_ptr<rtl::TStream> FOriginal;
};

}  // namespace ovrazip
