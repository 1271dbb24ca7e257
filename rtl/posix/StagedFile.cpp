// POSIX: staged files relative to a folder descriptor, and the fixed list
// of them that a signal handler empties.
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>

#include "StagedFileOs.h"
#include "rtl/OsLastError.h"
#include "rtl/StagedFileTesting.h"

namespace rtl {

namespace {

bool Failed() {
  os::internal::SetLastErrorFromSystem();
  return false;
}

int Descriptor(const TFolder& folder) { return static_cast<int>(folder.Handle()); }

int OpenRetrying(int at, const char* name, int flags, mode_t mode = 0) {
  int fd;
  do {
    fd = ::openat(at, name, flags, mode);
  } while (fd < 0 && errno == EINTR);
  return fd;
}

}  // namespace

struct TFolderMaker {
  static std::shared_ptr<const TFolder> Make(std::string path, int fd,
                                             std::shared_ptr<const TFolder> parent) {
    if (fd < 0) {
      Failed();
      return nullptr;
    }
    return std::shared_ptr<const TFolder>(new TFolder(std::move(path), fd, std::move(parent)));
  }
};

std::shared_ptr<const TFolder> TFolder::Open(const std::string& path) {
  return TFolderMaker::Make(
      path, OpenRetrying(AT_FDCWD, path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC), nullptr);
}

std::shared_ptr<const TFolder> TFolder::OpenChild(const std::string& name) const {
  const int flags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;
  return TFolderMaker::Make(PathOf(name), OpenRetrying(Descriptor(*this), name.c_str(), flags),
                            shared_from_this());
}

std::shared_ptr<const TFolder> TFolder::MakeChild(const std::string& name, bool& made) const {
  made = ::mkdirat(Descriptor(*this), name.c_str(), 0777) == 0;
  return OpenChild(name);
}

TFolder::TKind TFolder::KindOf(const std::string& name) const {
  struct stat st {};
  if (::fstatat(Descriptor(*this), name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) return TKind::None;
  if (S_ISLNK(st.st_mode)) return TKind::Link;
  if (S_ISDIR(st.st_mode)) return TKind::Folder;
  return S_ISREG(st.st_mode) ? TKind::File : TKind::Special;
}

namespace {

// Name in folder opened without following a link (the folder itself for
// an empty name), given to set; false on failure.
template <typename TSet>
bool WithOpen(const TFolder& folder, const std::string& name, TSet set) {
  if (name.empty()) return set(Descriptor(folder));
  const int fd = OpenRetrying(Descriptor(folder), name.c_str(),
                              O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return false;
  const bool ok = set(fd);
  ::close(fd);
  return ok;
}

}  // namespace

bool TFolder::SetModified(const std::string& name, const os::TFileTime& time) const {
  struct timespec times[2] = {};
  times[0].tv_nsec = UTIME_OMIT;
  times[1].tv_sec = static_cast<time_t>(time.Seconds);
  times[1].tv_nsec = static_cast<long>(time.Nanoseconds);
  return WithOpen(*this, name, [&](int fd) { return ::futimens(fd, times) == 0; });
}

bool TFolder::SetMode(const std::string& name, uint32_t mode) const {
  return WithOpen(*this, name,
                  [&](int fd) { return ::fchmod(fd, static_cast<mode_t>(mode & 07777)) == 0; });
}

bool TFolder::SetAttributes(const std::string& name, uint32_t attributes) const {
  return WithOpen(*this, name, [&](int fd) {
    struct stat st {};
    if (::fstat(fd, &st) != 0) return false;
    const mode_t mode =
        (attributes & os::faReadOnly) != 0 ? st.st_mode & ~S_IWUSR : st.st_mode | S_IWUSR;
    return ::fchmod(fd, mode & 07777) == 0;
  });
}

bool TFolder::RemoveChild(const std::string& name) const {
  return ::unlinkat(Descriptor(*this), name.c_str(), AT_REMOVEDIR) == 0 || Failed();
}

bool TFolder::RemoveFile(const std::string& name) const {
  return ::unlinkat(Descriptor(*this), name.c_str(), 0) == 0 || Failed();
}

std::vector<std::string> TFolder::Names() const {
  std::vector<std::string> names;
  const int fd = OpenRetrying(Descriptor(*this), ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  DIR* listing = fd < 0 ? nullptr : ::fdopendir(fd);
  if (listing == nullptr) {
    if (fd >= 0) ::close(fd);
    return names;
  }
  while (const struct dirent* item = ::readdir(listing)) {
    const std::string name = item->d_name;
    if (name != "." && name != "..") names.push_back(name);
  }
  ::closedir(listing);
  return names;
}

os::FileHandle TFolder::OpenSpecial(const std::string& name) const {
  const int fd = OpenRetrying(Descriptor(*this), name.c_str(), O_WRONLY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) Failed();
  return fd < 0 ? os::InvalidHandle : fd;
}

TFolder::~TFolder() { ::close(static_cast<int>(FHandle)); }

namespace {

// The list of staged files: fixed slots of a folder descriptor and a file
// name, so that the handler needs neither memory nor a lock. A slot is
// free (0), being filled or emptied (1), or listed (2).
struct TSlot {
  std::atomic<int> State{0};
  int Folder = -1;
  char Name[NAME_MAX + 1] = {};
};
// Enough for every file an extraction on 256 threads has ahead; past that
// a file is not listed (its guard still removes it).
constexpr int kSlots = 1 << 15;
TSlot slots[kSlots];
std::atomic<unsigned> nextSlot{0};  // where the search for a free one starts

}  // namespace

int staged::List(const TFolder& folder, const std::string& name) {
  if (name.size() > NAME_MAX) return -1;
  const unsigned start = nextSlot.load();
  for (unsigned n = 0; n < kSlots; ++n) {
    const int i = static_cast<int>((start + n) % kSlots);
    int expected = 0;
    if (!slots[i].State.compare_exchange_strong(expected, 1)) continue;
    slots[i].Folder = Descriptor(folder);
    std::memcpy(slots[i].Name, name.c_str(), name.size() + 1);
    slots[i].State = 2;
    nextSlot = static_cast<unsigned>(i + 1);
    return i;
  }
  return -1;
}

void staged::Unlist(int slot) {
  slots[slot].State = 1;
  slots[slot].Folder = -1;
  slots[slot].State = 0;
}

}  // namespace rtl

void rtl::RemoveStagedFiles() noexcept {
  for (TSlot& slot : slots)
    if (slot.State.load() == 2) ::unlinkat(slot.Folder, slot.Name, 0);
}

namespace rtl {

os::FileHandle staged::CreateIn(const TFolder& folder, const std::string& name, uint32_t mode) {
  const int flags = O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC;
  const int fd = OpenRetrying(Descriptor(folder), name.c_str(), flags, static_cast<mode_t>(mode));
  if (fd < 0) Failed();
  return fd < 0 ? os::InvalidHandle : fd;
}

bool staged::RemoveIn(const TFolder& folder, const std::string& name) {
  return ::unlinkat(Descriptor(folder), name.c_str(), 0) == 0 || Failed();
}

namespace {

// The permissions (and owner, where the system lets us) that the options
// ask for; true when there are none to give.
bool GivePermissions(const TFolder& folder, const std::string& target, int fd,
                     const TCommitOptions& options) {
  using P = TCommitOptions::TPermissions;
  struct stat st {};
  if (options.Permissions == P::AsIs) return true;
  if (options.Permissions == P::OfTarget) {
    if (::fstatat(Descriptor(folder), target.c_str(), &st, 0) != 0) return errno == ENOENT;
  } else if (::stat(options.PermissionsOf.c_str(), &st) != 0) {
    return Failed();
  }
  // Another owner needs privileges; the group may still be ours to give.
  if (::fchown(fd, st.st_uid, st.st_gid) != 0 &&
      ::fchown(fd, static_cast<uid_t>(-1), st.st_gid) != 0) {
    // Neither: the file keeps our owner and group.
  }
  // After chown, which may clear the set-id bits.
  return ::fchmod(fd, st.st_mode & 07777) == 0 || Failed();
}

bool Prepare(const TFolder& folder, const std::string& name, const std::string& target,
             const TCommitOptions& options) {
  // Nothing to do to the file: it need not be opened again.
  if (!options.Sync && options.Permissions == TCommitOptions::TPermissions::AsIs) {
    staged::Reached(static_cast<int>(TCommitStep::Synced));
    staged::Reached(static_cast<int>(TCommitStep::PermissionsSet));
    return true;
  }
  const int fd = OpenRetrying(Descriptor(folder), name.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return Failed();
  bool ok = !options.Sync || ::fsync(fd) == 0 || Failed();
  if (ok) staged::Reached(static_cast<int>(TCommitStep::Synced));
  ok = ok && GivePermissions(folder, target, fd, options);
  if (ok) staged::Reached(static_cast<int>(TCommitStep::PermissionsSet));
  return (::close(fd) == 0 || Failed()) && ok;
}

}  // namespace

bool staged::CommitIn(const TFolder& folder, const std::string& name, const std::string& target,
                      const TCommitOptions& options) {
  if (!Prepare(folder, name, target, options)) return false;
  const int at = Descriptor(folder);
  if (::renameat(at, name.c_str(), at, target.c_str()) != 0) return Failed();
  Reached(static_cast<int>(TCommitStep::Renamed));
  // Without this a power loss can still undo the rename.
  return !options.Sync || ::fsync(at) == 0 || Failed();
}

bool os::RenameFile(const std::string& from, const std::string& to) {
  return ::rename(from.c_str(), to.c_str()) == 0 || Failed();
}

}  // namespace rtl
