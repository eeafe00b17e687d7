#pragma once

// The current local date and time in the user's general date form, as the Windows short date and long
// time show it ("12/7/2026 5:21:18 AM").

#include "platform/platform.h"

#include <functional>
#include <string>

#include <QDateTime>
#include <QLocale>

namespace ossaline {

class LinuxClock : public Clock {
public:
    explicit LinuxClock(
        QLocale locale = QLocale::system(),
        std::function<QDateTime()> now = [] { return QDateTime::currentDateTime(); });

    std::string nowAsGeneralDate() override;

    // The text for one moment; the time is left out at exactly midnight.
    std::string generalDate(const QDateTime& moment) const;

private:
    QLocale locale_;
    std::function<QDateTime()> now_;
};

// Qt's short date format with a four-digit year; "M/d/yy" -> "M/d/yyyy".
QString FourDigitYearFormat(const QString& format);
// Qt's long time format without its time zone ('t' fields).
QString WithoutTimeZone(const QString& format);

} // namespace ossaline
