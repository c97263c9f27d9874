#pragma once

#include <QString>
#include <functional>
#include <memory>

class QSettings;

namespace veltrane {

// The user's choices on this machine: language, appearance, kill switch, auto reconnect. The
// store is an INI file under $XDG_CONFIG_HOME; every key carries the prefix "veltrane_". Getters
// answer from memory, the two switches after reading the file again if another program (the
// command line) changed it; setters change the copy in memory and write the file through at
// once, so a crash right after a setter loses nothing.
class VeltranePreferences {
public:
    static constexpr const char* kPrefix = "veltrane_";

    // How the window looks: as the desktop prefers (the default), or always light or dark.
    // Stored as "follow_desktop", "light" or "dark".
    enum class Appearance { FollowDesktop, Light, Dark };

    // Opens the store. Must run before any other call; later calls reopen it (tests point
    // XDG_CONFIG_HOME elsewhere between cases).
    static void init();
    // Where the store lives.
    static QString filePath();

    // The stored language code, or the device's language as matched against the supported ones.
    static QString getLanguage();
    static void setLanguage(const QString& code);
    // The stored appearance; a missing, unknown or damaged value reads as FollowDesktop.
    static Appearance getAppearance();
    static void setAppearance(Appearance appearance);
    static QString appearanceName(Appearance appearance);
    static bool getKillSwitch();
    static void setKillSwitch(bool value);
    static bool getAutoReconnect();
    static void setAutoReconnect(bool value);

    // Gives the device language when nothing is stored. The localization layer installs its
    // matcher at start; without one the answer is "en".
    static void setDeviceLanguageProvider(std::function<QString()> provider);

private:
    static QSettings& store();
    static bool readBool(const char* key);
    static void write(const char* key, const QString& value);
};

} // namespace veltrane
