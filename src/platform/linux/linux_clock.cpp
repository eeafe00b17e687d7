/*
 * Builds the Windows-style general date text from Qt locale formats. The locale's short date
 * format is widened to a four-digit year, and its long time format loses its time zone fields.
 * Both are then applied to the moment the injected now function gives. EditFields rewrites runs of
 * one pattern letter while skipping single-quoted literals, so quoted text keeps its letters
 * untouched.
 */
#include "platform/linux/linux_clock.h"

namespace ossaline {

namespace {

// Applies edit to every run of one pattern letter outside quoted literals; edit returns the replacement.
template <typename Edit> QString EditFields(const QString& format, QChar letter, Edit edit) {
    QString out;
    bool quoted = false;
    for (qsizetype i = 0; i < format.size();) {
        const QChar c = format[i];
        // A quote toggles literal mode and is itself kept, so the edited format still reads the
        // same literal.
        if (c == QLatin1Char('\'')) {
            quoted = !quoted;
            out += c;
            ++i;
            continue;
        }
        if (quoted || c != letter) {
            out += c;
            ++i;
            continue;
        }
        // Gathers the whole run of the letter, such as "yy" in "M/d/yy", so edit can judge it by
        // its length.
        qsizetype end = i;
        while (end < format.size() && format[end] == letter) {
            ++end;
        }
        out += edit(format.mid(i, end - i));
        i = end;
    }
    return out;
}

} // namespace

QString FourDigitYearFormat(const QString& format) {
    return EditFields(format, QLatin1Char('y'),
                      [](const QString& run) { return run.size() == 2 ? QStringLiteral("yyyy") : run; });
}

QString WithoutTimeZone(const QString& format) {
    // Removing the "t" from "h:mm:ss AP t" leaves a trailing blank, which trimmed then drops.
    QString out = EditFields(format, QLatin1Char('t'), [](const QString&) { return QString(); });
    return out.trimmed();
}

LinuxClock::LinuxClock(QLocale locale, std::function<QDateTime()> now)
    : locale_(std::move(locale))
    , now_(std::move(now)) {}

std::string LinuxClock::nowAsGeneralDate() {
    return generalDate(now_());
}

std::string LinuxClock::generalDate(const QDateTime& moment) const {
    const QString date = locale_.toString(moment.date(), FourDigitYearFormat(locale_.dateFormat(QLocale::ShortFormat)));
    const QTime time = moment.time();
    if (time.hour() == 0 && time.minute() == 0 && time.second() == 0) {
        return date.toStdString();
    }
    QString text =
        date + QLatin1Char(' ') + locale_.toString(time, WithoutTimeZone(locale_.timeFormat(QLocale::LongFormat)));
    // Newer locale data puts a narrow no-break space before AM/PM; Windows shows a plain blank.
    text.replace(QChar(0x202F), QLatin1Char(' '));
    return text.toStdString();
}

} // namespace ossaline
