/*
 * Keeps the one light-or-dark setting of the process and turns colour roles into colours from it.
 * A change made through setAppearance() sends a single signal, which each VTTheme passes on as its
 * own, so its listeners know to read again.
 */
#include "veltrane_app/components/theme_state.h"

namespace veltrane {

ThemeState& ThemeState::instance() {
    // Never destroyed: painted items and QML singletons may ask for a colour while the
    // application object is being torn down.
    static auto* state = new ThemeState();
    return *state;
}

void ThemeState::setAppearance(theme::Appearance appearance) {
    if (appearance == _appearance) {
        return;
    }
    // Stored before the signal goes out, because listeners that call theme::color() during it must
    // already get the new colours.
    _appearance = appearance;
    emit appearanceChanged();
}

bool ThemeState::parse(const QString& name, theme::Appearance* appearance) {
    // " Dark " becomes "dark" here and matches.
    const QString lower = name.trimmed().toLower();
    if (lower == QLatin1String("light")) {
        *appearance = theme::Appearance::Light;
        return true;
    }
    if (lower == QLatin1String("dark")) {
        *appearance = theme::Appearance::Dark;
        return true;
    }
    return false;
}

QColor theme::color(Role role) {
    return QColor::fromRgba(value(role, ThemeState::instance().appearance()));
}

VTTheme::VTTheme(QObject* parent)
    : QObject(parent) {
    connect(&ThemeState::instance(), &ThemeState::appearanceChanged, this,
            &VTTheme::appearanceChanged);
}

bool VTTheme::dark() {
    return ThemeState::instance().dark();
}

} // namespace veltrane
