#pragma once

#include <string>

#include <windows.h>

namespace ossaline::win32 {

// The text as it fits the box in the font selected into dc: wrapped at spaces, and where that is not
// enough, the middle of its longest words (the paths) elided.
std::wstring FittedText(HDC dc, const std::wstring& text, SIZE box);

} // namespace ossaline::win32
