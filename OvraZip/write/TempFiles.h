// The component's files in the temporary folder: "ovz-", 32 hexadecimal
// digits and ".tmp", so that what a killed run left there is known as ours.
// Internal to the component.
#pragma once

#include <string>

namespace ovrazip {

// Whether name is one of those files' names.
bool IsComponentTempName(const std::string& name);

// A new empty file of that name in the temporary folder, readable by the
// user alone; its path, or empty with LastError set. Removes first this
// user's such files a day old or more.
std::string MakeComponentTempFile();

}  // namespace ovrazip
