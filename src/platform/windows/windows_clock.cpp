/*
 * Formats a moment as the locale's short date followed by its time, with the current moment taken
 * from the function given at construction.
 */
#include "platform/windows/windows_clock.h"

#include "platform/windows/wide_text.h"

namespace ossaline {

WindowsClock::WindowsClock(std::wstring localeName, std::function<SYSTEMTIME()> now)
    : localeName_(std::move(localeName))
    , now_(std::move(now)) {}

std::string WindowsClock::nowAsGeneralDate() {
    return generalDate(now_());
}

std::string WindowsClock::generalDate(const SYSTEMTIME& moment) const {
    // With no locale name, the user's regional settings are used.
    const wchar_t* locale = localeName_.empty() ? LOCALE_NAME_USER_DEFAULT : localeName_.c_str();
    wchar_t date[128] = {};
    // A formatted date longer than the 128-character buffer makes this return 0.
    if (::GetDateFormatEx(locale, DATE_SHORTDATE, &moment, nullptr, date, 128, nullptr) == 0) {
        throw PlatformError("Cannot write the date in the regional form: " + windows::ErrorText(::GetLastError()));
    }
    // Exactly 00:00:00 gives the date alone, with no time after it.
    if (moment.wHour == 0 && moment.wMinute == 0 && moment.wSecond == 0) {
        return windows::Narrow(date);
    }
    wchar_t time[128] = {};
    if (::GetTimeFormatEx(locale, 0, &moment, nullptr, time, 128) == 0) {
        throw PlatformError("Cannot write the time in the regional form: " + windows::ErrorText(::GetLastError()));
    }
    return windows::Narrow(std::wstring(date) + L' ' + time);
}

} // namespace ossaline
