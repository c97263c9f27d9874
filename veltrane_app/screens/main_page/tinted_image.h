#pragma once

#include <QColor>
#include <QImage>
#include <QQuickPaintedItem>
#include <QUrl>
#include <QtQml/qqmlregistration.h>

namespace veltrane {

// An image asset drawn in one colour: every pixel takes `color`, keeping the image's own
// transparency. The sidebar draws its icons with it, in the accent colour when selected and in
// grey otherwise.
//
//   TintedImage { source: "qrc:/assets/icons/icon_bulb.png"; color: "#297DC8"; width: 30; height:
//   30 }
class TintedImage : public QQuickPaintedItem {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QUrl source READ source WRITE setSource NOTIFY sourceChanged)
    Q_PROPERTY(QColor color READ color WRITE setColor NOTIFY colorChanged)
    // False when the source could not be read.
    Q_PROPERTY(bool ready READ ready NOTIFY sourceChanged)

public:
    explicit TintedImage(QQuickItem* parent = nullptr);

    QUrl source() const { return _source; }
    void setSource(const QUrl& source);
    QColor color() const { return _color; }
    void setColor(const QColor& color);
    bool ready() const { return !_image.isNull(); }

    void paint(QPainter* painter) override;

    // The image scaled to `size` in the colour `color` (public for tests).
    static QImage tinted(const QImage& image, const QSize& size, const QColor& color);

signals:
    void sourceChanged();
    void colorChanged();

private:
    QUrl _source;
    QColor _color = Qt::black;
    QImage _image;
};

} // namespace veltrane
