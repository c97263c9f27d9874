#pragma once

#include "veltrane_app/components/theme_state.h"

#include <QColor>
#include <QObject>
#include <QtQml/qqmlregistration.h>

namespace veltrane {

// The map's colours for its own QML (the module does not import the component kit): the theme's
// map roles, following the appearance.  VTMap { color: MapColors.sea }
class MapColors : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
    Q_PROPERTY(QColor sea READ sea NOTIFY appearanceChanged)
    Q_PROPERTY(QColor land READ land NOTIFY appearanceChanged)
    Q_PROPERTY(QColor border READ border NOTIFY appearanceChanged)

public:
    explicit MapColors(QObject* parent = nullptr)
        : QObject(parent) {
        connect(&ThemeState::instance(), &ThemeState::appearanceChanged, this,
                &MapColors::appearanceChanged);
    }

    static QColor sea() { return theme::color(theme::Role::MapSea); }
    static QColor land() { return theme::color(theme::Role::MapLand); }
    static QColor border() { return theme::color(theme::Role::MapBorder); }

signals:
    void appearanceChanged();
};

} // namespace veltrane
