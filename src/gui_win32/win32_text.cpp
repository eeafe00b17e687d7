/*
 * Converts text between the model's UTF-8 and the UTF-16 that Win32 controls take, and builds
 * message box text with CR LF line breaks.
 */
#include "gui_win32/win32_text.h"

#include "app/join_words.h"
#include "platform/windows/wide_text.h"

#include <vector>

namespace ossaline::win32 {

std::wstring ToWide(const std::string& utf8) {
    if (utf8.empty()) {
        return {};
    }
    const int size = static_cast<int>(utf8.size());
    // The first call, with no buffer, only measures the UTF-16 length; the second fills a string
    // sized to that length.
    std::wstring wide(static_cast<std::size_t>(::MultiByteToWideChar(CP_UTF8, 0, utf8.data(), size, nullptr, 0)),
                      L'\0');
    ::MultiByteToWideChar(CP_UTF8, 0, utf8.data(), size, wide.data(), static_cast<int>(wide.size()));
    return wide;
}

std::string WindowText(HWND window) {
    // The +1 leaves room for the null GetWindowTextW writes; the string is then cut to the count
    // it copied.
    std::wstring text(static_cast<std::size_t>(::GetWindowTextLengthW(window)) + 1, L'\0');
    text.resize(static_cast<std::size_t>(::GetWindowTextW(window, text.data(), static_cast<int>(text.size()))));
    return windows::Narrow(text);
}

std::wstring LineBreaksOf(const std::string& text) {
    const std::vector<std::string> lines = BoxLines(text);
    std::wstring result;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        result += (i == 0 ? L"" : L"\r\n") + ToWide(lines[i]);
    }
    return result;
}

} // namespace ossaline::win32
