// Where the component's messages are made, each once.
#pragma once

#include <cstdint>
#include <string>

#include "OvraZip/ZipErrors.h"
#include "format/ZipFormat.h"
#include "rtl/Exceptions.h"

namespace ovrazip {

inline EZipUnsupported CannotProcess(const std::string& name) {
  return EZipUnsupported("Cannot process this file: " + name + " ");
}

inline EZipDamaged Damaged(const std::string& name) {
  return EZipDamaged("Damaged data in file: " + name + " ");
}

inline EZipCrcMismatch CrcMismatch(const std::string& name) {
  return EZipCrcMismatch(Damaged(name).Message());  // damage to the user all the same
}

// verifiable: the entry has a CRC-32 to check once it can be read.
[[noreturn]] inline void RefuseWithoutPassword(const std::string& name, bool verifiable) {
  if (!verifiable) throw EZipNotVerifiable(CannotProcess(name).Message());
  throw EZipPasswordRequired(CannotProcess(name).Message());
}

inline EZipWrongPassword WrongPassword(const std::string& name) {
  return EZipWrongPassword("Wrong password for file: " + name + " ");
}

// Why an entry of a method this build lacks cannot be read: one that some
// build reads is named; unknown is the words for any other.
inline std::string MethodRefusal(uint16_t method, const std::string& unknown) {
  const TMethodFacts* facts = FindMethod(method);
  if (facts == nullptr) return unknown;
  return "compression method " + std::to_string(method) + " (" + facts->Name +
         ") is not available in this build";
}

inline EZipNotFound NotFound(const std::string& path) {
  return EZipNotFound("File \"" + path + "\" not found!");
}

// The one ZIP64 archive left unsupported: one split over several files.
inline EZipUnsupported SeveralDisksRefused() {
  return EZipUnsupported("Archives split over several disks are not supported");
}

// The directory cannot be found for what the end records say.
inline EZipDamaged DamagedDirectory(const std::string& reason) {
  return EZipDamaged("Damaged archive directory: " + reason);
}

// A write to an archive whose directory was read only in part would drop
// the entries left unread.
inline EZipUnsupported ReadInPartRefused(const std::string& path, int read) {
  return EZipUnsupported("Cannot change the archive " + path +
                         ": its directory holds more than the " + std::to_string(read) +
                         " entries read, and a write would drop the others");
}

inline rtl::EOutOfMemory OutOfMemory(const std::string& name) {
  return rtl::EOutOfMemory("Not enough memory to unpack file: " + name + " ");
}

}  // namespace ovrazip
