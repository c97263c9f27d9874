#pragma once

#include <QColor>
#include <QObject>
#include <QString>
#include <QtQml/qqmlregistration.h>

namespace veltrane {

// The brand colours and the theme font, shared by the kit's QML and its C++ look decisions.
namespace theme {
inline constexpr QRgb navy = 0xFF142255;         // text and outlines
inline constexpr QRgb cyan = 0xFF13BEE5;         // active
inline constexpr QRgb grey = 0xFF828AA5;         // disabled
inline constexpr QRgb lightGrey = 0xFFD9D9D9;    // inactive status dot
inline constexpr QRgb divider = 0xFFE3E4EB;      // column separator
inline constexpr QRgb linkBlue = 0xFF297DC8;     // link buttons, accent
inline constexpr QRgb primaryEnd = 0xFF287CC7;   // primary gradient, right end
inline constexpr QRgb dangerStart = 0xFFFF003D;  // danger gradient, left end
inline constexpr QRgb dangerEnd = 0xFFB70000;    // danger gradient, right end
inline constexpr QRgb errorRed = 0xFFF44336;     // error lines
inline constexpr QRgb selectedBlue = 0xFF2196F3; // the selected entry of a choice list
// The keyboard focus ring on light surfaces: at least 3:1 against white (4.3:1), as WCAG asks of
// the parts of a control that show its state. The brand cyan (2.2:1 on white) only serves as a
// ring on the dark top bar and the alert bar.
inline constexpr QRgb focusRing = 0xFF297DC8;
inline constexpr QRgb cardBorder = 0x1E142255; // navy at low opacity
inline constexpr QRgb hoverShade = 0x11000000; // hover highlight
inline constexpr QRgb white = 0xFFFFFFFF;
inline constexpr const char* fontFamily = "Manrope";
} // namespace theme

// The same values for QML: `VTTheme.navy`, `VTTheme.fontFamily`.
class VTTheme : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
    Q_PROPERTY(QColor navy READ navy CONSTANT)
    Q_PROPERTY(QColor cyan READ cyan CONSTANT)
    Q_PROPERTY(QColor grey READ grey CONSTANT)
    Q_PROPERTY(QColor lightGrey READ lightGrey CONSTANT)
    Q_PROPERTY(QColor divider READ divider CONSTANT)
    Q_PROPERTY(QColor linkBlue READ linkBlue CONSTANT)
    Q_PROPERTY(QColor primaryEnd READ primaryEnd CONSTANT)
    Q_PROPERTY(QColor dangerStart READ dangerStart CONSTANT)
    Q_PROPERTY(QColor dangerEnd READ dangerEnd CONSTANT)
    Q_PROPERTY(QColor errorRed READ errorRed CONSTANT)
    Q_PROPERTY(QColor selectedBlue READ selectedBlue CONSTANT)
    Q_PROPERTY(QColor focusRing READ focusRing CONSTANT)
    Q_PROPERTY(QColor cardBorder READ cardBorder CONSTANT)
    Q_PROPERTY(QColor hoverShade READ hoverShade CONSTANT)
    Q_PROPERTY(QString fontFamily READ fontFamily CONSTANT)

public:
    using QObject::QObject;

    static QColor navy() { return QColor::fromRgba(theme::navy); }
    static QColor cyan() { return QColor::fromRgba(theme::cyan); }
    static QColor grey() { return QColor::fromRgba(theme::grey); }
    static QColor lightGrey() { return QColor::fromRgba(theme::lightGrey); }
    static QColor divider() { return QColor::fromRgba(theme::divider); }
    static QColor linkBlue() { return QColor::fromRgba(theme::linkBlue); }
    static QColor primaryEnd() { return QColor::fromRgba(theme::primaryEnd); }
    static QColor dangerStart() { return QColor::fromRgba(theme::dangerStart); }
    static QColor dangerEnd() { return QColor::fromRgba(theme::dangerEnd); }
    static QColor errorRed() { return QColor::fromRgba(theme::errorRed); }
    static QColor selectedBlue() { return QColor::fromRgba(theme::selectedBlue); }
    static QColor focusRing() { return QColor::fromRgba(theme::focusRing); }
    static QColor cardBorder() { return QColor::fromRgba(theme::cardBorder); }
    static QColor hoverShade() { return QColor::fromRgba(theme::hoverShade); }
    static QString fontFamily() { return QString::fromLatin1(theme::fontFamily); }
};

} // namespace veltrane
