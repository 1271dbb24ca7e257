// What the staged files need of each system (posix/StagedFile.cpp,
// win32/StagedFile.cpp). Internal to rtl.
#pragma once

#include <string>

#include "rtl/StagedFile.h"

namespace rtl::staged {

// A new file name in folder, a link of that name not followed; its handle,
// or InvalidHandle with LastError set.
os::FileHandle CreateIn(const TFolder& folder, const std::string& name, uint32_t mode);
bool RemoveIn(const TFolder& folder, const std::string& name);
// Lists the file for RemoveStagedFiles: its slot, or -1 when the list is full.
int List(const TFolder& folder, const std::string& name);
void Unlist(int slot);
// Everything of a commit but forgetting the file.
bool CommitIn(const TFolder& folder, const std::string& name, const std::string& target,
              const TCommitOptions& options);

// Tells the test hook the step a commit has reached.
void Reached(int step);

}  // namespace rtl::staged
