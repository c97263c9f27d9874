#include "veltrane_app/screens/main_page/tinted_image.h"

#include "veltrane_log/logger.h"

#include <QPainter>
#include <QQuickWindow>

namespace veltrane {

TintedImage::TintedImage(QQuickItem* parent)
    : QQuickPaintedItem(parent) {
    setAntialiasing(true);
}

void TintedImage::setSource(const QUrl& source) {
    if (_source == source) {
        return;
    }
    _source = source;
    // Assets are compiled in: "qrc:/assets/..." is the resource ":/assets/...".
    const QString path = source.scheme() == QLatin1String("qrc")
                             ? QStringLiteral(":") + source.path()
                             : source.toLocalFile();
    _image = QImage(path);
    if (_image.isNull() && !source.isEmpty()) {
        logger().error(QStringLiteral("TintedImage: cannot read ") + source.toString());
    }
    emit sourceChanged();
    update();
}

void TintedImage::setColor(const QColor& color) {
    if (_color == color) {
        return;
    }
    _color = color;
    emit colorChanged();
    update();
}

QImage TintedImage::tinted(const QImage& image, const QSize& size, const QColor& color) {
    if (image.isNull() || size.isEmpty()) {
        return {};
    }
    // Only the image's coverage is kept: each pixel becomes `color` at the pixel's own opacity
    // (times the colour's). Done by hand, as a composition mode on premultiplied pixels leaves
    // traces of the original colours at the antialiased edges.
    QImage result = image.convertToFormat(QImage::Format_ARGB32)
                        .scaled(size, Qt::KeepAspectRatio, Qt::SmoothTransformation)
                        .convertToFormat(QImage::Format_ARGB32);
    const QRgb rgb = color.rgb();
    const int colorAlpha = color.alpha();
    for (int y = 0; y < result.height(); ++y) {
        auto* line = reinterpret_cast<QRgb*>(result.scanLine(y));
        for (int x = 0; x < result.width(); ++x) {
            const int alpha = qAlpha(line[x]) * colorAlpha / 255;
            line[x] = qRgba(qRed(rgb), qGreen(rgb), qBlue(rgb), alpha);
        }
    }
    return result.convertToFormat(QImage::Format_ARGB32_Premultiplied);
}

void TintedImage::paint(QPainter* painter) {
    const qreal dpr = window() ? window()->effectiveDevicePixelRatio() : 1.0;
    const QSize pixels(qRound(width() * dpr), qRound(height() * dpr));
    QImage picture = tinted(_image, pixels, _color);
    if (picture.isNull()) {
        return;
    }
    picture.setDevicePixelRatio(dpr);
    const QSizeF logical = picture.deviceIndependentSize();
    painter->drawImage(QPointF((width() - logical.width()) / 2, (height() - logical.height()) / 2),
                       picture);
}

} // namespace veltrane
