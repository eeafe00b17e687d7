#pragma once

// Texts between the model's UTF-8 and the controls' UTF-16.

#include <string>

#include <windows.h>

namespace ossaline::win32 {

// Never fails: bytes that are not UTF-8 show as U+FFFD.
std::wstring ToWide(const std::string& utf8);
// The text a window holds, as UTF-8.
std::string WindowText(HWND window);
// A message box's text: its lines broken on CR LF.
std::wstring LineBreaksOf(const std::string& text);

} // namespace ossaline::win32
