#pragma once

#include <QColor>
#include <QObject>
#include <QtQml/qqmlregistration.h>

class QQmlEngine;
class QJSEngine;

namespace veltrane {

// The application's theme: a colour scheme grown from one seed colour (navy 0xFF142255), with
// every text in that navy. The window hands it to Qt's palette, so the toolkit's own controls
// (text selection, scroll bars, check marks) match the product.
class MyAppTheme : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
    Q_PROPERTY(QColor seed READ seed CONSTANT)
    Q_PROPERTY(QColor text READ text CONSTANT)
    Q_PROPERTY(QColor primary READ primary CONSTANT)
    Q_PROPERTY(QColor onPrimary READ onPrimary CONSTANT)
    Q_PROPERTY(QColor primaryContainer READ primaryContainer CONSTANT)
    Q_PROPERTY(QColor surface READ surface CONSTANT)
    Q_PROPERTY(QColor surfaceVariant READ surfaceVariant CONSTANT)
    Q_PROPERTY(QColor outline READ outline CONSTANT)
    Q_PROPERTY(QString fontFamily READ fontFamily CONSTANT)

public:
    static constexpr QRgb kSeed = 0xFF142255;

    static MyAppTheme* create(QQmlEngine*, QJSEngine*);

    // The seed's hue and saturation at a lightness tone from 0 (black) to 100 (white).
    static QColor tone(int lightness);

    static QColor seed() { return QColor::fromRgba(kSeed); }
    static QColor text() { return seed(); }
    static QColor primary() { return tone(40); }
    static QColor onPrimary() { return Qt::white; }
    static QColor primaryContainer() { return tone(90); }
    static QColor surface() { return tone(99); }
    static QColor surfaceVariant() { return tone(95); }
    static QColor outline() { return tone(60); }
    static QString fontFamily() { return QStringLiteral("Manrope"); }

private:
    using QObject::QObject;
};

} // namespace veltrane
