#include "veltrane_runtime/preferences.h"

#include "veltrane_log/logger.h"

#include <QDir>
#include <QSettings>
#include <QStandardPaths>
#include <utility>

namespace veltrane {

namespace {
std::unique_ptr<QSettings>& storage() {
    static std::unique_ptr<QSettings> settings;
    return settings;
}

std::function<QString()>& deviceLanguageProvider() {
    static std::function<QString()> provider;
    return provider;
}

QString prefixed(const char* key) {
    return QLatin1String(VeltranePreferences::kPrefix) + QLatin1String(key);
}
} // namespace

QString VeltranePreferences::filePath() {
    return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) +
           QStringLiteral("/veltrane/veltrane-ilvex.ini");
}

void VeltranePreferences::init() {
    const QString path = filePath();
    QDir().mkpath(QFileInfo(path).absolutePath());
    storage() = std::make_unique<QSettings>(path, QSettings::IniFormat);
    if (storage()->status() != QSettings::NoError) {
        logger().error(
            QStringLiteral("Preferences: cannot read %1; starting from defaults").arg(path));
    }
}

QSettings& VeltranePreferences::store() {
    if (!storage()) {
        init();
    }
    return *storage();
}

void VeltranePreferences::setDeviceLanguageProvider(std::function<QString()> provider) {
    deviceLanguageProvider() = std::move(provider);
}

QString VeltranePreferences::getLanguage() {
    // An empty text is still a stored choice (the locale match turns it into English); only a
    // missing key means "never chosen" and falls back to the device's language.
    const QVariant stored = store().value(prefixed("language"));
    if (stored.isValid()) {
        return stored.toString();
    }
    if (deviceLanguageProvider()) {
        return deviceLanguageProvider()();
    }
    return QStringLiteral("en");
}

void VeltranePreferences::setLanguage(const QString& code) {
    write("language", code);
}

namespace {
constexpr std::pair<VeltranePreferences::Appearance, const char*> kAppearanceNames[] = {
    {VeltranePreferences::Appearance::FollowDesktop, "follow_desktop"},
    {VeltranePreferences::Appearance::Light, "light"},
    {VeltranePreferences::Appearance::Dark, "dark"},
};
} // namespace

QString VeltranePreferences::appearanceName(Appearance appearance) {
    for (const auto& [value, name] : kAppearanceNames) {
        if (value == appearance) {
            return QLatin1String(name);
        }
    }
    return QLatin1String(kAppearanceNames[0].second);
}

VeltranePreferences::Appearance VeltranePreferences::getAppearance() {
    const QVariant stored = store().value(prefixed("appearance"));
    if (!stored.isValid()) {
        return Appearance::FollowDesktop;
    }
    // QSettings hands a value with a comma back as a list: that is no name either.
    const QString text = stored.typeId() == QMetaType::QString ? stored.toString() : QString();
    for (const auto& [value, name] : kAppearanceNames) {
        if (text == QLatin1String(name)) {
            return value;
        }
    }
    logger().info(QStringLiteral("Preferences: unknown appearance \"%1\"; following the desktop")
                      .arg(stored.toStringList().join(QLatin1Char(','))));
    return Appearance::FollowDesktop;
}

void VeltranePreferences::setAppearance(Appearance appearance) {
    write("appearance", appearanceName(appearance));
}

bool VeltranePreferences::readBool(const char* key) {
    // The command line `veltrane` writes the two switches into the same file while the window
    // runs: QSettings reads the file again when it changed since it was last read.
    QSettings& settings = store();
    settings.sync();
    // Only a stored "true" counts: a hand-edited or damaged value reads as the default, off.
    return settings.value(prefixed(key)).toString() == QLatin1String("true");
}

void VeltranePreferences::write(const char* key, const QString& value) {
    QSettings& settings = store();
    settings.setValue(prefixed(key), value);
    settings.sync();
    if (settings.status() != QSettings::NoError) {
        logger().error(QStringLiteral("Preferences: cannot write %1").arg(filePath()));
    }
}

bool VeltranePreferences::getKillSwitch() {
    return readBool("kill_switch");
}
void VeltranePreferences::setKillSwitch(bool value) {
    write("kill_switch", value ? QStringLiteral("true") : QStringLiteral("false"));
}
bool VeltranePreferences::getAutoReconnect() {
    return readBool("auto_reconnect");
}
void VeltranePreferences::setAutoReconnect(bool value) {
    write("auto_reconnect", value ? QStringLiteral("true") : QStringLiteral("false"));
}

} // namespace veltrane
