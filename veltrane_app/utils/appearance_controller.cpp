/*
 * Keeps one dark-or-light value up to date from the stored choice and the desktop's scheme. A
 * change on either side ends in update(), which derives the value again and signals only when it
 * differs. Both start calls read the preference before listening, so the desktop's first answer
 * already meets the stored choice.
 */
#include "veltrane_app/utils/appearance_controller.h"

#include "veltrane_log/logger.h"

namespace veltrane {

AppearanceController& AppearanceController::instance() {
    static AppearanceController* controller = new AppearanceController();
    return *controller;
}

AppearanceController::AppearanceController(QObject* parent)
    : QObject(parent) {
    connect(&_desktop, &DesktopColorScheme::schemeChanged, this, &AppearanceController::update);
}

void AppearanceController::start() {
    readPreference();
    _desktop.start();
}

void AppearanceController::startOn(const QDBusConnection& bus) {
    readPreference();
    _desktop.startOn(bus);
}

void AppearanceController::readPreference() {
    const Preference stored = VeltranePreferences::getAppearance();
    if (stored != _preference) {
        _preference = stored;
        Q_EMIT preferenceChanged();
    }
    update();
}

void AppearanceController::setPreference(Preference preference) {
    // Stored before the comparison, so choosing the value already in force still writes it.
    VeltranePreferences::setAppearance(preference);
    if (preference == _preference) {
        return;
    }
    _preference = preference;
    Q_EMIT preferenceChanged();
    update();
}

void AppearanceController::follow(QObject* context, std::function<void(bool dark)> apply) {
    // The signal reports only later changes, so the present value is handed over directly first.
    apply(_effectiveDark);
    connect(this, &AppearanceController::effectiveAppearanceChanged, context,
            [apply = std::move(apply)](bool dark) { apply(dark); });
}

void AppearanceController::update() {
    bool dark = false;
    switch (_preference) {
    case Preference::Dark:
        dark = true;
        break;
    case Preference::Light:
        dark = false;
        break;
    case Preference::FollowDesktop:
        dark = _desktop.prefersDark();
        break;
    }
    // Going from FollowDesktop on a dark desktop to Dark changes the preference but not the look,
    // so it stops here.
    if (dark == _effectiveDark) {
        return;
    }
    _effectiveDark = dark;
    logger().info(QStringLiteral("Appearance: %1 (chosen: %2)")
                      .arg(dark ? QStringLiteral("dark") : QStringLiteral("light"),
                           VeltranePreferences::appearanceName(_preference)));
    Q_EMIT effectiveAppearanceChanged(dark);
}

} // namespace veltrane
