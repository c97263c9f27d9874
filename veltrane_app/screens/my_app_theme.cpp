#include "veltrane_app/screens/my_app_theme.h"

#include "veltrane_app/components/theme_state.h"

#include <QJSEngine>
#include <algorithm>

namespace veltrane {

MyAppTheme* MyAppTheme::create(QQmlEngine*, QJSEngine*) {
    // Stateless: each engine may have its own.
    return new MyAppTheme();
}

MyAppTheme::MyAppTheme(QObject* parent)
    : QObject(parent) {
    connect(&ThemeState::instance(), &ThemeState::appearanceChanged, this,
            &MyAppTheme::appearanceChanged);
}

bool MyAppTheme::dark() {
    return ThemeState::instance().dark();
}

QColor MyAppTheme::text() {
    return theme::color(theme::Role::Text);
}

QColor MyAppTheme::onPrimary() {
    return dark() ? tone(20) : QColor(Qt::white);
}

QColor MyAppTheme::tone(int lightness) {
    const QColor hsl = seed().toHsl();
    // Light tones of a dark, saturated seed wash out: keep some colour in them.
    const float saturation = std::min(1.0f, hsl.hslSaturationF() * (lightness > 80 ? 0.6f : 1.0f));
    return QColor::fromHslF(hsl.hslHueF(), saturation,
                            static_cast<float>(std::clamp(lightness, 0, 100)) / 100.0f);
}

} // namespace veltrane
