// Whole-file reading and writing for the repair. Failures raise
// rtl::EInOutError with the system's error code.
#pragma once

#include <string>

namespace tessaly {

// The file's bytes with every CR and LF removed.
std::string ReadTextFile(const std::string& FileName);
// Creates FileName anew holding Text followed by CR LF.
void WriteTextFile(const std::string& Text, const std::string& FileName);

// The file's bytes as they stand.
std::string ReadFileBytes(const std::string& FileName);
// Creates FileName anew holding exactly Bytes.
void WriteFileBytes(const std::string& Bytes, const std::string& FileName);

}  // namespace tessaly
