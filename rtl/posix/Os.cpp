// POSIX implementation of the OS services. Error codes are mapped onto the
// Windows codes the rest of the program expects.
#include "rtl/Os.h"
#include "rtl/OsLastError.h"

#include <dirent.h>
#include <fcntl.h>
#include <fnmatch.h>
#include <ftw.h>
#include <gio/gio.h>
#include <sched.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <unistd.h>
#include <uuid/uuid.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <vector>

namespace rtl::os {

namespace {

// Each thread sees only the codes of its own calls. Success does not clear the value, so it means
// something only right after a call that reported failure.
thread_local int32_t gLastError = 0;

// Several errno values share one code, so the way back is not exact. What has no case is moved up
// by 1000, clear of the small Windows codes: EINVAL, 22 on Linux, becomes 1022, and ErrorText can
// still find its message.
int32_t MapErrno(int e) {
  switch (e) {
    case ENOENT:
      return 2;
    case ENOTDIR:
      return 3;
    case EMFILE:
    case ENFILE:
      return 4;
    case EACCES:
    case EPERM:
    case EROFS:
    case EISDIR:  // Windows denies access to a folder opened as a file
      return 5;
    case EEXIST:
      return 80;
    case ENOSPC:
    case EDQUOT:
    case EFBIG:
      return 101;
    default:
      return 1000 + e;
  }
}

// Must run before any other call that may change errno, which is why the failure paths below call
// it ahead of close.
void SetErrorFromErrno() { gLastError = MapErrno(errno); }

int ToFd(FileHandle h) { return static_cast<int>(h); }

}  // namespace

int32_t LastError() { return gLastError; }

void internal::SetLastErrorCode(int32_t code) { gLastError = code; }
// The file helpers in FileReplace.cpp and FileSafety.cpp report through this, so their failures
// reach the same per-thread code that LastError returns.
void internal::SetLastErrorFromSystem() { SetErrorFromErrno(); }

// Undoes MapErrno with one errno value for each code: a read-only file system (EROFS) was stored
// as 5 and so reads as the EACCES message. Codes above 1000 give back their errno, 1022 the text
// of 22; others, such as 32, come out as "Error 32".
std::string ErrorText(int32_t code) {
  switch (code) {
    case 2:
      return std::strerror(ENOENT);
    case 3:
      return std::strerror(ENOTDIR);
    case 4:
      return std::strerror(EMFILE);
    case 5:
      return std::strerror(EACCES);
    case 80:
      return std::strerror(EEXIST);
    case 101:
      return std::strerror(ENOSPC);
    default:
      if (code > 1000) return std::strerror(code - 1000);
      return "Error " + std::to_string(code);
  }
}

// --- Low-level files ---
// POSIX has no share modes; Share is accepted and ignored.

FileHandle FileCreate(const std::string& name, Share) {
  int fd;
  do {
    // An existing file is emptied at once. The mode 0666 counts only for a new file and is cut
    // down by the umask.
    fd = ::open(name.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) {
    SetErrorFromErrno();
    return InvalidHandle;
  }
  return fd;
}

FileHandle FileCreateNew(const std::string& name, Share) {
  int fd;
  do {
    // O_EXCL makes the check and the creation one step, so two processes cannot both succeed.
    // Whatever already has the name, a symbolic link included, gives EEXIST and thus code 80.
    fd = ::open(name.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0666);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) {
    SetErrorFromErrno();
    return InvalidHandle;
  }
  return fd;
}

FileHandle FileOpen(const std::string& name, Access access, Share) {
  int flags = O_CLOEXEC;
  switch (access) {
    case Access::Read:
      flags |= O_RDONLY;
      break;
    case Access::Write:
      flags |= O_WRONLY;
      break;
    case Access::ReadWrite:
      flags |= O_RDWR;
      break;
  }
  int fd;
  do {
    fd = ::open(name.c_str(), flags);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) {
    SetErrorFromErrno();
    return InvalidHandle;
  }
  // POSIX lets a folder be opened for reading, so it has to be turned away here. For the writing
  // modes open itself fails with EISDIR, which maps to the same 5.
  struct stat st;
  if (::fstat(fd, &st) == 0 && S_ISDIR(st.st_mode)) {
    ::close(fd);
    gLastError = 5;  // as Windows does for a folder
    return InvalidHandle;
  }
  return fd;
}

// One read, restarted only when a signal interrupts it: the result may be less than count, as with
// a pipe, and 0 at the end of the file. A negative count reads nothing.
int32_t FileRead(FileHandle h, void* buffer, int32_t count) {
  if (count < 0) count = 0;
  ssize_t n;
  do {
    n = ::read(ToFd(h), buffer, static_cast<size_t>(count));
  } while (n < 0 && errno == EINTR);
  if (n < 0) {
    SetErrorFromErrno();
    return -1;
  }
  return static_cast<int32_t>(n);
}

int32_t FileWrite(FileHandle h, const void* buffer, int32_t count) {
  if (count < 0) count = 0;
  const char* p = static_cast<const char*>(buffer);
  size_t left = static_cast<size_t>(count);
  // A short write is continued, so callers see all or an error.
  while (left > 0) {
    ssize_t n = ::write(ToFd(h), p, left);
    if (n < 0) {
      if (errno == EINTR) continue;
      SetErrorFromErrno();
      // Earlier rounds may have written part of the data already; the file position then stands
      // after that part.
      return -1;
    }
    p += n;
    left -= static_cast<size_t>(n);
  }
  return count;
}

int64_t FileSeek(FileHandle h, int64_t offset, int origin) {
  // An origin other than 1 or 2 counts from the start of the file. A pipe cannot seek: ESPIPE, 29
  // on Linux, is reported as 1029.
  int whence = origin == 1 ? SEEK_CUR : origin == 2 ? SEEK_END : SEEK_SET;
  off_t r = ::lseek(ToFd(h), static_cast<off_t>(offset), whence);
  if (r < 0) {
    SetErrorFromErrno();
    return -1;
  }
  return r;
}

namespace {

// Returns the errno value, or 0, instead of setting the last error. posix_fallocate reports the
// same way, so FileTruncate can treat both results alike.
int Truncate(int fd, int64_t size) {
  int r;
  do {
    r = ::ftruncate(fd, static_cast<off_t>(size));
  } while (r < 0 && errno == EINTR);
  return r < 0 ? errno : 0;
}

// Zeros written over [from, to): for file systems that cannot allocate.
int WriteZeros(int fd, int64_t from, int64_t to) {
  static const char zeros[65536] = {};
  while (from < to) {
    // Growing from 100 to 70000 takes one piece of 65536 bytes and one of 4364. pwrite leaves the
    // file position where the caller had it.
    const size_t piece = static_cast<size_t>(std::min<int64_t>(to - from, sizeof zeros));
    const ssize_t n = ::pwrite(fd, zeros, piece, static_cast<off_t>(from));
    if (n < 0 && errno == EINTR) continue;
    // A write that takes nothing counts as a full disk; otherwise the loop could go on without
    // moving ahead.
    if (n <= 0) return n < 0 ? errno : ENOSPC;
    from += n;
  }
  return 0;
}

}  // namespace

// Sets the size in either direction without moving the file position. If growing fails, the file
// is cut back to its old length and the first error is reported.
bool FileTruncate(FileHandle h, int64_t size) {
  const int fd = ToFd(h);
  struct stat st;
  if (::fstat(fd, &st) != 0) {
    SetErrorFromErrno();
    return false;
  }
  const int64_t old = st.st_size;
  int e;
  if (size <= old) {
    e = Truncate(fd, size);
  } else {
    // Growing must reserve the disk space: a sparse range would let a write
    // into it fail later, after the caller overwrote what it could not undo.
    do {
      e = ::posix_fallocate(fd, static_cast<off_t>(old), static_cast<off_t>(size - old));
    } while (e == EINTR);
    // The file system may not offer preallocation. The size is then set first, which may leave a
    // hole, and writing zeros over the new range makes the file system allocate it or fail now.
    if (e == EOPNOTSUPP || e == EINVAL) {
      e = Truncate(fd, size);
      if (e == 0) e = WriteZeros(fd, old, size);
    }
    // The result is ignored on purpose here: e must keep the reason why growing failed.
    if (e != 0) Truncate(fd, old);
  }
  if (e != 0) {
    // The error came as a return value, while the mapping reads errno.
    errno = e;
    SetErrorFromErrno();
    return false;
  }
  return true;
}

int64_t FileSize(FileHandle h) {
  struct stat st;
  if (::fstat(ToFd(h), &st) != 0) {
    SetErrorFromErrno();
    return -1;
  }
  return st.st_size;
}

// The handle must not be used again after false either. A write error that the system held back
// can first show up here.
bool FileClose(FileHandle h) {
  // Linux releases the descriptor even when close reports EINTR: no retry.
  if (::close(ToFd(h)) != 0 && errno != EINTR) {
    SetErrorFromErrno();
    return false;
  }
  return true;
}

// --- Attributes and times ---

namespace {

// "/home/.cache/" gives ".cache", so a trailing delimiter does not hide the leading dot. The root
// "/" gives an empty name.
std::string BaseName(const std::string& path) {
  std::string p = path;
  while (p.size() > 1 && p.back() == PathDelim) p.pop_back();
  size_t slash = p.rfind(PathDelim);
  return slash == std::string::npos ? p : p.substr(slash + 1);
}

bool IsDotName(const std::string& name) { return name == "." || name == ".."; }

// Read-only goes by the owner's write bit alone, not by whether this process may write. Hidden
// comes from a leading dot in the name. Devices, pipes and sockets get neither the directory nor
// the archive bit.
uint32_t AttrFromStat(const struct stat& st, const std::string& name) {
  uint32_t attr = 0;
  if (S_ISDIR(st.st_mode))
    attr |= faDirectory;
  else if (S_ISREG(st.st_mode))
    attr |= faArchive;
  if ((st.st_mode & S_IWUSR) == 0) attr |= faReadOnly;
  if (!name.empty() && name[0] == '.' && !IsDotName(name)) attr |= faHidden;
  return attr;
}

// DOS date in the high word, DOS time in the low word; clamped to the range
// DOS can hold (1980 to 2107).
uint32_t DosDateTime(time_t t) {
  struct tm lt;
  // Month 1, day 1 and year offset 0: 1 January 1980, the earliest date the format holds, also
  // stands for a time that cannot be converted.
  if (localtime_r(&t, &lt) == nullptr) return (1u << 5 | 1u) << 16;
  int year = lt.tm_year + 1900;
  if (year < 1980) return (1u << 5 | 1u) << 16;
  if (year > 2107) return (127u << 9 | 12u << 5 | 31u) << 16 | (23u << 11 | 59u << 5 | 29u);
  // 15 March 2024, 13:45:30 gives 44, 3 and 15 for the date, 0x586F, and 13, 45 and 15 for the
  // time, 0x6DAF; together 0x586F6DAF. Seconds are halved, so an odd second is lost.
  uint32_t date = static_cast<uint32_t>((year - 1980) << 9 | (lt.tm_mon + 1) << 5 | lt.tm_mday);
  uint32_t time = static_cast<uint32_t>(lt.tm_hour << 11 | lt.tm_min << 5 | lt.tm_sec / 2);
  return date << 16 | time;
}

bool StatFollowing(const std::string& path, struct stat& st) {
  // A dangling link still shows up as an item.
  return ::stat(path.c_str(), &st) == 0 || ::lstat(path.c_str(), &st) == 0;
}

}  // namespace

// --- Directory search ---

struct TFileSearch::Impl {
  std::string Folder;  // with a trailing delimiter, or empty for the current one
  // Filled once by the constructor. The items themselves are looked at only in TFileSearch::Next,
  // so one deleted in between is passed over there.
  std::vector<std::string> Names;
  size_t Next = 0;
  uint32_t Excluded = 0;
};

namespace {

bool HasWildcards(const std::string& s) { return s.find_first_of("*?") != std::string::npos; }

// fnmatch knows sets, Windows wildcards do not: a '[' stands for itself.
std::string ToFnmatchPattern(const std::string& wildcard) {
  std::string out;
  for (char c : wildcard) {
    // A bracket set holding just '[' matches that character: "a[1].txt" becomes "a[[]1].txt". The
    // ']' left over is an ordinary character to fnmatch.
    if (c == '[')
      out += "[[]";
    else
      out += c;
  }
  return out;
}

bool MatchesWildcard(const std::string& wildcard, const std::string& name) {
  // On Windows "*.*" also means names without a dot, such as "README"; fnmatch would insist on the
  // dot.
  if (wildcard == "*" || wildcard == "*.*") return true;
  // FNM_NOESCAPE makes a backslash an ordinary character. Without FNM_PERIOD a '*' also matches a
  // leading dot, so dot files are left for the attribute mask to sort out.
  return ::fnmatch(ToFnmatchPattern(wildcard).c_str(), name.c_str(), FNM_NOESCAPE) == 0;
}

// "." and ".." first, as Windows returns them; the rest in byte order so
// that walks are the same on every run.
bool SearchOrder(const std::string& a, const std::string& b) {
  bool da = IsDotName(a), db = IsDotName(b);
  if (da != db) return da;
  return a < b;
}

}  // namespace

TFileSearch::TFileSearch(const std::string& pattern, uint32_t attrMask)
    : FImpl(std::make_unique<Impl>()) {
  // Of these four attributes, those the caller did not ask for rule an item out. With faDirectory
  // alone, folders and plain files are found but hidden ones are not. Read-only and archive never
  // exclude anything.
  FImpl->Excluded = ~attrMask & (faHidden | faSysFile | faVolumeID | faDirectory);
  size_t slash = pattern.rfind(PathDelim);
  std::string wildcard = slash == std::string::npos ? pattern : pattern.substr(slash + 1);
  FImpl->Folder = slash == std::string::npos ? std::string() : pattern.substr(0, slash + 1);
  // A plain name is looked up directly, without reading the folder. A pattern that ends in a
  // delimiter leaves no name and finds nothing.
  if (!HasWildcards(wildcard)) {
    struct stat st;
    if (!wildcard.empty() && StatFollowing(pattern, st))
      FImpl->Names.push_back(wildcard);
    else
      gLastError = 2;
    return;
  }
  DIR* dir = ::opendir(FImpl->Folder.empty() ? "." : FImpl->Folder.c_str());
  if (dir == nullptr) {
    // Code 3 tells a missing folder from a folder without a match, which is 2.
    gLastError = errno == ENOENT ? 3 : MapErrno(errno);
    return;
  }
  while (struct dirent* entry = ::readdir(dir)) {
    std::string name = entry->d_name;
    if (MatchesWildcard(wildcard, name)) FImpl->Names.push_back(name);
  }
  ::closedir(dir);
  std::sort(FImpl->Names.begin(), FImpl->Names.end(), SearchOrder);
  if (FImpl->Names.empty()) gLastError = 2;
}

TFileSearch::~TFileSearch() = default;

// The index moves on before the checks, so a skipped item is not tried again. At the end false is
// returned, with rec left alone and no error code set.
bool TFileSearch::Next(TSearchRec& rec) {
  while (FImpl->Next < FImpl->Names.size()) {
    const std::string& name = FImpl->Names[FImpl->Next++];
    struct stat st;
    if (!StatFollowing(FImpl->Folder + name, st)) continue;  // gone meanwhile
    uint32_t attr = AttrFromStat(st, name);
    if ((attr & FImpl->Excluded) != 0) continue;
    rec.Name = name;
    rec.Attr = attr;
    rec.Time = DosDateTime(st.st_mtime);
    rec.Size = S_ISDIR(st.st_mode) ? 0 : static_cast<int64_t>(st.st_size);
    return true;
  }
  return false;
}

// --- Files and folders ---

bool FileExists(const std::string& name) {
  struct stat st;
  // stat follows links: a dangling link does not exist here, though a search still lists it.
  // Devices and pipes count as files.
  return !name.empty() && ::stat(name.c_str(), &st) == 0 && !S_ISDIR(st.st_mode);
}

bool DirectoryExists(const std::string& name) {
  struct stat st;
  return !name.empty() && ::stat(name.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool CreateDir(const std::string& name) {
  if (::mkdir(name.c_str(), 0777) != 0) {
    SetErrorFromErrno();
    return false;
  }
  return true;
}

int ProcessorCount() {
  cpu_set_t set;
  // The affinity mask honours limits such as those set by taskset. The call fails if the kernel's
  // mask is larger than cpu_set_t; the count of online processors is used then.
  if (sched_getaffinity(0, sizeof set, &set) == 0) return std::max(1, CPU_COUNT(&set));
  const long online = sysconf(_SC_NPROCESSORS_ONLN);
  return online > 0 && online < 4096 ? static_cast<int>(online) : 1;
}

bool RemoveDir(const std::string& name) {
  if (::rmdir(name.c_str()) != 0) {
    SetErrorFromErrno();
    return false;
  }
  return true;
}

// Works from the outermost missing folder inwards: for "a/b/c" it first secures "a", then "a/b",
// then makes "c". Folders already made stay if a later one fails.
bool ForceDirectories(const std::string& name) {
  std::string dir = name;
  while (dir.size() > 1 && dir.back() == PathDelim) dir.pop_back();
  if (dir.empty()) {
    gLastError = 3;
    return false;
  }
  if (DirectoryExists(dir)) return true;
  size_t slash = dir.rfind(PathDelim);
  // A delimiter at position 0 is the root, which needs no creating.
  if (slash != std::string::npos && slash > 0 && !ForceDirectories(dir.substr(0, slash)))
    return false;
  // Another process may make the folder between the check and mkdir; that counts as success too.
  return CreateDir(dir) || DirectoryExists(dir);
}

bool FileSetAttr(const std::string& name, uint32_t attr) {
  struct stat st;
  if (::stat(name.c_str(), &st) != 0) {
    SetErrorFromErrno();
    return false;
  }
  mode_t mode = st.st_mode & 07777;
  // Only the owner's write bit changes, so 0664 becomes 0464 when made read-only. The other
  // attributes in attr have no effect.
  mode = (attr & faReadOnly) != 0 ? mode & ~S_IWUSR : mode | S_IWUSR;
  if (::chmod(name.c_str(), mode) != 0) {
    SetErrorFromErrno();
    return false;
  }
  return true;
}

uint32_t FileGetAttr(const std::string& name) {
  struct stat st;
  if (name.empty() || ::stat(name.c_str(), &st) != 0) {
    SetErrorFromErrno();
    return 0xFFFFFFFF;
  }
  return AttrFromStat(st, BaseName(name));
}

std::string GetCurrentDir() {
  std::vector<char> buffer(4096);
  // ERANGE means the buffer is too small, so it is doubled and the call repeated. Any other error
  // returns an empty string.
  while (::getcwd(buffer.data(), buffer.size()) == nullptr) {
    if (errno != ERANGE) {
      SetErrorFromErrno();
      return std::string();
    }
    buffer.resize(buffer.size() * 2);
  }
  return buffer.data();
}

std::string GetTempPath() {
  const char* env = std::getenv("TMPDIR");
  // An empty TMPDIR counts as unset, so path has a last character for the test below.
  std::string path = env != nullptr && *env != '\0' ? env : "/tmp";
  if (path.back() != PathDelim) path += PathDelim;
  return path;
}

// The file is created empty, readable and writable by its owner alone, and stays there to keep the
// name taken. Removing it is up to the caller. An empty string means failure.
std::string GetTempFileName(const std::string& folder, const std::string& prefix) {
  std::string name = folder;
  if (!name.empty() && name.back() != PathDelim) name += PathDelim;
  name += prefix + "XXXXXX";
  // mkostemp writes the chosen characters over the X's, so it needs a writable buffer with its own
  // terminating NUL.
  std::vector<char> buffer(name.begin(), name.end());
  buffer.push_back('\0');
  int fd = ::mkostemp(buffer.data(), O_CLOEXEC);
  if (fd < 0) {
    SetErrorFromErrno();
    return std::string();
  }
  ::close(fd);
  return buffer.data();
}

namespace {

bool CopyBytes(int from, int to) {
  std::vector<char> buffer(64 * 1024);
  for (;;) {
    ssize_t n = ::read(from, buffer.data(), buffer.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      SetErrorFromErrno();
      return false;
    }
    if (n == 0) return true;
    const char* p = buffer.data();
    // One write may take only part of the piece; the rest must go out before the next read reuses
    // the buffer.
    while (n > 0) {
      ssize_t w = ::write(to, p, static_cast<size_t>(n));
      if (w < 0) {
        if (errno == EINTR) continue;
        SetErrorFromErrno();
        return false;
      }
      p += w;
      n -= w;
    }
  }
}

int OpenRetrying(const char* name, int flags, mode_t mode = 0) {
  int fd;
  do {
    fd = ::open(name, flags, mode);
  } while (fd < 0 && errno == EINTR);
  return fd;
}

}  // namespace

// Like CopyFileA: the target gets the source's permissions and last-write
// time; a target this call created is removed again when the copy fails.
bool CopyFile(const std::string& source, const std::string& target, bool failIfExists) {
  int from = OpenRetrying(source.c_str(), O_RDONLY | O_CLOEXEC);
  if (from < 0) {
    SetErrorFromErrno();
    return false;
  }
  struct stat st;
  if (::fstat(from, &st) != 0) {
    SetErrorFromErrno();
    ::close(from);
    return false;
  }
  if (S_ISDIR(st.st_mode)) {
    gLastError = 5;  // Windows refuses to copy a folder as a file
    ::close(from);
    return false;
  }
  struct stat existing;
  bool targetExisted = ::stat(target.c_str(), &existing) == 0;
  if (targetExisted && failIfExists) {
    ::close(from);
    gLastError = 80;
    return false;
  }
  // Device and inode tell the same file under another name or through a link. This has to come
  // before the target is opened, because O_TRUNC would empty the source.
  if (targetExisted && existing.st_dev == st.st_dev && existing.st_ino == st.st_ino) {
    ::close(from);
    gLastError = 32;  // sharing violation, as Windows reports a copy onto itself
    return false;
  }
  // The check above can be outdated by now; with O_EXCL a target that has appeared since makes the
  // open fail instead of being overwritten.
  int flags = O_WRONLY | O_CREAT | O_CLOEXEC | (failIfExists ? O_EXCL : O_TRUNC);
  int to = OpenRetrying(target.c_str(), flags, st.st_mode & 0777);
  if (to < 0) {
    SetErrorFromErrno();
    ::close(from);
    return false;
  }
  bool ok = CopyBytes(from, to);
  if (ok) {
    // Set after the bytes are copied, since each write would move the modification time again.
    struct timespec times[2] = {st.st_atim, st.st_mtim};
    ::futimens(to, times);
    // The mode passed to open acts only on a file it creates; an existing target would otherwise
    // keep its old permissions.
    if (targetExisted) ::fchmod(to, st.st_mode & 07777);
  }
  ::close(from);
  // A delayed write error can surface at close and makes the copy fail. It is looked at only after
  // a good copy, so that an earlier error code is not replaced.
  if (::close(to) != 0 && ok && errno != EINTR) {
    SetErrorFromErrno();
    ok = false;
  }
  if (!ok && !targetExisted) {
    int32_t saved = gLastError;
    ::unlink(target.c_str());
    gLastError = saved;
  }
  return ok;
}

bool DeleteFile(const std::string& name) {
  if (::unlink(name.c_str()) != 0) {
    SetErrorFromErrno();
    return false;
  }
  return true;
}

// --- Recycle bin ---

namespace {

int RemoveItem(const char* path, const struct stat*, int, struct FTW*) {
  return ::remove(path) == 0 ? 0 : -1;
}

bool DeleteTree(const std::string& path) {
  // FTW_DEPTH visits the contents before their folder, which remove can delete only when empty.
  // FTW_PHYS does not follow links: the link goes, its target stays. The first item that cannot be
  // removed ends the walk, and what was already deleted stays deleted.
  if (::nftw(path.c_str(), RemoveItem, 16, FTW_DEPTH | FTW_PHYS) != 0) {
    SetErrorFromErrno();
    return false;
  }
  return true;
}

int32_t MapGioError(const GError* error) {
  if (error->domain != G_IO_ERROR) return 1000 + error->code;
  switch (error->code) {
    case G_IO_ERROR_NOT_FOUND:
      return 2;
    case G_IO_ERROR_PERMISSION_DENIED:
      return 5;
    case G_IO_ERROR_NO_SPACE:
      return 101;
    default:
      return 1000 + error->code;
  }
}

}  // namespace

// True means the item is no longer at path, whether it went to the trash or was deleted for good.
bool MoveToRecycleBin(const std::string& path) {
  GFile* file = g_file_new_for_path(path.c_str());
  GError* error = nullptr;
  bool ok = g_file_trash(file, nullptr, &error) != FALSE;
  g_object_unref(file);
  if (ok) return true;
  // With nothing at path there is nothing to delete, so the call fails with code 2.
  const bool gone = g_error_matches(error, G_IO_ERROR, G_IO_ERROR_NOT_FOUND) != FALSE;
  // Stored before DeleteTree runs, whose own failure then replaces it. After a successful deletion
  // the trash error remains in LastError although the result is true.
  gLastError = MapGioError(error);
  g_error_free(error);
  // The Windows shell deletes for good where the volume has no recycle bin;
  // a trash that cannot be used (none, read-only, not a folder) is the same
  // to us: the folder must not stay behind.
  return !gone && DeleteTree(path);
}

std::string FromSystemCodePage(const std::string& bytes) { return bytes; }

// No conversion is made: the answer is false and the output string is not touched.
bool ToSystemCodePage(const std::string&, std::string&) { return false; }

void PrepareCommandLine(int&, char**&, Wildcards) {}

bool IsPlatformHelp(const std::string&) { return false; }

// A POSIX shell expands patterns before the program starts, so the path comes back as the only
// entry, even if it contains '*' or '?'.
std::vector<std::string> ExpandWildcards(const std::string& path) { return {path}; }

// --- GUIDs ---

TGUID CreateGuid() {
  // uuid_t holds the bytes in network order, which is the text order.
  uuid_t id;
  uuid_generate(id);
  TGUID guid;
  std::copy(id, id + 16, guid.begin());
  return guid;
}

std::string GuidToString(const TGUID& g) {
  // 32 hex digits, 4 hyphens, 2 braces and the final NUL make 39.
  char text[39];
  std::snprintf(text, sizeof text,
                "{%02X%02X%02X%02X-%02X%02X-%02X%02X-%02X%02X-%02X%02X%02X%02X%02X%02X}", g[0],
                g[1], g[2], g[3], g[4], g[5], g[6], g[7], g[8], g[9], g[10], g[11], g[12], g[13],
                g[14], g[15]);
  return text;
}

}  // namespace rtl::os
