// Operating-system services behind one interface; rtl/posix and rtl/win32
// hold the two implementations. Error codes are Windows codes on both
// platforms (see LastError).
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace rtl::os {

#if defined(_WIN32)
constexpr char PathDelim = '\\';
// Whether files carry POSIX permission bits (type and rwx bits, st_mode).
constexpr bool HasFileModes = false;
#else
constexpr char PathDelim = '/';
constexpr bool HasFileModes = true;
#endif

// File attribute bits (Windows values; POSIX derives them, see posix/Os.cpp).
constexpr uint32_t faReadOnly = 0x01;
constexpr uint32_t faHidden = 0x02;
constexpr uint32_t faSysFile = 0x04;
constexpr uint32_t faVolumeID = 0x08;
constexpr uint32_t faDirectory = 0x10;
constexpr uint32_t faArchive = 0x20;
constexpr uint32_t faAnyFile = 0x3F;

// Windows-style error code of the last failed call of this interface on this
// thread: 2 not found, 3 path not found, 4 too many open files, 5 access
// denied, 80 file exists, 101 disk full; on POSIX other errno values map to
// 1000 + errno.
int32_t LastError();
// Readable text for an error code, in the system's words.
std::string ErrorText(int32_t code);

// --- The command line ---
// Called first in main: on Windows, argc and argv become the wide command
// line as UTF-8 (with Expand, arguments holding * or ? expanded to the
// matching names by the C run-time, as a POSIX shell does), and a console
// shows our UTF-8 output as such while pipes and files get the bytes
// unchanged. Nothing changes on POSIX.
enum class Wildcards { Keep, Expand };
void PrepareCommandLine(int& argc, char**& argv, Wildcards wildcards);
// Whether word asks for help the platform's own way, as a first argument:
// "/?" on Windows (never expanded as a pattern), nothing on POSIX.
bool IsPlatformHelp(const std::string& word);
// For a program whose arguments mix paths with patterns of its own: on
// Windows, where no shell does it, the names matching a path whose last part
// holds * or ?, each with the path's folder part; the path itself when
// nothing matches (as a shell leaves it), and always on POSIX.
std::vector<std::string> ExpandWildcards(const std::string& path);

// --- Low-level files (used by TFileStream and the text-file routines) ---
using FileHandle = intptr_t;
constexpr FileHandle InvalidHandle = -1;

enum class Access { Read, Write, ReadWrite };
enum class Share { Exclusive, DenyWrite, DenyRead, DenyNone };

// All return InvalidHandle / false / -1 on failure and set LastError.
FileHandle FileCreate(const std::string& name, Share share);  // create anew, replacing
// Creates a file that must not exist yet; a link of that name is not followed.
FileHandle FileCreateNew(const std::string& name, Share share);
FileHandle FileOpen(const std::string& name, Access access, Share share);
int32_t FileRead(FileHandle h, void* buffer, int32_t count);
int32_t FileWrite(FileHandle h, const void* buffer, int32_t count);
int64_t FileSeek(FileHandle h, int64_t offset, int origin);  // origin 0 begin, 1 current, 2 end
bool FileTruncate(FileHandle h, int64_t size);               // sets the size (grows or shrinks)
int64_t FileSize(FileHandle h);
bool FileClose(FileHandle h);

// --- Directory search ---
struct TSearchRec {
  std::string Name;   // the item's name, no folder part
  uint32_t Attr = 0;  // fa* bits
  uint32_t Time = 0;  // last write, DOS date (high word) and time (low word), local time
  int64_t Size = 0;
};

// Search over a wildcard path ("dir/*.*"; "*.*" means every name, "." and
// ".." included) with an attribute mask: items whose attributes hold bits
// outside the mask among hidden, system, folder are left out, as on Windows.
class TFileSearch {
 public:
  TFileSearch(const std::string& pattern, uint32_t attrMask);
  ~TFileSearch();
  TFileSearch(const TFileSearch&) = delete;
  TFileSearch& operator=(const TFileSearch&) = delete;
  // Fills rec with the next item; false when there is none (or no search).
  bool Next(TSearchRec& rec);

 private:
  struct Impl;
  std::unique_ptr<Impl> FImpl;
};

// The processors this process may run on (its affinity), at least 1.
int ProcessorCount();

bool FileExists(const std::string& name);        // a file, not a folder
bool DirectoryExists(const std::string& name);   // a folder
bool CreateDir(const std::string& name);         // one level
bool ForceDirectories(const std::string& name);  // with missing parents
bool RemoveDir(const std::string& name);         // an empty folder
bool FileSetAttr(const std::string& name, uint32_t attr);
uint32_t FileGetAttr(const std::string& name);  // 0xFFFFFFFF when absent
std::string GetCurrentDir();
// The temporary folder, ending in the path delimiter ($TMPDIR else /tmp on POSIX).
std::string GetTempPath();
// Creates a new empty file with a unique name in folder; its full name, or
// empty on failure.
std::string GetTempFileName(const std::string& folder, const std::string& prefix);
bool CopyFile(const std::string& source, const std::string& target, bool failIfExists);
bool DeleteFile(const std::string& name);
// Renames a file, replacing an existing target, on the same volume.
bool RenameFile(const std::string& from, const std::string& to);
// Moves a folder with its contents to the recycle bin (desktop trash); where
// the volume has none, deletes it for good. False on failure.
bool MoveToRecycleBin(const std::string& path);

// Bytes in the system's 8-bit code page (as names in archives stored
// without the UTF-8 flag are) in our strings: UTF-8 on Windows; elsewhere
// our strings are the system's own bytes and these stay as they are.
std::string FromSystemCodePage(const std::string& bytes);
// The other way, where the two differ (Windows): s in the system's code
// page when that holds every character of s. False when it does not, and on
// POSIX.
bool ToSystemCodePage(const std::string& s, std::string& bytes);

using TGUID = std::array<uint8_t, 16>;  // in registry-text byte order
TGUID CreateGuid();
// "{XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}", upper-case digits.
std::string GuidToString(const TGUID& guid);

// --- Replacing a file by a new one written beside it ---

// Creates name, which must not exist yet (a link of that name is not
// followed), readable and writable by the user alone. False on failure.
// (Files put in place whole are staged by rtl/StagedFile.h.)
bool CreatePrivateFile(const std::string& name);
// Whether path itself is a symbolic link (on Windows: a reparse point).
bool IsSymbolicLink(const std::string& path);
// Whether path is a device, pipe or socket: no file to replace by another.
bool IsSpecialFile(const std::string& path);
// Path with every symbolic link in it resolved; path itself when that fails.
std::string ResolvedPath(const std::string& path);
// Writes what the system holds of the file's data to the disk.
bool SyncFile(const std::string& name);

// --- Modification times and permission bits ---

// A moment in UTC: seconds since 1970-01-01 and the nanoseconds past them.
struct TFileTime {
  int64_t Seconds = 0;
  uint32_t Nanoseconds = 0;
};

// The moment of a local date and time, with the daylight saving rule the
// system has for that date. False for a time the system cannot place.
bool LocalTimeToFileTime(int year, int month, int day, int hour, int minute, int second,
                         TFileTime& result);
// Sets the modification time of a file or folder; its access time is kept.
bool SetFileModified(const std::string& path, const TFileTime& time);
// The same for a file open for writing, in one call and without its name.
bool SetOpenFileModified(FileHandle handle, const TFileTime& time);

struct TFileStatus {
  uint32_t Mode = 0;  // type and permission bits; 0 where files have none
  TFileTime Modified;
  int64_t Size = 0;
};
// What path (a link followed) carries; false when it cannot be read.
bool GetFileStatus(const std::string& path, TFileStatus& status);
// The same of an open file, in one call.
bool GetOpenFileStatus(FileHandle handle, TFileStatus& status);
// The permission bits new files do not get (the umask); 0 on Windows.
// Reading it sets it for a moment: not while other threads make files.
uint32_t FileCreationMask();
// Sets the permission bits of path, a link not followed (POSIX; nothing to
// do on Windows).
bool SetFileMode(const std::string& path, uint32_t mode);
// The same for an open file.
bool SetOpenFileMode(FileHandle handle, uint32_t mode);

// --- Private work, identities and locks (posix/FileSafety.cpp, win32/FileSafety.cpp) ---

// A folder only the user can open (0700 on POSIX; on Windows it takes the
// protection of its parent, the user's own temporary folder).
bool CreatePrivateDir(const std::string& name);
// Deletes a folder with everything in it for good.
bool RemoveTree(const std::string& path);
// Whether the item at path (not following a link) belongs to the user and
// was last written more than seconds ago.
bool OwnedAndOlderThan(const std::string& path, int64_t seconds);

// What tells two names of one file apart from two files: device and inode
// on POSIX, volume serial and file index on Windows.
struct TFileIdentity {
  uint64_t Volume = 0;
  uint64_t Index = 0;
  friend bool operator==(const TFileIdentity&, const TFileIdentity&) = default;
  friend auto operator<=>(const TFileIdentity&, const TFileIdentity&) = default;
};
// The identity of the file at path, links followed; false when there is none.
bool GetFileIdentity(const std::string& path, TFileIdentity& identity);
// The identity of the file open as handle.
bool GetHandleIdentity(FileHandle handle, TFileIdentity& identity);

// How many names (hard links) the file at path has, links followed; 0 when
// it cannot be read.
int32_t LinkCount(const std::string& path);
// Gives the file existing the further name name, on the same volume; false
// where the system or the file system cannot (no hard links, another volume).
bool LinkFile(const std::string& existing, const std::string& name);

// Opens or creates the lock file name and waits for an exclusive lock on it
// (flock / LockFileEx). A lock file that the run holding it removed meanwhile
// is taken afresh, so the lock held is always on the file at name.
// InvalidHandle on failure. Given busy, it does not wait: where another
// holds the lock it fails at once with *busy set.
FileHandle LockFile(const std::string& name, bool* busy = nullptr);
// Removes the lock file and releases the lock. A run that is killed leaves
// the file, whose lock the system releases.
void UnlockFile(FileHandle lock, const std::string& name);

// --- File names ---

// Whether two names differing in letter case name the same file (Windows)
// or two files (POSIX).
bool FileNamesIgnoreCase();

// --- Console ---

// Whether standard error is a terminal (progress lines go there only then).
bool StdErrIsTerminal();
// From now on stdout passes bytes unchanged (no CR put before LF on Windows).
void SetStdoutBinary();
// A handle of its own on standard input, in binary mode; InvalidHandle on
// failure.
FileHandle DuplicateStdin();
// Whether the file of h can be read at any offset (a file on disk, not a
// pipe, a terminal or a device).
bool IsSeekableFile(FileHandle h);
// Shows prompt on the process's terminal and reads a line typed there
// without echo, its line end dropped (for passwords); false when there is
// no terminal or it cannot be read.
bool ReadHiddenLine(const std::string& prompt, std::string& line);

}  // namespace rtl::os
