#pragma once

#include <QQuickPaintedItem>
#include <QtQml/qqmlregistration.h>

namespace veltrane {

// The top bar's background: a diagonal gradient from the top left corner (#1A2A63) to the
// bottom right one (#10102A). Before sign-in the bar is this alone, so the loading screen's
// first frame does not build the bar's logo, texts and account menu only to hide them; drawn
// here rather than as a QML shape, the first frame does not load the shapes module either.
class TopbarBackground : public QQuickPaintedItem {
    Q_OBJECT
    QML_ELEMENT

public:
    explicit TopbarBackground(QQuickItem* parent = nullptr);

    void paint(QPainter* painter) override;

protected:
    void geometryChange(const QRectF& newGeometry, const QRectF& oldGeometry) override;
};

} // namespace veltrane
