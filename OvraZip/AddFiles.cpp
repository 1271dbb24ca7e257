// Adding files from disk: one file under a given name, or a folder tree
// filtered by a mask, named relative to a root folder, as one batch.
#include <string>

#include "OvraZip/ZipComponent.h"
#include "OvraZip/internal/Batch.h"
#include "rtl/AnsiStrings.h"
#include "rtl/Exceptions.h"
#include "rtl/Masks.h"
#include "rtl/Os.h"

namespace ovrazip {

namespace {

// A last-write time that has no DOS form (before 1980) counts as none; the
// add then stores time and date 0.
rtl::TDateTime FileDate(uint32_t dosTimeDate) {
  try {
    return DosDateTimeToDateTime(dosTimeDate);
  } catch (const rtl::EConvertError&) {
    return 0;
  }
}

uint16_t FileAttributes(const rtl::os::TSearchRec& item) {
  return static_cast<uint16_t>(item.Attr);  // the low 16 bits
}

}  // namespace

void TOvraZipEntries::AddAsOneChange(const std::function<void()>& adds) {
  TOvraZip& zip = *OwnerZip;
  zip.RequireOpenArchive("add files");
  // One change for the whole run, also when it fails part-way.
  try {
    // One copy of the archive and one directory write for the whole run.
    TChangeScope change(zip);
    TBatchScope batch(zip);
    TDeferredTail deferred(zip);
    try {
      adds();
    } catch (...) {
      deferred.WriteAfterFailure();
      throw;
    }
    deferred.Write();
    change.Commit();
  } catch (...) {
    zip.NotifyChange(&zip, zcAdded);
    throw;
  }
  zip.NotifyChange(&zip, zcAdded);
}

bool TOvraZipEntries::AddFolderTree(const std::string& Folder, const std::string& RootFolder,
                                    const std::string& Mask, bool WithSubFolders) {
  OwnerZip->RequireOpenArchive("add a folder");
  bool result = false;
  AddAsOneChange([&] { result = AddFolderWalk(Folder, RootFolder, Mask, WithSubFolders); });
  return result;
}

bool TOvraZipEntries::AddFolderWalk(const std::string& Folder, const std::string& RootFolder,
                                    const std::string& Mask, bool WithSubFolders) {
  const TOvraZip& zip = *OwnerZip;
  const bool withFolderEntries = zip.StoreFolders() && zip.StoreRelativePath();
  const std::string folderPrefix = Folder + rtl::os::PathDelim;
  rtl::os::TFileSearch search(folderPrefix + "*.*", rtl::os::faAnyFile);
  rtl::os::TSearchRec item;
  while (search.Next(item)) {
    if (item.Name == "..") continue;
    if (item.Name == ".") {
      // The listed folder's own entry, when the root lies above it.
      if (withFolderEntries)
        AddFolderEntries(StripRootFolder(folderPrefix, RootFolder), FileAttributes(item),
                         FileDate(item.Time));
      continue;
    }
    const std::string path = folderPrefix + item.Name;
    if ((item.Attr & rtl::os::faDirectory) != 0) {
      if (withFolderEntries)
        AddFolderEntries(StripRootFolder(path + rtl::os::PathDelim, RootFolder),
                         FileAttributes(item), FileDate(item.Time));
      if (WithSubFolders) AddFolderWalk(path, RootFolder, Mask, WithSubFolders);
      continue;
    }
    if (rtl::MatchesFileMask(path, Mask)) AddFileEntry(path, StripRootFolder(path, RootFolder));
  }
  return true;
}

TOvraZipEntriesEntry* TOvraZipEntries::AddFileEntry(const std::string& FilePath,
                                                    const std::string& EntryName) {
  rtl::os::TFileSearch search(FilePath, rtl::os::faAnyFile);
  rtl::os::TSearchRec item;
  if (!search.Next(item)) return nullptr;
  rtl::TFileStream file(FilePath, rtl::fmOpenRead | rtl::fmShareDenyNone);
  return AddStreamEntry(EntryName, FileAttributes(item), FileDate(item.Time), file);
}

// The comparison ignores case, but the result keeps the case of Path. With '/' as delimiter, root
// "/a" or "/a/" turns "/a/b/c.txt" into "b/c.txt"; a path that does not start with the root is
// returned whole.
std::string TOvraZipEntries::StripRootFolder(const std::string& Path,
                                             const std::string& RootFolder) const {
  if (RootFolder.empty()) return Path;
  if (rtl::Pos(rtl::AnsiLowerCase(RootFolder), rtl::AnsiLowerCase(Path)) != 1) return Path;
  std::string result = Path.substr(RootFolder.size());
  if (!result.empty() && result[0] == rtl::os::PathDelim) result.erase(0, 1);
  return result;
}

}  // namespace ovrazip
