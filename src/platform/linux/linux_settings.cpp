#include "platform/linux/linux_settings.h"

#include <QSettings>
#include <QStandardPaths>
#include <QString>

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
    QSettings settings(QString::fromStdString(filePath_), QSettings::IniFormat);
    settings.beginGroup(kSection);
    const QString name = QString::fromStdString(key);
    if (!settings.contains(name)) {
        return std::nullopt;
    }
    return settings.value(name).toString().toStdString();
}

void LinuxSettings::write(const std::string& key, const std::string& value) {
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
