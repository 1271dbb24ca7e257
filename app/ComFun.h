// Small routines of the repair around its work folder.
#pragma once

#include <string>

namespace tessaly {

// A fresh work-folder path: the temporary folder, "AW_" and the 32
// upper-case hexadecimal digits of a new GUID. Neither tested nor created.
std::string MakeWorkFolderName();

// Source with every occurrence of Pattern replaced, searching the whole
// result again from its start after each replacement (so "ab" removed from
// "aabb" leaves ""). An empty Pattern changes nothing. Replacement must not
// contain Pattern.
std::string ReplaceAll(const std::string& Pattern, const std::string& Replacement,
                       const std::string& Source);

// Moves the folder at Path and everything in it to the recycle bin; does
// nothing when Path is not a folder. Never reports a failure.
void DeleteFolder(const std::string& Path);

}  // namespace tessaly
