// File-name masks: *, ?, sets [a-z] and [!...], letters without case.
#pragma once

#include <string>

namespace rtl {

// Whether name matches mask, anchored at both ends. Raises EMaskException
// "'%s' is an invalid mask at (%d)" for an invalid mask.
bool MatchesFileMask(const std::string& name, const std::string& mask);

}  // namespace rtl
