// Win32 implementation of the OS services. Our strings are UTF-8; every
// call is the wide one, its text converted at the call (rtl/win32/Wide.h).
#include "rtl/Os.h"
#include "rtl/OsLastError.h"

#include <windows.h>
// windows.h first: the shell and COM headers lean on it.
#include <objbase.h>
#include <shellapi.h>

// Our functions share names with the character-set macros of windows.h.
#undef CopyFile
#undef DeleteFile
#undef GetTempFileName
#undef GetTempPath

#include <cstdio>
#include <cwchar>
#include <vector>

#include "win32/Wide.h"

namespace rtl::os {

using win32::Narrow;
using win32::SystemPath;
using win32::Widen;

namespace {

// One error slot per thread, shared by the functions below and, through
// internal::SetLastErrorCode, by other code. Failures overwrite it and successes leave it alone,
// so read it only right after a call has reported failure.
thread_local int32_t gLastError = 0;

// Both system codes for a full disk become 101, the value FileWrite also stores for a short write,
// so a caller has one number to test.
int32_t MapError(DWORD e) {
  switch (e) {
    case ERROR_DISK_FULL:
    case ERROR_HANDLE_DISK_FULL:
      return 101;
    default:
      return static_cast<int32_t>(e);
  }
}

void SetErrorFromSystem() { gLastError = MapError(::GetLastError()); }

HANDLE ToHandle(FileHandle h) { return reinterpret_cast<HANDLE>(h); }

// The Win32 flags say what others may do, the enum what they may not, hence the inversion:
// DenyWrite grants only reading. No case grants FILE_SHARE_DELETE, so others cannot delete or
// rename the file while it is open.
DWORD ShareMode(Share share) {
  switch (share) {
    case Share::Exclusive:
      return 0;
    case Share::DenyWrite:
      return FILE_SHARE_READ;
    case Share::DenyRead:
      return FILE_SHARE_WRITE;
    case Share::DenyNone:
      return FILE_SHARE_READ | FILE_SHARE_WRITE;
  }
  return 0;
}

// CreateFileW reports failure as INVALID_HANDLE_VALUE, not null. The callers pass the call itself
// as the argument, so the error is read here before the temporary path string is freed, which
// could disturb it.
FileHandle FromHandle(HANDLE h) {
  if (h == INVALID_HANDLE_VALUE) {
    SetErrorFromSystem();
    return InvalidHandle;
  }
  return reinterpret_cast<FileHandle>(h);
}

}  // namespace

int32_t LastError() { return gLastError; }

void internal::SetLastErrorCode(int32_t code) { gLastError = code; }
void internal::SetLastErrorFromSystem() { SetErrorFromSystem(); }

std::string ErrorText(int32_t code) {
  wchar_t* text = nullptr;
  // With ALLOCATE_BUFFER the system allocates the text and stores its address through the cast
  // pointer, so it must be given back with LocalFree. IGNORE_INSERTS keeps placeholders such as %1
  // as they are, since there are no arguments to fill them.
  DWORD n = ::FormatMessageW(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
      nullptr, static_cast<DWORD>(code), 0, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
  std::string result;
  if (n != 0 && text != nullptr) result = Narrow(text, n);
  if (text != nullptr) ::LocalFree(text);
  // System messages end in a line break. Trimming it lets callers put the text inside a line of
  // their own.
  while (!result.empty() &&
         (result.back() == '\r' || result.back() == '\n' || result.back() == ' '))
    result.pop_back();
  if (result.empty()) result = "Error " + std::to_string(code);
  return result;
}

// --- Low-level files ---

FileHandle FileCreate(const std::string& name, Share share) {
  // CREATE_ALWAYS empties a file that already exists. FileCreateNew is the one to use when an
  // existing file must survive.
  return FromHandle(::CreateFileW(SystemPath(name).c_str(), GENERIC_READ | GENERIC_WRITE,
                                  ShareMode(share), nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL,
                                  nullptr));
}

FileHandle FileCreateNew(const std::string& name, Share share) {
  // CREATE_NEW tests and creates in one step, so of two processes racing for a name only one
  // succeeds.
  return FromHandle(::CreateFileW(SystemPath(name).c_str(), GENERIC_READ | GENERIC_WRITE,
                                  ShareMode(share), nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL,
                                  nullptr));
}

FileHandle FileOpen(const std::string& name, Access access, Share share) {
  DWORD desired = access == Access::Read    ? GENERIC_READ
                  : access == Access::Write ? GENERIC_WRITE
                                            : GENERIC_READ | GENERIC_WRITE;
  return FromHandle(::CreateFileW(SystemPath(name).c_str(), desired, ShareMode(share), nullptr,
                                  OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
}

int32_t FileRead(FileHandle h, void* buffer, int32_t count) {
  if (count < 0) count = 0;
  DWORD done = 0;
  if (!::ReadFile(ToHandle(h), buffer, static_cast<DWORD>(count), &done, nullptr)) {
    SetErrorFromSystem();
    return -1;
  }
  // May be less than count; at the end of a file it is 0, which is not an error. Only -1 means
  // failure.
  return static_cast<int32_t>(done);
}

int32_t FileWrite(FileHandle h, const void* buffer, int32_t count) {
  if (count < 0) count = 0;
  DWORD done = 0;
  if (!::WriteFile(ToHandle(h), buffer, static_cast<DWORD>(count), &done, nullptr)) {
    SetErrorFromSystem();
    return -1;
  }
  // A write that succeeds but stores fewer bytes than asked is reported as a failure, so callers
  // need no loop for the rest.
  if (done != static_cast<DWORD>(count)) {
    gLastError = 101;
    return -1;
  }
  return static_cast<int32_t>(done);
}

int64_t FileSeek(FileHandle h, int64_t offset, int origin) {
  // 1 counts from the current position and 2 from the end; any other origin counts from the start.
  DWORD method = origin == 1 ? FILE_CURRENT : origin == 2 ? FILE_END : FILE_BEGIN;
  LARGE_INTEGER distance;
  distance.QuadPart = offset;
  LARGE_INTEGER result;
  if (!::SetFilePointerEx(ToHandle(h), distance, &result, method)) {
    SetErrorFromSystem();
    return -1;
  }
  return result.QuadPart;
}

bool FileTruncate(FileHandle h, int64_t size) {
  LARGE_INTEGER current;
  LARGE_INTEGER zero;
  zero.QuadPart = 0;
  // A move by zero from the current position changes nothing and yields that position, to be
  // restored at the end.
  if (!::SetFilePointerEx(ToHandle(h), zero, &current, FILE_CURRENT)) {
    SetErrorFromSystem();
    return false;
  }
  LARGE_INTEGER target;
  target.QuadPart = size;
  // SetEndOfFile cuts or extends the file at the current position, so the move to size has to come
  // first.
  bool ok =
      ::SetFilePointerEx(ToHandle(h), target, nullptr, FILE_BEGIN) && ::SetEndOfFile(ToHandle(h));
  // Recorded before the position is restored, because that call may replace the system's error
  // code.
  if (!ok) SetErrorFromSystem();
  // The position stays where it was, as ftruncate leaves it.
  ::SetFilePointerEx(ToHandle(h), current, nullptr, FILE_BEGIN);
  return ok;
}

int64_t FileSize(FileHandle h) {
  LARGE_INTEGER size;
  if (!::GetFileSizeEx(ToHandle(h), &size)) {
    SetErrorFromSystem();
    return -1;
  }
  return size.QuadPart;
}

bool FileClose(FileHandle h) {
  if (!::CloseHandle(ToHandle(h))) {
    SetErrorFromSystem();
    return false;
  }
  return true;
}

// --- Directory search ---

struct TFileSearch::Impl {
  HANDLE Find = INVALID_HANDLE_VALUE;
  WIN32_FIND_DATAW Data{};
  // FindFirstFileW opens the search and also delivers the first item. This flag makes Next return
  // that item before it asks for another.
  bool HavePending = false;  // Data holds an item not yet returned
  uint32_t Excluded = 0;
};

TFileSearch::TFileSearch(const std::string& pattern, uint32_t attrMask)
    : FImpl(std::make_unique<Impl>()) {
  // As FindFirst: hidden, system and folder items only when the mask asks.
  FImpl->Excluded = ~attrMask & (faHidden | faSysFile | faVolumeID | faDirectory);
  FImpl->Find = ::FindFirstFileW(SystemPath(pattern).c_str(), &FImpl->Data);
  // A failed start leaves Find invalid, so Next returns false at once and the destructor closes
  // nothing. The error recorded here stays readable after that first Next.
  if (FImpl->Find == INVALID_HANDLE_VALUE)
    SetErrorFromSystem();
  else
    FImpl->HavePending = true;
}

TFileSearch::~TFileSearch() {
  if (FImpl->Find != INVALID_HANDLE_VALUE) ::FindClose(FImpl->Find);
}

bool TFileSearch::Next(TSearchRec& rec) {
  while (FImpl->Find != INVALID_HANDLE_VALUE) {
    // The order of the test matters: while an item is pending, FindNextFileW must not run, or it
    // would overwrite the first match unseen.
    if (!FImpl->HavePending && !::FindNextFileW(FImpl->Find, &FImpl->Data)) {
      // The normal end of a listing also lands here, as ERROR_NO_MORE_FILES, so LastError tells it
      // from a real failure.
      SetErrorFromSystem();
      return false;
    }
    FImpl->HavePending = false;
    const WIN32_FIND_DATAW& d = FImpl->Data;
    if ((d.dwFileAttributes & FImpl->Excluded) != 0) continue;
    rec.Name = Narrow(d.cFileName, std::wcslen(d.cFileName));
    rec.Attr = d.dwFileAttributes;
    FILETIME local;
    WORD date = 0;
    WORD time = 0;
    ::FileTimeToLocalFileTime(&d.ftLastWriteTime, &local);
    ::FileTimeToDosDateTime(&local, &date, &time);
    // Packed DOS form, date in the high half and time in the low, in local time with steps of two
    // seconds. 5 March 2024, 14:30:20 gives 0x5865 and 0x73CA, together 0x586573CA.
    rec.Time = static_cast<uint32_t>(date) << 16 | time;
    // The high half is widened before the shift, which would be undefined on 32 bits. High 1 and
    // low 0 give 4294967296.
    rec.Size = static_cast<int64_t>(d.nFileSizeHigh) << 32 | d.nFileSizeLow;
    return true;
  }
  return false;
}

// --- Files and folders ---

bool FileExists(const std::string& name) {
  // A failed query counts as "no such file" whatever its cause, and leaves LastError as it was.
  DWORD attr = ::GetFileAttributesW(SystemPath(name).c_str());
  return attr != INVALID_FILE_ATTRIBUTES && (attr & FILE_ATTRIBUTE_DIRECTORY) == 0;
}

bool DirectoryExists(const std::string& name) {
  DWORD attr = ::GetFileAttributesW(SystemPath(name).c_str());
  return attr != INVALID_FILE_ATTRIBUTES && (attr & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

bool CreateDir(const std::string& name) {
  if (!::CreateDirectoryW(SystemPath(name).c_str(), nullptr)) {
    SetErrorFromSystem();
    return false;
  }
  return true;
}

int ProcessorCount() {
  DWORD_PTR process = 0, system = 0;
  if (!::GetProcessAffinityMask(::GetCurrentProcess(), &process, &system) || process == 0) return 1;
  int count = 0;
  for (; process != 0; process &= process - 1) ++count;
  return count;
}

bool RemoveDir(const std::string& name) {
  if (!::RemoveDirectoryW(SystemPath(name).c_str())) {
    SetErrorFromSystem();
    return false;
  }
  return true;
}

namespace {

bool IsDelim(char c) { return c == '\\' || c == '/'; }

}  // namespace

// Creates missing parents first by calling itself on the part before the last delimiter. For
// C:\a\b it climbs to C:\a and then C:, which ends the climb, and then makes C:\a and C:\a\b on
// the way back.
bool ForceDirectories(const std::string& name) {
  std::string dir = name;
  while (dir.size() > 1 && IsDelim(dir.back())) dir.pop_back();
  if (dir.empty()) {
    gLastError = ERROR_PATH_NOT_FOUND;
    return false;
  }
  // A drive ("C:") or an existing folder ends the climb.
  if (DirectoryExists(dir) || (dir.size() == 2 && dir[1] == ':')) return true;
  size_t delim = dir.find_last_of("\\/");
  if (delim != std::string::npos && delim > 0 && !ForceDirectories(dir.substr(0, delim)))
    return false;
  // The second test covers another process making the folder in between: CreateDir then fails, yet
  // the folder is there. LastError keeps that failure although the result is true.
  return CreateDir(dir) || DirectoryExists(dir);
}

bool FileSetAttr(const std::string& name, uint32_t attr) {
  // The folder and volume bits describe what an item is and cannot be set, so a value taken from
  // FileGetAttr can be passed back here unchanged.
  if (!::SetFileAttributesW(SystemPath(name).c_str(), attr & ~(faDirectory | faVolumeID))) {
    SetErrorFromSystem();
    return false;
  }
  return true;
}

uint32_t FileGetAttr(const std::string& name) {
  DWORD attr = ::GetFileAttributesW(SystemPath(name).c_str());
  if (attr == INVALID_FILE_ATTRIBUTES) SetErrorFromSystem();
  // On failure this is INVALID_FILE_ATTRIBUTES, which has every bit set. Compare with it before
  // testing single bits, or each attribute will seem present.
  return attr;
}

std::string GetCurrentDir() {
  DWORD n = ::GetCurrentDirectoryW(0, nullptr);
  std::vector<wchar_t> buffer(n + 1);
  n = ::GetCurrentDirectoryW(static_cast<DWORD>(buffer.size()), buffer.data());
  if (n == 0) {
    SetErrorFromSystem();
    return std::string();
  }
  return Narrow(buffer.data(), n);
}

std::string GetTempPath() {
  wchar_t buffer[MAX_PATH + 1] = {};
  DWORD n = ::GetTempPathW(MAX_PATH, buffer);
  // A result above MAX_PATH is the size needed, not a length written, so the buffer holds no path
  // to convert.
  if (n == 0 || n > MAX_PATH) {
    SetErrorFromSystem();
    return std::string();
  }
  return Narrow(buffer, n);
}

// As GetTempFileName, which takes no folder past MAX_PATH: the prefix's
// first three characters, four hexadecimal digits, ".tmp".
std::string GetTempFileName(const std::string& folder, const std::string& prefix) {
  std::string base = folder;
  if (!base.empty() && base.back() != '\\' && base.back() != '/') base += '\\';
  base += prefix.substr(0, 3);
  const unsigned start = ::GetTickCount() & 0xFFFF;
  for (unsigned i = 0; i < 0x10000; ++i) {
    // The number wraps within 16 bits and skips 0: from FFFE it goes on to FFFF and then 0001.
    const unsigned unique = (start + i) & 0xFFFF;
    if (unique == 0) continue;
    char digits[8];
    std::snprintf(digits, sizeof digits, "%04X", unique);
    const std::string name = base + digits + ".tmp";
    // Creating the file is what claims the name. It stays behind, empty, and the caller has to
    // delete it.
    HANDLE h = ::CreateFileW(SystemPath(name).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                             FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h != INVALID_HANDLE_VALUE) {
      ::CloseHandle(h);
      return name;
    }
    const DWORD e = ::GetLastError();
    // Only a taken name is worth another number. Any other error, such as a missing folder, would
    // recur for all the rest.
    if (e != ERROR_FILE_EXISTS && e != ERROR_ALREADY_EXISTS) break;
  }
  SetErrorFromSystem();
  return std::string();
}

bool CopyFile(const std::string& source, const std::string& target, bool failIfExists) {
  if (!::CopyFileW(SystemPath(source).c_str(), SystemPath(target).c_str(), failIfExists)) {
    SetErrorFromSystem();
    return false;
  }
  return true;
}

bool DeleteFile(const std::string& name) {
  if (!::DeleteFileW(SystemPath(name).c_str())) {
    SetErrorFromSystem();
    return false;
  }
  return true;
}

bool MoveToRecycleBin(const std::string& path) {
  // The shell takes no extended-length paths.
  std::wstring from = Widen(path);
  from.append(2, L'\0');  // a list of one path, ended by an empty entry
  SHFILEOPSTRUCTW op{};
  op.hwnd = nullptr;
  op.wFunc = FO_DELETE;
  op.pFrom = from.c_str();
  op.pTo = nullptr;
  op.fFlags = FOF_ALLOWUNDO | FOF_NOCONFIRMATION | FOF_SILENT;  // 0x0054
  int result = ::SHFileOperationW(&op);
  if (result != 0 || op.fAnyOperationsAborted) {
    // The shell reports through its return value, so GetLastError is not consulted. An aborted
    // operation can still return 0 and is recorded as ERROR_CANCELLED.
    gLastError = result != 0 ? result : ERROR_CANCELLED;
    return false;
  }
  return true;
}

// --- The command line ---

namespace {

// The C run-time's own parser of the wide command line, which expands
// wildcards when asked.
struct TStartupInfo {
  int NewMode;
};
extern "C" int __wgetmainargs(int* argc, wchar_t*** argv, wchar_t*** env, int expandWildcards,
                              TStartupInfo* info);

// A first argument /? asks for help, and is no pattern to expand: it would
// name a one-letter file at the root of the drive.
bool FirstArgumentAsksForHelp() {
  int count = 0;
  wchar_t** words = ::CommandLineToArgvW(::GetCommandLineW(), &count);
  // The first word is the program's own name, so the first argument is words[1]. If the split
  // failed, the answer is no.
  const bool help = words != nullptr && count > 1 && std::wcscmp(words[1], L"/?") == 0;
  ::LocalFree(words);
  return help;
}

}  // namespace

bool IsPlatformHelp(const std::string& word) { return word == "/?"; }

void PrepareCommandLine(int& argc, char**& argv, Wildcards wildcards) {
  // These two own what argv points to after the call, so they must outlive it. A second call
  // rebuilds them and makes the earlier argv invalid.
  static std::vector<std::string> arguments;
  static std::vector<char*> pointers;
  int count = 0;
  wchar_t** wide = nullptr;
  wchar_t** environment = nullptr;
  TStartupInfo info{0};
  const int expand = wildcards == Wildcards::Expand && !FirstArgumentAsksForHelp() ? 1 : 0;
  if (__wgetmainargs(&count, &wide, &environment, expand, &info) == 0 && wide != nullptr) {
    arguments.clear();
    for (int i = 0; i < count; ++i) arguments.push_back(Narrow(wide[i], std::wcslen(wide[i])));
    pointers.clear();
    // Pointers are taken only once all strings are in place, since a growing vector moves its
    // strings and would leave earlier pointers dangling.
    for (std::string& a : arguments) pointers.push_back(a.data());
    pointers.push_back(nullptr);
    argc = count;
    argv = pointers.data();
  }
  win32::UseUtf8Console();
}

std::vector<std::string> ExpandWildcards(const std::string& path) {
  // For C:\logs\*.txt this is 8, the index of the star. Only wildcards from there on count, and
  // this prefix is put back before each name found, since the search yields bare names.
  const size_t namePart = path.find_last_of("\\/:") + 1;  // 0 when there is no folder part
  if (path.find_first_of("*?", namePart) == std::string::npos) return {path};
  std::vector<std::string> names;
  TFileSearch search(path, faAnyFile & ~(faHidden | faSysFile));
  TSearchRec rec;
  while (search.Next(rec))
    if (rec.Name != "." && rec.Name != "..") names.push_back(path.substr(0, namePart) + rec.Name);
  // A pattern without a match is returned as it stands, so the result is never empty and the
  // caller can report the name.
  if (names.empty()) names.push_back(path);
  return names;
}

std::string FromSystemCodePage(const std::string& bytes) { return win32::FromAnsiCodePage(bytes); }

bool ToSystemCodePage(const std::string& s, std::string& bytes) {
  // Use bytes only when this returns true: the conversion refuses text that would not read back as
  // the same UTF-8.
  return win32::ToAnsiCodePage(s, bytes);
}

// --- GUIDs ---
// TGUID holds the bytes in registry-text order: Data1, Data2 and Data3
// big-endian, then Data4 as it stands.

namespace {

TGUID FromSystem(const GUID& g) {
  TGUID out;
  // Shifts of 24, 16, 8 and 0 put the highest byte first whatever the machine's byte order:
  // 0x12345678 becomes 12 34 56 78.
  for (int i = 0; i < 4; ++i) out[i] = static_cast<uint8_t>(g.Data1 >> (24 - 8 * i));
  out[4] = static_cast<uint8_t>(g.Data2 >> 8);
  out[5] = static_cast<uint8_t>(g.Data2);
  out[6] = static_cast<uint8_t>(g.Data3 >> 8);
  out[7] = static_cast<uint8_t>(g.Data3);
  for (int i = 0; i < 8; ++i) out[8 + i] = g.Data4[i];
  return out;
}

GUID ToSystem(const TGUID& t) {
  GUID g;
  // Each byte is widened to unsigned before its shift. As a plain int, a first byte of 0x80 or
  // more would run into the sign bit.
  g.Data1 = static_cast<unsigned long>(t[0]) << 24 | static_cast<unsigned long>(t[1]) << 16 |
            static_cast<unsigned long>(t[2]) << 8 | t[3];
  g.Data2 = static_cast<unsigned short>(t[4] << 8 | t[5]);
  g.Data3 = static_cast<unsigned short>(t[6] << 8 | t[7]);
  for (int i = 0; i < 8; ++i) g.Data4[i] = t[8 + i];
  return g;
}

}  // namespace

TGUID CreateGuid() {
  GUID g{};
  ::CoCreateGuid(&g);
  return FromSystem(g);
}

std::string GuidToString(const TGUID& guid) {
  GUID g = ToSystem(guid);
  LPOLESTR wide = nullptr;
  std::string text;
  if (SUCCEEDED(::StringFromCLSID(g, &wide)) && wide != nullptr) {
    for (const wchar_t* p = wide; *p != 0; ++p) text += static_cast<char>(*p);  // ASCII only
  }
  // StringFromCLSID allocates the text with the COM allocator, so it must be freed by
  // CoTaskMemFree and not by delete or LocalFree.
  if (wide != nullptr) ::CoTaskMemFree(wide);
  return text;
}

}  // namespace rtl::os
