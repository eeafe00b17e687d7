#pragma once

// The core speaks UTF-8; Win32 speaks UTF-16. Conversions happen here, at the edge.

#include <string>

#include <windows.h>

namespace ossaline::windows {

// Throws PlatformError when the text is not valid UTF-8.
std::wstring Widen(const std::string& utf8);
// Unpaired surrogates become U+FFFD.
std::string Narrow(const std::wstring& wide);
// The text in the ANSI code page; characters it lacks become its default character, never a look-alike.
std::string ToAnsiCodePage(const std::string& utf8);

// The system's description of a Win32 error code, without the trailing line break.
std::string ErrorText(DWORD error);

} // namespace ossaline::windows
