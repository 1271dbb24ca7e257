// Files written whole under a temporary name and then put in place: the one
// way the programs replace or create a file. Also the guard of temporary
// files that are never put in place, and the list of what this process has
// staged, which a signal handler can empty.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "rtl/Os.h"
#include "rtl/Streams.h"

namespace rtl {

// How a temporary name is made from its target's: Mark appended, then, where
// Unique, 32 hexadecimal digits, so that runs at once never meet.
struct TTempNamePattern {
  const char* Mark;
  bool Unique;
};

// The temporary name of pattern for target (a path or a file name).
std::string TemporaryName(const std::string& target, const TTempNamePattern& pattern);

// Whether name is what staging a file named target under a Unique pattern
// of mark gives: target, mark and exactly 32 hexadecimal digits.
bool IsStagedName(const std::string& name, const std::string& target, const char* mark);
// Removes what killed runs staging target (a path) under mark left beside
// it: only files of such names. The caller makes sure that no live run is
// staging target now (it holds target's lock, or writes target itself).
void RemoveStagedLeftovers(const std::string& target, const char* mark);

// Removes from folder this user's files and folders whose names accept
// takes and that were last written more than a day ago: what killed runs
// left in the temporary folder.
void RemoveStaleTemporaries(const std::string& folder,
                            const std::function<bool(const std::string& name)>& accept);

// The folder part of path (the current folder when it has none) and its
// file name.
std::string FolderOf(const std::string& path);
std::string FileNameOf(const std::string& path);

// A folder held open, in which files are created, renamed and removed by
// their names in it (POSIX: a descriptor and the *at calls; Windows: a
// handle held beside the folder's path, opened without FILE_SHARE_DELETE
// for a child, so that it cannot be renamed or removed meanwhile). A child
// holds its parent: the whole way down stays held while it is.
class TFolder : public std::enable_shared_from_this<TFolder> {
 public:
  // The folder at path as named: links in it are followed, that being the
  // user's choice. Nullptr on failure, LastError set.
  static std::shared_ptr<const TFolder> Open(const std::string& path);
  // The folder name inside this one, a link of that name refused.
  std::shared_ptr<const TFolder> OpenChild(const std::string& name) const;
  // The same, made first when there is nothing of that name; made tells
  // whether it was.
  std::shared_ptr<const TFolder> MakeChild(const std::string& name, bool& made) const;
  ~TFolder();
  TFolder(const TFolder&) = delete;
  TFolder& operator=(const TFolder&) = delete;

  const std::string& Path() const { return FPath; }
  os::FileHandle Handle() const { return FHandle; }
  std::string PathOf(const std::string& name) const;

  // What name is in this folder, a link not followed.
  enum class TKind { None, File, Folder, Link, Special };
  TKind KindOf(const std::string& name) const;
  // Name's time and permission bits, a link of that name not followed; an
  // empty name is the folder itself. False on failure.
  bool SetModified(const std::string& name, const os::TFileTime& time) const;
  bool SetMode(const std::string& name, uint32_t mode) const;
  // Name's attribute bits (os::faReadOnly and the like), as os::FileSetAttr.
  bool SetAttributes(const std::string& name, uint32_t attributes) const;
  // Removes the empty folder name inside this one.
  bool RemoveChild(const std::string& name) const;
  // Removes the file (or link) name inside this one.
  bool RemoveFile(const std::string& name) const;
  // The names in this folder but . and ..; empty when it cannot be read.
  std::vector<std::string> Names() const;
  // The device or pipe name opened for writing, a link not followed;
  // InvalidHandle on failure, LastError set.
  os::FileHandle OpenSpecial(const std::string& name) const;

 private:
  friend struct TFolderMaker;
  TFolder(std::string path, os::FileHandle handle, std::shared_ptr<const TFolder> parent)
      : FPath(std::move(path)), FHandle(handle), FParent(std::move(parent)) {}
  std::string FPath;
  os::FileHandle FHandle;
  std::shared_ptr<const TFolder> FParent;
};

// How a temporary file comes to be: created here, new (a link of its name
// not followed), with Mode's permission bits before the umask; or only
// named, the caller creating it.
struct TCreation {
  bool Create;
  uint32_t Mode;
};
constexpr TCreation kPrivateFile{true, 0600};
constexpr TCreation kNewFile{true, 0666};
constexpr TCreation kNamedOnly{false, 0};

// A temporary file, removed when the guard goes unless it was put in place,
// and listed meanwhile for RemoveStagedFiles.
class TTemporaryFile {
 public:
  // Nullptr on failure, LastError set.
  static std::unique_ptr<TTemporaryFile> Create(std::shared_ptr<const TFolder> folder,
                                                const std::string& name, TCreation how);
  // A file already made at path (os::GetTempFileName), or nothing there yet.
  static std::unique_ptr<TTemporaryFile> Adopt(const std::string& path);
  virtual ~TTemporaryFile();
  TTemporaryFile(const TTemporaryFile&) = delete;
  TTemporaryFile& operator=(const TTemporaryFile&) = delete;

  const std::string& Path() const { return FPath; }
  // A stream on the file as created (once; nullptr for kNamedOnly). It must
  // be gone before the file is committed.
  std::unique_ptr<TFileStream> TakeStream();
  // Removes the file now; true when it is gone.
  bool Remove();
  // The file stays where it is, no longer removed by the guard.
  void Keep() { Release(); }

 protected:
  TTemporaryFile(std::shared_ptr<const TFolder> folder, std::string name, os::FileHandle handle,
                 int slot);
  const TFolder& Folder() const { return *FFolder; }
  const std::string& Name() const { return FName; }
  void CloseHandle();
  // The file is no longer ours to remove.
  void Release();

 private:
  std::shared_ptr<const TFolder> FFolder;
  std::string FName, FPath;
  os::FileHandle FHandle;
  int FSlot;  // in the list of staged files; -1 when not listed
  bool FReleased = false;
};

// What Commit does besides the rename.
struct TCommitOptions {
  enum class TPermissions { OfTarget, OfFile, AsIs };
  // The target's (where it exists), those of PermissionsOf, or the file's
  // own as created or set.
  TPermissions Permissions = TPermissions::OfTarget;
  std::string PermissionsOf;
  // The file's data and then the folder synced to the disk. Extraction does
  // without, as the many files it makes would pay dearly.
  bool Sync = true;
};

// A new file for target, staged beside it in target's folder under a
// temporary name, then put in its place whole by Commit: synced, given
// permissions and owner, renamed over target (on Windows retried while
// another process holds target), and the folder synced. At every instant
// target is its old self or the whole new file.
class TStagedFile : public TTemporaryFile {
 public:
  // Nullptr on failure, LastError set.
  static std::unique_ptr<TStagedFile> Create(const std::string& target,
                                             const TTempNamePattern& pattern, TCreation how);
  static std::unique_ptr<TStagedFile> Create(std::shared_ptr<const TFolder> folder,
                                             const std::string& target,
                                             const TTempNamePattern& pattern, TCreation how);
  // False on failure, LastError set; the file is then still staged.
  bool Commit(const TCommitOptions& options = {});

 private:
  TStagedFile(std::shared_ptr<const TFolder> folder, std::string name, os::FileHandle handle,
              int slot, std::string target)
      : TTemporaryFile(std::move(folder), std::move(name), handle, slot),
        FTarget(std::move(target)) {}
  std::string FTarget;
};

// Removes every listed temporary file: what a handler of a signal that ends
// the run calls. Async-signal-safe on POSIX (no allocation, no lock).
void RemoveStagedFiles() noexcept;

}  // namespace rtl
