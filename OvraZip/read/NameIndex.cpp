// Looking entries up by name through an index kept beside the list.
#include "read/NameIndex.h"

#include "OvraZip/ZipEntries.h"
#include "rtl/AnsiStrings.h"
#include "rtl/Os.h"

namespace ovrazip {

namespace {

char AsciiLower(unsigned char c) { return static_cast<char>(c >= 'A' && c <= 'Z' ? c + 32 : c); }

bool IsAscii(const std::string& s) {
  for (char c : s)
    if (static_cast<unsigned char>(c) >= 0x80) return false;
  return true;
}

// Most stored names are plain ASCII in archive form already; those need no
// copy to become one.
bool IsPlainArchiveName(const std::string& s) {
  for (size_t i = 0; i < s.size(); ++i) {
    const auto c = static_cast<unsigned char>(s[i]);
    const char next = i + 1 < s.size() ? s[i + 1] : '\0';
    if (c >= 0x80 || c == '\\' || ((c == '/' || c == ':') && next == '/')) return false;
  }
  return true;
}

// Names stored without the UTF-8 flag are read in the system's code page.
std::string ArchiveForm(const TCentralDirectoryFile& central) {
  return IsPlainArchiveName(central.FileName) ? central.FileName
                                              : ToArchiveName(DecodedName(central));
}

// The key of an archive-form name, false when it has none. Names compare as
// the platform's file names do: without case where they name the same file
// (Windows), byte for byte elsewhere.
bool KeyOf(const std::string& archived, std::string& key) {
  key = archived;
  if (!rtl::os::FileNamesIgnoreCase()) return true;
  if (!IsAscii(archived)) return false;
  for (char& c : key) c = AsciiLower(static_cast<unsigned char>(c));
  return true;
}

bool SameText(const std::string& a, const std::string& b) {
  return rtl::os::FileNamesIgnoreCase() ? rtl::AnsiSameText(a, b) : a == b;
}

bool SameName(const std::string& wanted, const TCentralDirectoryFile& stored) {
  return SameText(wanted, ArchiveForm(stored));
}

bool SameStoredName(const std::string& wanted, const TCentralDirectoryFile& stored) {
  return SameText(wanted, DecodedName(stored));
}

}  // namespace

void TNameIndex::Clear() {
  FFirst.clear();
  FUnkeyed.clear();
  FCount = 0;
}

void TNameIndex::Take(const TCentralDirectoryFile& stored, int index) {
  std::string key;
  if (KeyOf(ArchiveForm(stored), key))
    FFirst.emplace(std::move(key), index);  // an earlier entry of the name stays first
  else
    FUnkeyed.push_back(index);
}

void TNameIndex::CatchUp(const TOvraZipEntries& entries) {
  if (entries.Removals() != FRemovals || entries.Count() < FCount) {
    Clear();
    FRemovals = entries.Removals();
  }
  for (; FCount < entries.Count(); ++FCount) Take(entries.GetEntry(FCount)->CentralHeader, FCount);
}

int TNameIndex::Find(const TOvraZipEntries& entries, const std::string& name) {
  const std::string wanted = ToArchiveName(name);
  std::string key;
  if (!KeyOf(wanted, key)) {
    // Only the locale knows which names equal this one.
    for (int i = 0; i < entries.Count(); ++i)
      if (SameName(wanted, entries.GetEntry(i)->CentralHeader)) return i;
    return -1;
  }
  CatchUp(entries);
  auto found = FFirst.find(key);
  // A name changed in place since it was taken in: start over once.
  if (found != FFirst.end() && !SameName(wanted, entries.GetEntry(found->second)->CentralHeader)) {
    Clear();
    CatchUp(entries);
    found = FFirst.find(key);
  }
  int first = found == FFirst.end() ? -1 : found->second;
  for (int i : FUnkeyed)
    if ((first == -1 || i < first) && SameName(wanted, entries.GetEntry(i)->CentralHeader))
      first = i;
  return first;
}

int TNameIndex::FindStored(const TOvraZipEntries& entries, const std::string& stored) {
  // The stored name is its own archive form, so its entry has its key; only
  // an earlier entry whose raw name has the same form can come first.
  const int first = Find(entries, stored);
  if (first == -1 || SameStoredName(stored, entries.GetEntry(first)->CentralHeader)) return first;
  for (int i = first + 1; i < entries.Count(); ++i)
    if (SameStoredName(stored, entries.GetEntry(i)->CentralHeader)) return i;
  return -1;
}

}  // namespace ovrazip
