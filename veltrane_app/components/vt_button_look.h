#pragma once

#include "veltrane_app/components/vt_enums.h"

#include <QColor>
#include <QObject>
#include <QtQml/qqmlregistration.h>

namespace veltrane {

// The look and behaviour of a VTButton for its type and state: which fill, which text colour,
// whether it reacts, which icons it shows. VTButton.qml only lays these out, so the decisions
// can be checked without drawing anything.
//
// A button is inactive while it is disabled or loading: it then takes no clicks, and the pill
// types (primary, secondary, danger) turn flat grey.
class VTButtonLook : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(int type READ type WRITE setType NOTIFY changed)
    Q_PROPERTY(bool disabled READ disabled WRITE setDisabled NOTIFY changed)
    Q_PROPERTY(bool loading READ loading WRITE setLoading NOTIFY changed)

    Q_PROPERTY(bool interactive READ interactive NOTIFY changed)
    Q_PROPERTY(Fill fill READ fill NOTIFY changed)
    Q_PROPERTY(QColor fillColor READ fillColor NOTIFY changed)
    Q_PROPERTY(QColor gradientStart READ gradientStart NOTIFY changed)
    Q_PROPERTY(QColor gradientEnd READ gradientEnd NOTIFY changed)
    Q_PROPERTY(Border border READ border NOTIFY changed)
    Q_PROPERTY(qreal borderWidth READ borderWidth NOTIFY changed)
    Q_PROPERTY(QColor borderColor READ borderColor NOTIFY changed)
    Q_PROPERTY(bool pill READ pill NOTIFY changed)
    Q_PROPERTY(qreal cornerRadius READ cornerRadius NOTIFY changed)
    Q_PROPERTY(QColor textColor READ textColor NOTIFY changed)
    Q_PROPERTY(int fontPixelSize READ fontPixelSize NOTIFY changed)
    Q_PROPERTY(int fontWeight READ fontWeight NOTIFY changed)
    Q_PROPERTY(qreal letterSpacing READ letterSpacing NOTIFY changed)
    Q_PROPERTY(bool underline READ underline NOTIFY changed)
    Q_PROPERTY(bool showsIcon READ showsIcon NOTIFY changed)
    Q_PROPERTY(bool showsBusyIcon READ showsBusyIcon NOTIFY changed)
    Q_PROPERTY(bool hoverHighlight READ hoverHighlight NOTIFY changed)
    Q_PROPERTY(qreal horizontalPadding READ horizontalPadding NOTIFY changed)
    Q_PROPERTY(qreal verticalPadding READ verticalPadding NOTIFY changed)

public:
    // NoFill: transparent. GradientFill: gradientStart to gradientEnd, left to right. FlatFill:
    // fillColor. CustomFill: the button's own backgroundColor (a secondary button; transparent
    // unless given).
    enum Fill { NoFill, GradientFill, FlatFill, CustomFill };
    Q_ENUM(Fill)
    // NoBorder. FixedBorder: borderWidth in borderColor. CustomBorder: the button's own border (a
    // secondary button; a 1-px navy line unless given).
    enum Border { NoBorder, FixedBorder, CustomBorder };
    Q_ENUM(Border)

    explicit VTButtonLook(QObject* parent = nullptr);

    int type() const { return _type; }
    void setType(int type);
    bool disabled() const { return _disabled; }
    void setDisabled(bool disabled);
    bool loading() const { return _loading; }
    void setLoading(bool loading);

    bool interactive() const { return !_disabled && !_loading; }
    Fill fill() const;
    QColor fillColor() const;
    QColor gradientStart() const;
    QColor gradientEnd() const;
    Border border() const;
    qreal borderWidth() const;
    QColor borderColor() const;
    bool pill() const;
    qreal cornerRadius() const;
    QColor textColor() const;
    int fontPixelSize() const;
    int fontWeight() const;
    qreal letterSpacing() const;
    bool underline() const;
    bool showsIcon() const;
    bool showsBusyIcon() const;
    bool hoverHighlight() const;
    qreal horizontalPadding() const;
    qreal verticalPadding() const;

signals:
    void changed();

private:
    VTButtonType::Type kind() const { return static_cast<VTButtonType::Type>(_type); }
    bool isPill() const;

    int _type = VTButtonType::Primary;
    bool _disabled = false;
    bool _loading = false;
};

} // namespace veltrane
