// Salvage of a damaged archive: the whole file is scanned for local headers
// instead of trusting its directory, every entry whose record and data check
// out against their CRC-32 is kept, and the kept entries are written into a
// new archive.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "OvraZip/ZipComponent.h"

namespace ovrazip {

class TSalvageSource;

// An entry that was not recovered, and why.
struct TSalvageLoss {
  std::string Name;
  std::string Reason;
};

class TOvraZipSalvage {
 public:
  // Opens the file at path read only and scans it. Raises when it cannot be
  // read at all. password: what encrypted entries are checked with; without
  // it (or with a wrong one) they are kept as found, unverified.
  explicit TOvraZipSalvage(const std::string& path, const std::string& password = std::string());
  // Scans the archive the stream holds; it is read only.
  explicit TOvraZipSalvage(std::unique_ptr<rtl::TStream> stream,
                           const std::string& password = std::string());
  ~TOvraZipSalvage();
  TOvraZipSalvage(const TOvraZipSalvage&) = delete;
  TOvraZipSalvage& operator=(const TOvraZipSalvage&) = delete;

  // The recovered entries in file order: names, times, attributes and
  // comments from the surviving directory where it describes them.
  int32_t Count() const;
  const TCentralDirectoryFile& Entry(int32_t index) const;
  // Entries the directory or a local header names and that were not
  // recovered.
  const std::vector<TSalvageLoss>& Lost() const { return FLost; }
  // The entry count of a surviving end record, else the local headers seen;
  // never below Count().
  int32_t Expected() const { return FExpected; }
  // Names of recovered entries whose data is not what the surviving
  // directory records for that name (a later save, or another file's entry).
  const std::vector<std::string>& OtherVersions() const { return FOtherVersions; }
  // Encrypted entries kept as found: their data could not be checked
  // without the password.
  std::vector<std::string> Unverified() const;
  // Intact records left out for another record of the same name.
  int32_t Dropped() const { return FDropped; }
  // Local headers before the archive that counts (another archive in the
  // same file): never candidates.
  int32_t Outside() const { return FOutside; }
  // The archive reads whole as it is: its end record, directory and every
  // entry intact where they should be.
  bool Whole() const { return FWhole; }

  // The entry's bytes, checked against its CRC-32.
  std::string ReadEntry(int32_t index);
  // The written archive carries data in place of the entry's own.
  void ReplaceEntry(int32_t index, const std::string& data);
  // Writes the recovered entries into a new archive at target: in full
  // under a temporary name in target's folder, read back and checked, then
  // renamed over target.
  void WriteTo(const std::string& target);

 private:
  struct TCentral;
  struct TFound;

  void ReadDirectoryRemains();
  void ReadLocalRecords();
  void Examine(int64_t at, int64_t& next);
  void DropDuplicates();
  void DropNested();
  void ListLosses();
  void Summarise();
  void IndexCentrals();
  TCentral* CentralAt(int64_t at);
  TCentral* CentralNamed(const std::string& name, uint32_t crc, uint64_t compressed,
                         uint64_t uncompressed);
  void CountOutside(int64_t at);
  void Lose(const std::string& name, const std::string& reason);
  void ChooseEndRecord(const std::vector<int64_t>& ends);
  bool FollowedByRecord(int64_t at);
  bool Inside(int64_t at) const { return at >= FArchiveStart && at < FArchiveEnd; }
  void CheckCopy(const std::string& path);

  TOvraZip FZip;                      // its entry list holds the recovered entries
  TSalvageSource* FSource = nullptr;  // owned by FZip
  int64_t FFileSize = 0;
  std::vector<TCentral> FCentrals;
  std::multimap<int64_t, size_t> FCentralAt;  // local offset in the file -> FCentrals
  std::multimap<std::string, size_t> FCentralNamed;
  std::vector<TFound> FFound;
  std::vector<TSalvageLoss> FFailures;  // candidates that did not check out
  std::vector<TSalvageLoss> FLost;
  bool FHasEnd = false;
  int64_t FEndAt = 0;
  TCentralDirectoryEnd FEnd;
  int64_t FShift = 0;  // bytes before the archive's own offset 0
  int64_t FEntriesInEnd = 0;
  int64_t FArchiveStart = 0;  // the extent of the archive that counts
  int64_t FArchiveEnd = 0;
  int32_t FLocalsSeen = 0;
  std::vector<std::string> FOtherVersions;
  int32_t FDropped = 0;
  int32_t FOutside = 0;
  int32_t FExpected = 0;
  bool FWhole = false;
};

// What the salvage of archive tells on standard error, a line each: every
// lost entry and why, every entry recovered in a version other than the
// directory records, and the records left out. Names escaped.
std::vector<std::string> SalvageNotes(const TOvraZipSalvage& salvage, const std::string& archive);
// "K of N entries", and ", D not as the directory records" where D is not 0.
std::string SalvageCounts(int32_t recovered, int32_t expected, int32_t otherVersions);

}  // namespace ovrazip
