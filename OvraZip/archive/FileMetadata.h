// What files carry besides their bytes, both ways: modification times and
// Unix permission bits read from entries and given to extracted files
// (RestoreTimes, UnixModes), and taken from files on disk into new entries
// as Info-ZIP stores them. Internal to the component.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "OvraZip/ZipEntries.h"
#include "rtl/Os.h"
#include "rtl/StagedFile.h"

namespace ovrazip {

class TOvraZip;

// The entry's modification time: from an NTFS or extended-timestamp extra
// field when it has one, else its DOS date and time read as local time.
std::optional<rtl::os::TFileTime> EntryModified(const TOvraZipEntriesEntry& entry);

// The rwxrwxrwx bits for the extracted file (folder false) or folder of an
// entry made on Unix whose mode is of that kind; none for other entries,
// links among them.
std::optional<uint32_t> EntryPermissions(const TOvraZipEntriesEntry& entry, bool folder);

// Gives path, where entry was extracted, what the component's RestoreTimes
// and UnixModes ask for, the bits of creationMask (the umask) taken away.
// True when it set the permission bits.
bool ApplyFileMetadata(const TOvraZip& zip, const TOvraZipEntriesEntry& entry,
                       const std::string& path, bool folder, uint32_t creationMask);
// The same for name in the held folder at (empty: at itself), a link of
// that name not followed.
bool ApplyFileMetadata(const TOvraZip& zip, const TOvraZipEntriesEntry& entry,
                       const rtl::TFolder& at, const std::string& name, bool folder,
                       uint32_t creationMask);
// The same for a file open for writing, set through its handle: no call
// finds the file by its name again.
bool ApplyFileMetadata(const TOvraZip& zip, const TOvraZipEntriesEntry& entry,
                       rtl::os::FileHandle file, uint32_t creationMask);

// The origin of path when the component's UnixModes applies here.
std::optional<TFileOrigin> FileOriginFor(const TOvraZip& zip, const std::string& path);
// The same from what the file's status says.
std::optional<TFileOrigin> FileOriginOf(const TOvraZip& zip, const rtl::os::TFileStatus& status);
// The extended-timestamp field of a modification time; empty when the time
// does not fit its 32-bit seconds.
std::string ExtendedTimeField(const rtl::os::TFileTime& modified);

}  // namespace ovrazip
