/*
 * Reads and writes settings as values under a subkey of HKEY_CURRENT_USER. A read accepts text or
 * a 32- or 64-bit number, gives a number back as decimal text, and asks again when the value
 * changes between the size query and the read. A write stores text and flushes the key before
 * returning; RegistryKey closes the key it opened on every way out.
 */
#include "platform/windows/windows_settings.h"

#include "platform/windows/wide_text.h"

#include <cstdint>

#include <windows.h>

namespace ossaline {

namespace {

using windows::ErrorText;
using windows::Narrow;
using windows::Widen;

// Owns one opened HKEY: out() hands its address to the opening call, and the destructor closes it
// only when that call filled it.
class RegistryKey {
public:
    RegistryKey() = default;
    ~RegistryKey() {
        if (key_ != nullptr) {
            ::RegCloseKey(key_);
        }
    }
    RegistryKey(const RegistryKey&) = delete;
    RegistryKey& operator=(const RegistryKey&) = delete;
    HKEY* out() { return &key_; }
    HKEY get() const { return key_; }

private:
    HKEY key_ = nullptr;
};

} // namespace

WindowsSettings::WindowsSettings(std::wstring subKey)
    : subKey_(std::move(subKey)) {}

std::optional<std::string> WindowsSettings::read(const std::string& key) {
    const std::wstring name = Widen(key);
    const auto failed = [&key](LSTATUS status) {
        return PlatformError("Cannot read the setting \"" + key + "\": " + ErrorText(static_cast<DWORD>(status)));
    };
    // The value may change between asking its size and reading it: ask again when it grew.
    for (;;) {
        DWORD type = 0;
        DWORD bytes = 0;
        // Passing no buffer yields only the type and size in bytes; a type outside the mask fails
        // and is thrown just below.
        LSTATUS status = ::RegGetValueW(HKEY_CURRENT_USER, subKey_.c_str(), name.c_str(),
                                        RRF_RT_REG_SZ | RRF_RT_REG_DWORD | RRF_RT_REG_QWORD, &type, nullptr, &bytes);
        // A missing subkey or value means the setting was never written: nullopt, not an error.
        if (status == ERROR_FILE_NOT_FOUND || status == ERROR_PATH_NOT_FOUND) {
            return std::nullopt;
        }
        if (status != ERROR_SUCCESS) {
            throw failed(status);
        }
        // A number written by another tool (regedit, a policy) reads as its decimal text, as an ini file holds it.
        if (type == REG_DWORD || type == REG_QWORD) {
            // One zeroed 64-bit buffer takes either type; a DWORD fills only its low four bytes,
            // so 4294967295 comes back as "4294967295".
            std::uint64_t number = 0;
            bytes = sizeof number;
            status = ::RegGetValueW(HKEY_CURRENT_USER, subKey_.c_str(), name.c_str(),
                                    RRF_RT_REG_DWORD | RRF_RT_REG_QWORD, &type, &number, &bytes);
            if (status != ERROR_SUCCESS) {
                throw failed(status);
            }
            return std::to_string(type == REG_DWORD ? static_cast<std::uint32_t>(number) : number);
        }
        // One wide character more than the reported size: 10 bytes give 6 characters, offered as
        // 12 bytes.
        std::wstring value(bytes / sizeof(wchar_t) + 1, L'\0');
        bytes = static_cast<DWORD>(value.size() * sizeof(wchar_t));
        status = ::RegGetValueW(HKEY_CURRENT_USER, subKey_.c_str(), name.c_str(), RRF_RT_REG_SZ, nullptr, value.data(),
                                &bytes);
        if (status == ERROR_MORE_DATA || status == ERROR_UNSUPPORTED_TYPE) {
            // Both cases restart with a fresh size and type query.
            continue; // grew, or became a number meanwhile
        }
        if (status != ERROR_SUCCESS) {
            throw failed(status);
        }
        // The size counts the terminating NUL that RegGetValueW guarantees.
        value.resize(bytes / sizeof(wchar_t));
        // Trailing NULs are dropped, so a value stored with extra terminators reads the same as
        // one without.
        while (!value.empty() && value.back() == L'\0') {
            value.pop_back();
        }
        return Narrow(value);
    }
}

// Creates the subkey if it is absent, sets the value as REG_SZ, then flushes; each step runs only
// when the one before succeeded, and one message reports whichever failed.
void WindowsSettings::write(const std::string& key, const std::string& value) {
    const std::wstring name = Widen(key);
    const std::wstring text = Widen(value);
    RegistryKey settings;
    LSTATUS status = ::RegCreateKeyExW(HKEY_CURRENT_USER, subKey_.c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE,
                                       KEY_SET_VALUE, nullptr, settings.out(), nullptr);
    if (status == ERROR_SUCCESS) {
        // The byte count includes the terminator: "abc" is stored as (3 + 1) * 2 = 8 bytes.
        status = ::RegSetValueExW(settings.get(), name.c_str(), 0, REG_SZ, reinterpret_cast<const BYTE*>(text.c_str()),
                                  static_cast<DWORD>((text.size() + 1) * sizeof(wchar_t)));
    }
    // Persistent when write returns, as the store promises.
    if (status == ERROR_SUCCESS) {
        status = ::RegFlushKey(settings.get());
    }
    if (status != ERROR_SUCCESS) {
        throw PlatformError("Cannot save the setting \"" + key + "\" in HKEY_CURRENT_USER\\" + Narrow(subKey_) + ": " +
                            ErrorText(static_cast<DWORD>(status)) + ".");
    }
}

} // namespace ossaline
