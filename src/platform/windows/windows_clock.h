#pragma once

// The current local date and time in the general date form of the user's regional settings: short date,
// blank, long time.

#include "platform/platform.h"

#include <functional>
#include <string>

#include <windows.h>

namespace ossaline {

class WindowsClock : public Clock {
public:
    // localeName such as L"de-DE"; empty means the user's regional settings.
    explicit WindowsClock(
        std::wstring localeName = {}, std::function<SYSTEMTIME()> now = [] {
            SYSTEMTIME local{};
            ::GetLocalTime(&local);
            return local;
        });

    std::string nowAsGeneralDate() override;

    // The text for one moment; the time is left out at exactly midnight. Throws PlatformError when the
    // locale cannot format it.
    std::string generalDate(const SYSTEMTIME& moment) const;

private:
    std::wstring localeName_;
    std::function<SYSTEMTIME()> now_;
};

} // namespace ossaline
