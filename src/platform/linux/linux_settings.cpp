#include "platform/linux/linux_settings.h"

#include "platform/linux/posix_support.h"

#include <QSettings>
#include <QStandardPaths>
#include <QString>

#include <cerrno>

#include <fcntl.h>
#include <sys/stat.h>

namespace ossaline {

namespace {

const QString kSection = QStringLiteral("Ossaline Software");

QString StatusReason(QSettings::Status status) {
    switch (status) {
    case QSettings::AccessError:
        return QStringLiteral("the file or its folder cannot be written");
    case QSettings::FormatError:
        return QStringLiteral("the file is not a valid settings file");
    case QSettings::NoError:
        break;
    }
    return QStringLiteral("unknown error");
}

// QSettings opens the file blocking: a FIFO or a device at its place would hang the program for good, past
// Ctrl+C. It is looked at first without blocking; a missing file is no fault (the first write makes it).
void RefuseWhatIsNotARegularFile(const std::string& path, const std::string& action) {
    const posix::FileDescriptor fd(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY));
    struct stat st {};
    if (fd.valid() && ::fstat(fd.get(), &st) == 0 && !S_ISREG(st.st_mode)) {
        throw PlatformError(action + " in " + Quoted(path) + ": it is not a regular file.");
    }
}

} // namespace

std::string DefaultSettingsPath() {
    const QString folder = QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation);
    return (folder + QStringLiteral("/Vantrel/Ossaline Software.ini")).toStdString();
}

LinuxSettings::LinuxSettings()
    : LinuxSettings(DefaultSettingsPath()) {}

LinuxSettings::LinuxSettings(std::string filePath)
    : filePath_(std::move(filePath)) {}

// A fresh QSettings for every call: each read and write goes to the file, nothing is kept between calls.
std::optional<std::string> LinuxSettings::read(const std::string& key) {
    RefuseWhatIsNotARegularFile(filePath_, "Cannot read the setting \"" + key + "\"");
    QSettings settings(QString::fromStdString(filePath_), QSettings::IniFormat);
    settings.beginGroup(kSection);
    const QString name = QString::fromStdString(key);
    if (!settings.contains(name)) {
        return std::nullopt;
    }
    return settings.value(name).toString().toStdString();
}

void LinuxSettings::write(const std::string& key, const std::string& value) {
    RefuseWhatIsNotARegularFile(filePath_, "Cannot save the setting \"" + key + "\"");
    QSettings settings(QString::fromStdString(filePath_), QSettings::IniFormat);
    settings.beginGroup(kSection);
    settings.setValue(QString::fromStdString(key), QString::fromStdString(value));
    settings.endGroup();
    settings.sync();
    if (settings.status() != QSettings::NoError) {
        throw PlatformError("Cannot save the setting \"" + key + "\" in " + filePath_ + ": " +
                            StatusReason(settings.status()).toStdString() + ".");
    }
}

} // namespace ossaline
