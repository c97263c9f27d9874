#include "veltrane_app/screens/shell/topbar_background.h"

#include "veltrane_app/components/vt_theme.h"

#include <QLinearGradient>
#include <QPainter>

namespace veltrane {

TopbarBackground::TopbarBackground(QQuickItem* parent)
    : QQuickPaintedItem(parent) {
    // Every pixel is painted: nothing behind the bar needs to show through or be blended.
    setOpaquePainting(true);
}

void TopbarBackground::paint(QPainter* painter) {
    QLinearGradient gradient(0, 0, width(), height());
    // The same in both appearances: the bar stays dark.
    gradient.setColorAt(0, QColor::fromRgba(theme::light(theme::Role::TopBarStart)));
    gradient.setColorAt(1, QColor::fromRgba(theme::light(theme::Role::TopBarEnd)));
    painter->fillRect(QRectF(0, 0, width(), height()), gradient);
}

void TopbarBackground::geometryChange(const QRectF& newGeometry, const QRectF& oldGeometry) {
    QQuickPaintedItem::geometryChange(newGeometry, oldGeometry);
    // The gradient runs corner to corner: a new size changes every pixel.
    if (newGeometry.size() != oldGeometry.size()) {
        update();
    }
}

} // namespace veltrane
