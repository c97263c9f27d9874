#pragma once

#include "veltrane_app/components/vt_theme.h"

#include <QObject>

namespace veltrane {

// The appearance the window shows, for the whole process. Light until told otherwise; whoever
// decides (the user's choice, the desktop's colour scheme) calls setAppearance(), and every
// VTTheme binding, the toolkit's palette and the painted items (map, markers) follow at once.
class ThemeState : public QObject {
    Q_OBJECT

public:
    static ThemeState& instance();

    theme::Appearance appearance() const { return _appearance; }
    bool dark() const { return _appearance == theme::Appearance::Dark; }
    void setAppearance(theme::Appearance appearance);

    // Reads "light" or "dark" (any case) into `appearance`; false, leaving it alone, for any
    // other name. For tools that pick the appearance (the screenshot tour).
    static bool parse(const QString& name, theme::Appearance* appearance);

signals:
    void appearanceChanged();

private:
    ThemeState() = default;

    theme::Appearance _appearance = theme::Appearance::Light;
};

} // namespace veltrane
