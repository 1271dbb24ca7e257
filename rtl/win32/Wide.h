// The boundary between our UTF-8 strings and the system's wide ones: every
// Win32 call in the run-time layer takes and gives text through here.
#pragma once

#include <string>

namespace rtl::os::win32 {

std::wstring Widen(const std::string& utf8);
std::string Narrow(const wchar_t* wide, size_t length);
std::string Narrow(const std::wstring& wide);

// A path as the wide file calls take it: made absolute when that makes it
// long, and absolute paths too long for the classic limit get the
// extended-length prefix ("\\?\C:\...", "\\?\UNC\server\share\..."), which
// Windows needs past 260 characters.
std::wstring SystemPath(const std::string& path);
// The prefixing alone, for a path already absolute and in its full form.
std::wstring ExtendedLengthPath(const std::wstring& fullPath);

// Bytes in the system's ANSI code page as UTF-8, and back: false when the
// code page lacks a character of utf8 (or utf8 is not UTF-8).
std::string FromAnsiCodePage(const std::string& bytes);
bool ToAnsiCodePage(const std::string& utf8, std::string& bytes);

// Text our programs write to a console (UTF-8) shows as such: standard
// output and error, where they are a console, pass through a pipe whose
// reader hands the text to the wide console call. Pipes and files keep
// getting the bytes unchanged.
void UseUtf8Console();
// Whether the descriptor is a console whose text takes that road.
bool IsRoutedConsole(int fd);

}  // namespace rtl::os::win32
