#pragma once

#include "veltrane_app/components/map/simple_map.h"

#include <QColor>
#include <QPointer>
#include <QQuickItem>
#include <QtQml/qqmlregistration.h>
#include <memory>

class QQmlComponent;

namespace veltrane {

// The painted area of a SimpleMap: runs a SimpleMapPainter and turns what it draws into
// scene-graph geometry (a Qt Quick Shape, one ShapePath per drawn path). The geometry is built
// once per painting and lives in the item's own coordinates, so a viewer that scales or moves the
// map only transforms it: no outline is rebuilt on a pan or zoom, and edges stay sharp at any
// zoom. The painting runs again only when the area's size changes or repaint() is called.
class SimpleMapArea : public QQuickItem {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QColor countryColor READ countryColor WRITE setCountryColor NOTIFY styleChanged)
    Q_PROPERTY(QColor borderColor READ borderColor WRITE setBorderColor NOTIFY styleChanged)
    Q_PROPERTY(double borderWidth READ borderWidth WRITE setBorderWidth NOTIFY styleChanged)
    Q_PROPERTY(double mapWidth READ mapWidth NOTIFY documentChanged)
    Q_PROPERTY(double mapHeight READ mapHeight NOTIFY documentChanged)
    Q_PROPERTY(int paintCount READ paintCount NOTIFY painted)
    Q_PROPERTY(int pathCount READ pathCount NOTIFY painted)
    Q_PROPERTY(QString paintError READ paintError NOTIFY painted)
    // Whether the current painting's geometry is built and shown.
    Q_PROPERTY(bool ready READ ready NOTIFY readyChanged)
public:
    explicit SimpleMapArea(QQuickItem* parent = nullptr);
    ~SimpleMapArea() override;

    // The document drawn; the embedded world map unless set. Throws MapDataError for a document
    // without a readable frame.
    void setDocument(std::shared_ptr<const MapJson> document);
    std::shared_ptr<const MapJson> document() const { return _document; }

    QColor countryColor() const { return _countryColor; }
    void setCountryColor(const QColor& color);
    QColor borderColor() const { return _border.color; }
    void setBorderColor(const QColor& color);
    double borderWidth() const { return _border.width; }
    void setBorderWidth(double width);

    double mapWidth() const { return _attributes.mapWidth; }
    double mapHeight() const { return _attributes.mapHeight; }
    int paintCount() const { return _paintCount; }
    int pathCount() const { return _pathCount; }
    QString paintError() const { return _paintError; }
    bool ready() const;

    // Paints again (a new touch canvas takes over the taps).
    Q_INVOKABLE void repaint();

signals:
    void countryTapped(const QString& code, const QString& name, QPointF position);
    void styleChanged();
    void documentChanged();
    void painted();
    void readyChanged();

protected:
    void componentComplete() override;
    void geometryChange(const QRectF& newGeometry, const QRectF& oldGeometry) override;
    void itemChange(ItemChange change, const ItemChangeData& value) override;

private:
    void schedulePaint();

    std::shared_ptr<const MapJson> _document;
    MapAttributes _attributes;
    QColor _countryColor = QColor::fromRgba(0xFFF8F8FF);
    CountryBorder _border{QColor::fromRgba(0xFF708090), 0.2};
    QPointer<QQuickItem> _shape;
    std::unique_ptr<QQmlComponent> _shapeComponent;
    std::unique_ptr<QQmlComponent> _pathComponent;
    int _paintCount = 0;
    int _pathCount = 0;
    QString _paintError;
    bool _paintPending = false;
};

} // namespace veltrane
