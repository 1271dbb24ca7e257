// A hook into the commit of staged files, for tests that stop a run at each
// step of it.
#pragma once

namespace rtl {

// RenameRefused: the rename was refused while another held the target, and
// is tried again (Windows).
enum class TCommitStep { Created, Synced, PermissionsSet, RenameRefused, Renamed };

// Called at each step reached; nullptr for none.
void SetCommitHook(void (*hook)(TCommitStep step));

}  // namespace rtl
