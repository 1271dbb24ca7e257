// TNameIndex: the entries by name, so that a lookup costs no walk over the
// list. It follows the list by itself: entries appended since the last
// lookup are taken in, and a removal makes it start over. Internal to the
// component.
#pragma once

#include <string>
#include <unordered_map>
#include <vector>

namespace ovrazip {

class TOvraZipEntries;
struct TCentralDirectoryFile;

class TNameIndex {
 public:
  // The index of the first entry whose stored name equals name (either
  // form) as the platform compares file names; -1 when there is none.
  int Find(const TOvraZipEntries& entries, const std::string& name);
  // The same for the entry stored under stored, a name in archive form, as
  // it lies in the archive: the one an add under that name replaces. An
  // entry stored as "X\\.xml" is not the one stored as "X/.xml".
  int FindStored(const TOvraZipEntries& entries, const std::string& stored);

 private:
  void CatchUp(const TOvraZipEntries& entries);
  void Take(const TCentralDirectoryFile& stored, int index);
  void Clear();

  // Key to the first entry holding it.
  std::unordered_map<std::string, int> FFirst;
  // Names without a key: where case is ignored, those with bytes past
  // ASCII, which only the locale can compare.
  std::vector<int> FUnkeyed;
  int FCount = 0;
  unsigned long long FRemovals = 0;
};

}  // namespace ovrazip
