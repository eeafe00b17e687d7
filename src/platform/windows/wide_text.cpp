/*
 * Converts between the core's UTF-8 and Win32's UTF-16 in two calls: first ask the system for the
 * length, then size a string and convert into it. ToAnsiCodePage goes through UTF-16, so invalid
 * UTF-8 throws there too. ErrorText formats a system message and narrows it to UTF-8.
 */
#include "platform/windows/wide_text.h"

#include "platform/platform.h"

namespace ossaline::windows {

std::wstring Widen(const std::string& utf8) {
    if (utf8.empty()) {
        return {};
    }
    const int size = static_cast<int>(utf8.size());
    // With a null buffer this returns the number of UTF-16 units needed; MB_ERR_INVALID_CHARS
    // makes a malformed byte give 0.
    const int length = ::MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, utf8.data(), size, nullptr, 0);
    if (length == 0) {
        throw PlatformError("The text \"" + utf8 + "\" is not valid UTF-8");
    }
    std::wstring wide(static_cast<std::size_t>(length), L'\0');
    ::MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, utf8.data(), size, wide.data(), length);
    return wide;
}

namespace {

std::string FromWide(UINT codePage, DWORD flags, const std::wstring& wide) {
    if (wide.empty()) {
        return {};
    }
    const int size = static_cast<int>(wide.size());
    // The length is in bytes of the target code page; lengths are passed explicitly, so the result
    // holds no terminating null.
    const int length = ::WideCharToMultiByte(codePage, flags, wide.data(), size, nullptr, 0, nullptr, nullptr);
    std::string text(static_cast<std::size_t>(length), '\0');
    ::WideCharToMultiByte(codePage, flags, wide.data(), size, text.data(), length, nullptr, nullptr);
    return text;
}

} // namespace

std::string Narrow(const std::wstring& wide) {
    return FromWide(CP_UTF8, 0, wide);
}

std::string ToAnsiCodePage(const std::string& utf8) {
    // No best fit: a character the code page lacks becomes its default character, never a look-alike
    // (Omega is no O, and a path in the log must not name another).
    return FromWide(CP_ACP, WC_NO_BEST_FIT_CHARS, Widen(utf8));
}

std::string ErrorText(DWORD error) {
    wchar_t* buffer = nullptr;
    const DWORD length =
        ::FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                         nullptr, error, 0, reinterpret_cast<wchar_t*>(&buffer), 0, nullptr);
    if (length == 0 || buffer == nullptr) {
        return "error " + std::to_string(error);
    }
    std::wstring text(buffer, length);
    ::LocalFree(buffer);
    // Strips the line break and final full stop that system messages end with, e.g. "Access is
    // denied.\r\n" becomes "Access is denied".
    while (!text.empty() &&
           (text.back() == L'\n' || text.back() == L'\r' || text.back() == L' ' || text.back() == L'.')) {
        text.pop_back();
    }
    return Narrow(text);
}

} // namespace ossaline::windows
