#pragma once

#include "veltrane_runtime/desktop_color_scheme.h"
#include "veltrane_runtime/preferences.h"

#include <QObject>
#include <functional>

class QDBusConnection;

namespace veltrane {

// Light or dark, as the window should look now: the user's choice (the "appearance"
// preference), and while that is "Follow the desktop", the desktop's colour scheme from the XDG
// desktop portal. Dark only when chosen, or when following a desktop that prefers dark; light
// for a light or absent preference, no portal and no session bus. A change of either side
// takes effect at once.
//
// The program makes one at start (instance().start()), which neither waits for the session bus
// nor for the portal: until the portal answers, a desktop-following window is light.
class AppearanceController : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool effectiveDark READ effectiveDark NOTIFY effectiveAppearanceChanged)

public:
    using Preference = VeltranePreferences::Appearance;

    static AppearanceController& instance();
    // Tests make their own; the program uses instance().
    explicit AppearanceController(QObject* parent = nullptr);

    // Reads the stored choice and starts listening to the desktop on the session bus. Returns
    // at once.
    void start();
    // The same with the desktop's scheme read on the given bus.
    void startOn(const QDBusConnection& bus);

    // Reads the stored choice again and applies it (start() does; tests open a fresh program).
    void readPreference();

    Preference preference() const { return _preference; }
    // Stores the choice and applies it at once.
    void setPreference(Preference preference);
    DesktopColorScheme::Scheme desktopScheme() const { return _desktop.scheme(); }
    // The desktop has answered (or there is nothing to ask).
    bool desktopSettled() const { return _desktop.settled(); }

    bool effectiveDark() const { return _effectiveDark; }

    // Hooks the window's look to this: calls `apply(effectiveDark())` now and again on every
    // change, for as long as `context` exists.
    void follow(QObject* context, std::function<void(bool dark)> apply);

signals:
    void effectiveAppearanceChanged(bool dark);
    void preferenceChanged();

private:
    void update();

    DesktopColorScheme _desktop;
    Preference _preference = Preference::FollowDesktop;
    bool _effectiveDark = false;
};

} // namespace veltrane
