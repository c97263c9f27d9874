#pragma once

#include <QObject>
#include <QString>
#include <QtQml/qqmlregistration.h>

class QJSEngine;
class QQmlEngine;

namespace veltrane {

// The icon font of the kit: the Material Icons glyphs compiled into the program, reached by the
// icon's name ("sync", "more_horiz", "map", "person"). VTIcon draws `glyph(name)` in
// `fontFamily`.
class VTIcons : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
    Q_PROPERTY(QString fontFamily READ fontFamily CONSTANT)

public:
    static VTIcons& instance();
    static VTIcons* create(QQmlEngine*, QJSEngine*);

    // Family name of the loaded icon font; empty when the font could not be loaded.
    QString fontFamily() const { return _family; }
    // Adds the icon font to the application's fonts, once, from whichever thread comes first
    // (the start-up's font warm-up or the first icon), and gives its family name.
    static QString loadFont();

    // The code point of an icon name, or 0 for a name the font does not know.
    static char32_t codepoint(const QString& name);
    // The text that draws the icon; empty (and logged once) for an unknown name.
    Q_INVOKABLE QString glyph(const QString& name);
    // Whether the font has a glyph for the icon (a known name the loaded font can draw).
    Q_INVOKABLE bool hasIcon(const QString& name) const;

private:
    VTIcons();
    QString _family;
    QStringList _reportedUnknown;
};

} // namespace veltrane
