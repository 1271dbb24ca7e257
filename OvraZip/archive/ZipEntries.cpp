// TOvraZipEntries: the collection's own members, and its operations handed
// to the layers that do them: loading to read/DirectoryLoading.cpp,
// extraction to read/Extraction.cpp, adding and removal to write/.
#include "OvraZip/ZipEntries.h"

#include <exception>
#include <functional>
#include <optional>

#include "OvraZip/ZipComponent.h"
#include "archive/ArchiveState.h"
#include "archive/FileMetadata.h"
#include "format/ZipFormat.h"
#include "read/EntryPassword.h"
#include "read/Extraction.h"
#include "read/NameIndex.h"
#include "rtl/AnsiStrings.h"
#include "rtl/Masks.h"
#include "rtl/Os.h"
#include "write/AddFiles.h"
#include "write/AddStream.h"
#include "write/RemoveEntry.h"

namespace ovrazip {

TOvraZipEntries::TOvraZipEntries(TOvraZip* owner)
    : FOwnerZip(owner), FNameIndex(std::make_unique<TNameIndex>()) {}

// Defined here, where read/NameIndex.h is included, because destroying the unique_ptr needs the
// complete TNameIndex.
TOvraZipEntries::~TOvraZipEntries() = default;

int TOvraZipEntries::IndexOfName(const std::string& name) const {
  return FNameIndex->Find(*this, name);
}

int TOvraZipEntries::IndexOfStoredName(const std::string& stored) const {
  return FNameIndex->FindStored(*this, stored);
}

// The cast is unchecked: it relies on the collection holding nothing but TOvraZipEntriesEntry
// items, the type both Add overloads put in.
TOvraZipEntriesEntry* TOvraZipEntries::GetEntry(int index) const {
  return static_cast<TOvraZipEntriesEntry*>(Item(index));
}

TOvraZipEntriesEntry* TOvraZipEntries::Add() {
  return Add(std::make_unique<TOvraZipEntriesEntry>(this));
}

// The collection takes ownership through Adopt. The pointer returned is for use only and must not
// be deleted by the caller.
TOvraZipEntriesEntry* TOvraZipEntries::Add(std::unique_ptr<TOvraZipEntriesEntry> entry) {
  return static_cast<TOvraZipEntriesEntry*>(&Adopt(std::move(entry)));
}

uint32_t TOvraZipEntries::StringCrc32(const std::string& data) {
  return Crc32(data.data(), data.size());
}

// Compares without regard to case but cuts from Path as given, so the remainder keeps its own
// case. With root "/data", "/data/Sub/a.txt" becomes "Sub/a.txt". A path that does not begin with
// the root comes back unchanged.
std::string TOvraZipEntries::StripRootFolder(const std::string& Path,
                                             const std::string& RootFolder) const {
  if (RootFolder.empty()) return Path;
  // Pos counts from 1, so 1 means a match at the very start; a match further on does not count.
  if (rtl::Pos(rtl::AnsiLowerCase(RootFolder), rtl::AnsiLowerCase(Path)) != 1) return Path;
  std::string result = Path.substr(RootFolder.size());
  if (!result.empty() && result[0] == rtl::os::PathDelim) result.erase(0, 1);
  return result;
}

// --- Selection and extraction (read/) ---

void TOvraZipEntries::SelectMatching(const std::string& Mask) {
  for (TOvraZipEntriesEntry& entry : *this)
    if (rtl::MatchesFileMask(ToLocalName(DecodedName(entry.CentralHeader)), Mask))
      entry.Marked = true;
}

// Extracts the marked entries, on the pool when it has more than one thread and more than one
// entry is marked, else one after another in the loop below.
void TOvraZipEntries::ExtractSelectedTo(const std::string& TargetFolder) {
  TOvraZip& zip = *OwnerZip();
  if (zip.State().Pool().Threads() > 1 && MoreThanOneMarked(*this))
    return ExtractOnThreads(*this, TargetFolder);
  TOverwriteAction action = zip.OverwriteAction();
  std::exception_ptr firstError;
  // The order of these declarations matters: folders is built on tree, and locals are destroyed in
  // reverse, so tree outlives it.
  TTargetTree tree(TargetFolder);
  TFolderFinish folders(zip, tree, rtl::os::FileCreationMask());
  std::optional<TUnpackTools> tools;
  // Builds the unpacking tools at the first request and hands the same ones to later entries. The
  // archive is checked at every request, not just the first, since the tools are made from it and
  // handlers run between entries.
  const std::function<TUnpackTools&()> toolsOnce = [&]() -> TUnpackTools& {
    zip.RequireOpenArchive("read an entry");
    if (!tools)
      tools.emplace(zip.State().UnpackTools(zip.State().Archive(), folders.CreationMask()));
    return *tools;
  };
  for (TOvraZipEntriesEntry& entry : *this) {
    if (!entry.Marked) continue;
    try {
      ExtractMarked(*this, entry, tree, action, folders, toolsOnce);
    } catch (const std::exception& e) {
      // Without ContinueOnError the first failure ends the loop. With it, if entries 2 and 5 fail,
      // OnExtractError hears of both, the others are still extracted, and the exception of entry 2
      // is thrown after the loop.
      if (!zip.ContinueOnError()) throw;
      // Holding the exception_ptr keeps the original exception, with its own type, alive past this
      // catch block.
      if (!firstError) firstError = std::current_exception();
      if (zip.OnExtractError()) zip.OnExtractError()(zip, entry, e);
    }
  }
  if (firstError) std::rethrow_exception(firstError);
}

// Extracts one entry to the exact name given, whether or not it is marked. A folder entry has no
// data to unpack, so it returns before the open archive is required or a password asked for.
void TOvraZipEntries::ExtractToFile(TOvraZipEntriesEntry& Entry, const std::string& FileName) {
  TOvraZip& zip = *OwnerZip();
  const uint32_t mask = rtl::os::FileCreationMask();
  if (IsFolder(Entry)) {
    rtl::os::ForceDirectories(FileName);
    ApplyFileMetadata(zip, Entry, FileName, true, mask);
    return;
  }
  zip.RequireOpenArchive("read an entry");
  AskPassword(zip, Entry);
  TUnpackTools tools = zip.State().UnpackTools(zip.State().Archive(), mask);
  // The target's folder is opened first and the file is then named within it; the full FileName
  // goes along as well.
  ExtractFileInto(*this, Entry, rtl::TFolder::Open(rtl::FolderOf(FileName)),
                  rtl::FileNameOf(FileName), FileName, tools);
}

void TOvraZipEntries::ExtractToStream(TOvraZipEntriesEntry& Entry, rtl::TStream& Stream) {
  TOvraZip& zip = *OwnerZip();
  zip.RequireOpenArchive("read an entry");
  AskPassword(zip, Entry);
  // The creation mask is 0 because the data goes to the caller's stream, and no file is created
  // whose mode it could limit.
  TUnpackTools tools = zip.State().UnpackTools(zip.State().Archive(), 0);
  UnpackEntry(*this, Entry, Stream, tools);
}

// Takes the same path as a real extraction, with the output thrown away, so a bad entry shows as
// the exception ExtractToStream throws.
void TOvraZipEntries::TestEntry(TOvraZipEntriesEntry& Entry) {
  TDiscardingStream sink;
  ExtractToStream(Entry, sink);
}

// Reports each marked entry to Tested, with the exception on failure or null on success. An entry
// that fails does not stop the rest. Given a Sink, the data goes to the stream it makes for the
// entry instead of being discarded.
void TOvraZipEntries::TestSelected(const TOnEntryTested& Tested, const TEntrySink& Sink) {
  if (OwnerZip()->State().Pool().Threads() > 1 && MoreThanOneMarked(*this))
    return TestOnThreads(*this, Tested, Sink);
  for (TOvraZipEntriesEntry& entry : *this) {
    if (!entry.Marked) continue;
    try {
      if (Sink) {
        const std::unique_ptr<rtl::TStream> sink = Sink(entry);
        ExtractToStream(entry, *sink);
        // Flushed inside the try, so that an error in writing out the last data counts as a
        // failure of this entry.
        sink->Flush();
      } else {
        TestEntry(entry);
      }
    } catch (const std::exception& e) {
      // The pointer is to the exception being handled, so Tested must not keep it after it
      // returns.
      Tested(entry, &e);
      continue;
    }
    // Outside the try on purpose: an exception thrown by Tested itself leaves the loop and is not
    // reported as a failure of the entry.
    Tested(entry, nullptr);
  }
}

// --- Adding and removal (write/) ---

TOvraZipEntriesEntry* TOvraZipEntries::AddStreamEntry(const std::string& EntryName,
                                                      uint16_t Attributes, rtl::TDateTime Date,
                                                      rtl::TStream& Source,
                                                      const TFileOrigin* Origin) {
  // The ovrazip:: is needed here and in the forwards below: without it the lookup stops at the
  // member of the same name, which does not take the collection as an argument.
  return ovrazip::AddStreamEntry(*this, EntryName, Attributes, Date, Source, Origin);
}

bool TOvraZipEntries::AddFolderEntries(const std::string& EntryName, uint16_t Attributes,
                                       rtl::TDateTime Date, const std::string& FolderPath) {
  return ovrazip::AddFolderEntries(*this, EntryName, Attributes, Date, FolderPath);
}

TOvraZipEntriesEntry* TOvraZipEntries::AddStreamFast(const std::string& EntryName,
                                                     uint16_t Attributes, rtl::TDateTime Date,
                                                     rtl::TStream& Source,
                                                     const TFileOrigin* Origin) {
  return ovrazip::AddStreamFast(*this, EntryName, Attributes, Date, Source, Origin);
}

TOvraZipEntriesEntry* TOvraZipEntries::AddStreamRebuild(const std::string& EntryName,
                                                        uint16_t Attributes, rtl::TDateTime Date,
                                                        rtl::TStream& Source,
                                                        const TFileOrigin* Origin) {
  return ovrazip::AddStreamRebuild(*this, EntryName, Attributes, Date, Source, Origin);
}

void TOvraZipEntries::AddAsOneChange(const std::function<void()>& adds) {
  // The callback runs inside the free function, which thereby decides what happens before and
  // after the adds it makes.
  ovrazip::AddAsOneChange(*this, adds);
}

bool TOvraZipEntries::AddFolderTree(const std::string& Folder, const std::string& RootFolder,
                                    const std::string& Mask, bool WithSubFolders) {
  return ovrazip::AddFolderTree(*this, Folder, RootFolder, Mask, WithSubFolders);
}

bool TOvraZipEntries::AddFolderWalk(const std::string& Folder, const std::string& RootFolder,
                                    const std::string& Mask, bool WithSubFolders) {
  return ovrazip::AddFolderWalk(*this, Folder, RootFolder, Mask, WithSubFolders);
}

TOvraZipEntriesEntry* TOvraZipEntries::AddFileEntry(const std::string& FilePath,
                                                    const std::string& EntryName) {
  return ovrazip::AddFileEntry(*this, FilePath, EntryName);
}

void TOvraZipEntries::QueueFileEntry(const std::string& FilePath, const std::string& EntryName,
                                     const rtl::os::TSearchRec* Found) {
  ovrazip::QueueFileEntry(*this, FilePath, EntryName, Found);
}

void TOvraZipEntries::QueueFolderEntries(const std::string& EntryName, uint16_t Attributes,
                                         rtl::TDateTime Date, const std::string& FolderPath) {
  ovrazip::QueueFolderEntries(*this, EntryName, Attributes, Date, FolderPath);
}

void TOvraZipEntries::WriteQueuedAdds() { ovrazip::WriteQueuedAdds(*this); }

void TOvraZipEntries::RemoveEntry(int32_t Index) { ovrazip::RemoveEntry(*this, Index); }

}  // namespace ovrazip
