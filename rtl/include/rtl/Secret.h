// Wiping secrets such as passwords before their memory is given back.
#pragma once

#include <string>

namespace rtl {

// Overwrites every byte of s, in a way the compiler may not drop, then
// empties it.
void Wipe(std::string& s);

}  // namespace rtl
