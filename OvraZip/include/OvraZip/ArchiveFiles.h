// The files beside an archive file that its changes make.
//
// A change is written under a temporary name, the archive's file name,
// ".ovz-" and 32 hexadecimal digits, and renamed over the archive. A kill
// can leave one; the next change of the archive removes it.
//
// One writer at a time per archive file. Every change of an archive file
// takes its lock, the lock file "NAME.ovz-lock" beside it (links in the
// path resolved), which is removed again when the change ends. A writer
// finding it held waits up to kArchiveLockWaitSeconds and then gives up
// with an error; the archive is then unchanged. On the thread holding it
// the lock is shared: a program that holds it (to read and change the
// archive as one step) never waits on itself.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "rtl/FileLock.h"
#include "rtl/StagedFile.h"

namespace ovrazip {

constexpr const char* kStagedNameMark = ".ovz-";
constexpr rtl::TTempNamePattern kStagedPattern{kStagedNameMark, true};

constexpr const char* kArchiveLockMark = ".ovz-lock";
constexpr int kArchiveLockWaitSeconds = 60;

// The lock file of the archive at path.
std::string ArchiveLockName(const std::string& path);

// Takes the lock of the archive at path; onWaiting is told once when
// another program holds it. Raises EWriteError when it cannot be had.
std::shared_ptr<rtl::TFileLock> LockArchive(const std::string& path,
                                            const std::function<void()>& onWaiting = {});

}  // namespace ovrazip
