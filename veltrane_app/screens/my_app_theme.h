#pragma once

#include <QColor>
#include <QObject>
#include <QtQml/qqmlregistration.h>

class QQmlEngine;
class QJSEngine;

namespace veltrane {

// The application's theme: a colour scheme grown from one seed colour (navy 0xFF142255), with
// every text in the theme's text colour. The window hands it to Qt's palette, so the toolkit's
// own controls (text selection, scroll bars, check marks) match the product. It follows the
// appearance (ThemeState): light tones of the seed on light, dark tones on dark.
class MyAppTheme : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
    Q_PROPERTY(QColor seed READ seed CONSTANT)
    Q_PROPERTY(QColor text READ text NOTIFY appearanceChanged)
    Q_PROPERTY(QColor primary READ primary NOTIFY appearanceChanged)
    Q_PROPERTY(QColor onPrimary READ onPrimary NOTIFY appearanceChanged)
    Q_PROPERTY(QColor primaryContainer READ primaryContainer NOTIFY appearanceChanged)
    Q_PROPERTY(QColor surface READ surface NOTIFY appearanceChanged)
    Q_PROPERTY(QColor surfaceVariant READ surfaceVariant NOTIFY appearanceChanged)
    Q_PROPERTY(QColor outline READ outline NOTIFY appearanceChanged)
    Q_PROPERTY(QString fontFamily READ fontFamily CONSTANT)

public:
    static constexpr QRgb kSeed = 0xFF142255;

    static MyAppTheme* create(QQmlEngine*, QJSEngine*);

    // The seed's hue and saturation at a lightness tone from 0 (black) to 100 (white).
    static QColor tone(int lightness);

    static QColor seed() { return QColor::fromRgba(kSeed); }
    static QColor text();
    static QColor primary() { return tone(dark() ? 80 : 40); }
    static QColor onPrimary();
    static QColor primaryContainer() { return tone(dark() ? 30 : 90); }
    static QColor surface() { return tone(dark() ? 10 : 99); }
    static QColor surfaceVariant() { return tone(dark() ? 20 : 95); }
    static QColor outline() { return tone(60); }
    static QString fontFamily() { return QStringLiteral("Manrope"); }

signals:
    void appearanceChanged();

private:
    explicit MyAppTheme(QObject* parent = nullptr);
    static bool dark();
};

} // namespace veltrane
