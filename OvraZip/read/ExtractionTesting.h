// A hook into extraction, for tests that change the target tree between
// the check of a file's way and the file's creation.
#pragma once

#include <string>

namespace ovrazip {

// Called with the path of a file's folder once its way is checked, before
// the file is created in it; nullptr for none.
void SetWayCheckedHook(void (*hook)(const std::string& folder));

// Calls the hook, if one is set.
void WayChecked(const std::string& folder);

}  // namespace ovrazip
