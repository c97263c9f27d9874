#include "veltrane_app/components/map/simple_map_area.h"

#include "veltrane_app/components/map/data/s_map_world.h"
#include "veltrane_log/logger.h"

#include <QElapsedTimer>
#include <QPainterPathStroker>
#include <QPolygonF>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQmlListReference>

namespace veltrane {

namespace {

const char* const kShapeQml = "import QtQuick\nimport QtQuick.Shapes\n"
                              "Shape { antialiasing: true; asynchronous: true }\n";
const char* const kShapePathQml = "import QtQuick\nimport QtQuick.Shapes\n"
                                  "ShapePath { PathMultiline {} }\n";

// Turns each drawn path into a ShapePath of the Shape, in drawing order, so that later countries
// cover earlier ones exactly as they would on a painter. Every ShapePath is a fill: a stroke
// becomes the fill of the area its line covers.
class ShapeCanvas final : public MapCanvas {
public:
    ShapeCanvas(QQuickItem* shape, QQmlComponent& pathComponent)
        : _pathComponent(pathComponent)
        , _data(shape, "data") {}

    void drawPath(const QPainterPath& path, const Paint& paint) override {
        QObject* shapePath = _pathComponent.create();
        if (!shapePath) {
            throw MapDataError("cannot create a ShapePath: " +
                               _pathComponent.errorString().toStdString());
        }
        QPainterPath area = path;
        if (paint.style == PaintingStyle::stroke) {
            // The outline is turned into the area it covers once, here, and drawn as a fill:
            // renderers that stroke per frame (the software one) would otherwise redo the
            // stroker's joins for every country on every pan or zoom step.
            QPainterPathStroker stroker;
            stroker.setWidth(paint.strokeWidth);
            stroker.setJoinStyle(Qt::MiterJoin);
            stroker.setMiterLimit(4.0);
            stroker.setCapStyle(Qt::FlatCap);
            area = stroker.createStroke(path);
            area.setFillRule(Qt::WindingFill);
        }
        shapePath->setProperty("fillColor", paint.color);
        shapePath->setProperty("fillRule", static_cast<int>(area.fillRule()));
        shapePath->setProperty("strokeColor", QColor(Qt::transparent));
        shapePath->setProperty("strokeWidth", -1.0);
        QQmlListReference elements(shapePath, "pathElements");
        QObject* multiline = elements.count() > 0 ? elements.at(0) : nullptr;
        if (!multiline) {
            delete shapePath;
            throw MapDataError("ShapePath without its PathMultiline");
        }
        multiline->setProperty("paths", QVariant::fromValue(area.toSubpathPolygons()));
        _data.append(shapePath);
        ++_count;
    }

    int count() const { return _count; }

private:
    QQmlComponent& _pathComponent;
    QQmlListReference _data;
    int _count = 0;
};

} // namespace

SimpleMapArea::SimpleMapArea(QQuickItem* parent)
    : QQuickItem(parent) {
    try {
        setDocument(SMapWorld::instructionsMercatorJSON());
    } catch (const std::exception& e) {
        logger().error(QStringLiteral("SimpleMap: %1").arg(QString::fromUtf8(e.what())));
    }
}

SimpleMapArea::~SimpleMapArea() = default;

bool SimpleMapArea::ready() const {
    // Shape.Ready; the software back end draws synchronously and is ready at once.
    return _shape && _shape->property("status").toInt() == 1;
}

void SimpleMapArea::setDocument(std::shared_ptr<const MapJson> document) {
    _attributes = MapAttributes::fromJson(*document);
    _document = std::move(document);
    // The natural size: a parent that leaves the size open keeps the map at exactly w x h.
    setImplicitSize(_attributes.mapWidth, _attributes.mapHeight);
    emit documentChanged();
    schedulePaint();
}

void SimpleMapArea::setCountryColor(const QColor& color) {
    if (color != _countryColor) {
        _countryColor = color;
        emit styleChanged();
        schedulePaint();
    }
}

void SimpleMapArea::setBorderColor(const QColor& color) {
    if (color != _border.color) {
        _border.color = color;
        emit styleChanged();
        schedulePaint();
    }
}

void SimpleMapArea::setBorderWidth(double width) {
    if (width != _border.width) {
        _border.width = width;
        emit styleChanged();
        schedulePaint();
    }
}

void SimpleMapArea::componentComplete() {
    QQuickItem::componentComplete();
    schedulePaint();
}

void SimpleMapArea::geometryChange(const QRectF& newGeometry, const QRectF& oldGeometry) {
    QQuickItem::geometryChange(newGeometry, oldGeometry);
    if (newGeometry.size() != oldGeometry.size()) {
        schedulePaint();
    }
}

void SimpleMapArea::itemChange(ItemChange change, const ItemChangeData& value) {
    QQuickItem::itemChange(change, value);
    if (change == ItemSceneChange && value.window) {
        schedulePaint();
    }
}

void SimpleMapArea::schedulePaint() {
    // Several settings change while QML builds the item; paint once, after they are all in.
    if (_paintPending || !isComponentComplete()) {
        return;
    }
    _paintPending = true;
    QMetaObject::invokeMethod(
        this,
        [this] {
            _paintPending = false;
            repaint();
        },
        Qt::QueuedConnection);
}

void SimpleMapArea::repaint() {
    QQmlEngine* engine = qmlEngine(this);
    if (!engine || !_document || width() <= 0 || height() <= 0) {
        return;
    }
    if (!_shapeComponent) {
        _shapeComponent = std::make_unique<QQmlComponent>(engine);
        _shapeComponent->setData(kShapeQml, QUrl());
        _pathComponent = std::make_unique<QQmlComponent>(engine);
        _pathComponent->setData(kShapePathQml, QUrl());
    }
    auto* shape = qobject_cast<QQuickItem*>(_shapeComponent->create(qmlContext(this)));
    if (!shape) {
        logger().error(QStringLiteral("SimpleMap: cannot create the map's shape: %1")
                           .arg(_shapeComponent->errorString()));
        return;
    }
    shape->setParentItem(this);
    shape->setParent(this);
    shape->setSize(size());

    QElapsedTimer clock;
    clock.start();
    ShapeCanvas canvas(shape, *_pathComponent);
    SimpleMapPainter painter(
        _document, _countryColor, shape,
        [this](const QString& code, const QString& name, const GestureDetail& details) {
            emit countryTapped(code, name, TouchCanvasUtil::getPointFromGestureDetail(details));
        },
        _border);
    QString error;
    try {
        painter.paint(canvas, size());
    } catch (const std::exception& e) {
        // What was drawn before the failure stays drawn.
        error = QString::fromUtf8(e.what());
        logger().error(QStringLiteral("SimpleMap: painting stopped: %1").arg(error));
    }
    if (_shape) {
        _shape->setParentItem(nullptr);
        _shape->deleteLater();
    }
    _shape = shape;
    // The GPU back ends triangulate the outlines on worker threads; the map shows once done.
    connect(shape, SIGNAL(statusChanged()), this, SIGNAL(readyChanged()));
    emit readyChanged();
    _pathCount = canvas.count();
    logger().debug(QStringLiteral("SimpleMap: painted %1 paths in %2 ms")
                       .arg(_pathCount)
                       .arg(clock.elapsed()));
    _paintError = error;
    ++_paintCount;
    emit painted();
}

} // namespace veltrane
