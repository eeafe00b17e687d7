/*
 * Reads the process environment, the folder of the running executable and the temporary folder
 * through Win32 calls that fill caller-sized wide buffers. The buffer is grown and the call
 * repeated until the result fits, and each result is narrowed from wide text.
 */
#include "platform/windows/windows_environment.h"

#include "base/paths.h"

#include "platform/windows/wide_text.h"

#include <windows.h>

namespace ossaline {

using windows::Narrow;
using windows::Widen;

std::optional<std::string> WindowsEnvironment::variable(const std::string& name) {
    const std::wstring wideName = Widen(name);
    std::wstring value(64, L'\0');
    for (;;) {
        ::SetLastError(ERROR_SUCCESS);
        const DWORD length =
            ::GetEnvironmentVariableW(wideName.c_str(), value.data(), static_cast<DWORD>(value.size()));
        if (length == 0) {
            // Set but empty is a value; missing is not.
            if (::GetLastError() == ERROR_ENVVAR_NOT_FOUND) {
                return std::nullopt;
            }
            return std::string();
        }
        // When the value fits, the call returns its length without the NUL. Otherwise it returns
        // the size it needs with the NUL. For a 100-character value, the first call returns 101,
        // the buffer becomes 101, and the second call returns 100.
        if (length < value.size()) {
            value.resize(length);
            return Narrow(value);
        }
        value.assign(length, L'\0');
    }
}

std::string WindowsEnvironment::programFolder() {
    std::wstring path(MAX_PATH, L'\0');
    for (;;) {
        // When the path does not fit, GetModuleFileNameW truncates it and returns the full buffer
        // size. So a length equal to the size means the buffer is doubled: 260, 520 and so on.
        const DWORD length = ::GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
        if (length == 0) {
            throw PlatformError("Cannot find the program's folder: " + windows::ErrorText(::GetLastError()));
        }
        if (length < path.size()) {
            path.resize(length);
            break;
        }
        path.assign(path.size() * 2, L'\0');
    }
    const std::size_t slash = path.find_last_of(L"\\/");
    // The separator stays in the substring, so "C:\\Tools\\app.exe" gives "C:\\Tools\\". A path
    // with no separator is used whole.
    const std::string folder = Narrow(slash == std::wstring::npos ? path : path.substr(0, slash + 1));
    return WithoutTrailingSeparators(folder, PathFlavour::Windows);
}

std::string WindowsEnvironment::temporaryFolder() {
    wchar_t path[MAX_PATH + 2] = {};
    // GetTempPathW returns at most MAX_PATH + 1 characters when it succeeds. A larger value is the
    // size it would need, which this buffer does not have.
    const DWORD length = ::GetTempPathW(MAX_PATH + 2, path);
    if (length == 0 || length > MAX_PATH + 1) {
        throw PlatformError("Cannot find the temporary folder: " + windows::ErrorText(::GetLastError()));
    }
    return WithoutTrailingSeparators(Narrow(std::wstring(path, length)), PathFlavour::Windows);
}

} // namespace ossaline
