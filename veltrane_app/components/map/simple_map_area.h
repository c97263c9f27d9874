#pragma once

#include "veltrane_app/components/map/simple_map.h"

#include <QColor>
#include <QPainterPath>
#include <QPointer>
#include <QQuickItem>
#include <QtQml/qqmlregistration.h>
#include <memory>
#include <vector>

class QQmlComponent;

namespace veltrane {

// One area the map painter drew, in drawing order: a country's fill, or the area its outline
// covers.
struct MapDrawnArea {
    QPainterPath path;
    QColor color;
    // The path's bounding rectangle.
    QRectF bounds;
};

// The painted area of a SimpleMap: runs a SimpleMapPainter and keeps what it draws as vector
// geometry in the item's own coordinates, so a viewer that scales or moves the map only
// transforms it: no outline is rebuilt on a pan or zoom, and edges stay sharp at any zoom. On the
// GPU back ends the areas become a Qt Quick Shape (one ShapePath each, triangulated on worker
// threads); on the software back end the item's own node fills them with the window's painter,
// holding each area once. The painting runs again only when the area's size changes or repaint()
// is called.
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
    QSGNode* updatePaintNode(QSGNode* oldNode, UpdatePaintNodeData* data) override;

private:
    void followTheme();
    void schedulePaint();
    void showAsShape(const std::vector<MapDrawnArea>& drawn, QString& error);

    std::shared_ptr<const MapJson> _document;
    MapAttributes _attributes;
    // The theme's land and border colours (following the appearance) until set otherwise.
    QColor _countryColor;
    CountryBorder _border{QColor(), 0.2};
    bool _countryColorSet = false;
    bool _borderColorSet = false;
    // The painting as the software back end draws it, shared with the item's node.
    std::shared_ptr<const std::vector<MapDrawnArea>> _drawn;
    // The painting as a Shape, on the other back ends.
    QPointer<QQuickItem> _shape;
    std::unique_ptr<QQmlComponent> _shapeComponent;
    std::unique_ptr<QQmlComponent> _pathComponent;
    int _paintCount = 0;
    int _pathCount = 0;
    QString _paintError;
    bool _paintPending = false;
};

} // namespace veltrane
