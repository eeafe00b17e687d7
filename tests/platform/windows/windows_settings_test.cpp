// The settings store in the Wine prefix's own registry.

#include "platform/windows/windows_settings.h"

#include <gtest/gtest.h>

#include <cstdint>

#include <windows.h>

namespace ossaline {
namespace {

// Reads the stored value straight from the registry, without WindowsSettings, and accepts only
// REG_SZ data. An absent key or value, another type, or text longer than 256 wide characters all
// give "<missing>", which never equals an expected string.
std::wstring RawValue(const std::wstring& subKey, const std::wstring& name) {
    wchar_t value[256] = {};
    DWORD bytes = sizeof value;
    if (::RegGetValueW(HKEY_CURRENT_USER, subKey.c_str(), name.c_str(), RRF_RT_REG_SZ, nullptr, value, &bytes) !=
        ERROR_SUCCESS) {
        return L"<missing>";
    }
    return value;
}

class WindowsSettingsTest : public ::testing::Test {
protected:
    // Deleting the whole key before each test starts it on an empty store, and deleting it after
    // leaves nothing for the next test. The result is ignored because the key may not exist.
    void SetUp() override { ::RegDeleteTreeW(HKEY_CURRENT_USER, kSettingsRegistryKey); }
    void TearDown() override { ::RegDeleteTreeW(HKEY_CURRENT_USER, kSettingsRegistryKey); }
};

TEST_F(WindowsSettingsTest, ValuesRoundTripAsStringsUnderTheProductKey) {
    WindowsSettings settings;
    EXPECT_EQ(settings.read("Subfolder"), std::nullopt) << "never written";

    settings.write("Subfolder", "Joined");
    settings.write("Photos \xC3\xA9t\xC3\xA9", "K\xC3\xB6ln \xE2\x82\xAC");
    settings.write("Empty", "");
    settings.write("Subfolder", "Joined again");

    // A second, fresh instance reads back what the first one wrote.
    WindowsSettings again;
    EXPECT_EQ(again.read("Subfolder"), "Joined again");
    EXPECT_EQ(again.read("Photos \xC3\xA9t\xC3\xA9"), "K\xC3\xB6ln \xE2\x82\xAC");
    EXPECT_EQ(again.read("Empty"), "");
    // The raw reads show that UTF-8 names and values are stored as UTF-16 strings, for example é
    // as U+00E9 and € as U+20AC.
    EXPECT_EQ(RawValue(L"Software\\Vantrel\\Ossaline Software", L"Subfolder"), L"Joined again");
    EXPECT_EQ(RawValue(L"Software\\Vantrel\\Ossaline Software", L"Photos \u00e9t\u00e9"), L"K\u00f6ln \u20ac");
}

// Another tool (regedit, a policy) may store a number: it reads as the text an ini file would hold.
TEST_F(WindowsSettingsTest, NumbersReadAsTheirDecimalTextAndOtherDataIsAFailure) {
    HKEY key = nullptr;
    ASSERT_EQ(::RegCreateKeyExW(HKEY_CURRENT_USER, kSettingsRegistryKey, 0, nullptr, 0, KEY_SET_VALUE, nullptr, &key,
                                nullptr),
              ERROR_SUCCESS);
    // 4000000000 is above the signed 32-bit range, so the DWORD must read as unsigned. 12345678901
    // needs more than 32 bits, so the QWORD must read whole.
    const DWORD number = 4000000000u;
    const std::uint64_t wide = 12345678901ull;
    const unsigned char bytes[] = {1, 2, 3};
    ::RegSetValueExW(key, L"Count", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&number), sizeof number);
    ::RegSetValueExW(key, L"Wide", 0, REG_QWORD, reinterpret_cast<const BYTE*>(&wide), sizeof wide);
    ::RegSetValueExW(key, L"Raw", 0, REG_BINARY, bytes, sizeof bytes);
    ::RegCloseKey(key);

    WindowsSettings settings;
    EXPECT_EQ(settings.read("Count"), "4000000000");
    EXPECT_EQ(settings.read("Wide"), "12345678901");
    EXPECT_THROW(settings.read("Raw"), PlatformError);
}

TEST_F(WindowsSettingsTest, ALongValueIsReadWhole) {
    WindowsSettings settings;
    // Five thousand characters make a read that stops at a small fixed buffer return only a
    // prefix, so the equality check catches it.
    const std::string longText(5000, 'x');
    settings.write("Long", longText);
    EXPECT_EQ(settings.read("Long"), longText);
}

} // namespace
} // namespace ossaline
