// The files a run writes beside a map: its lock file, its one temporary
// file, and the map or backup it puts in place whole.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "rtl/Exceptions.h"
#include "rtl/FileLock.h"
#include "rtl/Os.h"
#include "rtl/StagedFile.h"

namespace tessaly {

// A failed call of the OS services, in the system's words, with its code.
class ESystemError : public rtl::Exception {
 public:
  ESystemError();  // from rtl::os::LastError
  int32_t Code() const { return FCode; }

 private:
  int32_t FCode;
};

// One run at a time per map: held while the run works on the file at map
// (links resolved), the component's lock of the map as an archive, so that
// the component's changes of the map within the run join it. Waits for as
// long as another program holds it.
class TMapLock {
 public:
  explicit TMapLock(const std::string& map);  // raises ESystemError

 private:
  std::shared_ptr<rtl::TFileLock> FLock;
};

// The lock file and the temporary file of a path: fixed names of ours, so
// that the next run finds what a killed one left.
std::string LockFileName(const std::string& path);
std::string TemporaryFileName(const std::string& path);

// A new file for target under its temporary name (a killed run's file of
// that name removed first), removed on the way out unless it was put in
// place. Raises ESystemError.
std::unique_ptr<rtl::TStagedFile> StageBeside(const std::string& target, rtl::TCreation how);

// Puts the whole file temp in its target's place: flushed to disk, given
// the permissions (and owner) of permissionsOf, renamed over the target
// (which stays a link's target: callers name the file links lead to), the
// folder synced. Raises ESystemError.
void PlaceFile(rtl::TStagedFile& temp, const std::string& permissionsOf);

// Keeps the map file (links resolved) as backup: the file itself takes the
// backup's name as a second one (renamed over an older backup), synced
// first, so that the backup holds the map's very bytes, which the repair
// replaces by a rename and never writes. Where the file has other names, or
// the system cannot link it there, ReplaceWithCopy makes a copy. Raises
// ESystemError.
void KeepAsBackup(const std::string& mapFile, const std::string& backup);

// Puts a copy of source in target's place: written in full under target's
// temporary name, flushed to disk, given the permissions (and owner) of
// permissionsOf, then renamed over target. At every instant target is its
// old self or the whole copy. Raises ESystemError; the temporary file is
// gone on every path.
void ReplaceWithCopy(const std::string& source, const std::string& target,
                     const std::string& permissionsOf);
// The same with source itself moved to target's temporary name (created
// private first), where both lie on one volume: the very file put in place,
// and no copy. Source is then gone.
void ReplaceWithFile(const std::string& source, const std::string& target,
                     const std::string& permissionsOf);

}  // namespace tessaly
