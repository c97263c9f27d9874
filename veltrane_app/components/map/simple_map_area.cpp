#include "veltrane_app/components/map/simple_map_area.h"

#include "veltrane_app/components/map/data/s_map_world.h"
#include "veltrane_app/components/theme_state.h"
#include "veltrane_log/logger.h"

#include <QElapsedTimer>
#include <QPainter>
#include <QPainterPathStroker>
#include <QPolygonF>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQmlListReference>
#include <QQuickWindow>
#include <QSGRenderNode>
#include <QSGRendererInterface>

namespace veltrane {

namespace {

const char* const kShapeQml = "import QtQuick\nimport QtQuick.Shapes\n"
                              "Shape { antialiasing: true; asynchronous: true }\n";
const char* const kShapePathQml = "import QtQuick\nimport QtQuick.Shapes\n"
                                  "ShapePath { PathMultiline {} }\n";

// Keeps each drawn path, in drawing order, as the area it fills: later countries cover earlier
// ones exactly as they would on a painter. A stroke becomes the area its line covers.
class RecordingCanvas final : public MapCanvas {
public:
    explicit RecordingCanvas(std::vector<MapDrawnArea>& drawn)
        : _drawn(drawn) {}

    void drawPath(const QPainterPath& path, const Paint& paint) override {
        if (paint.style == PaintingStyle::fill) {
            _drawn.push_back({path, paint.color, path.controlPointRect()});
            return;
        }
        // The outline is turned into the area it covers once, here: renderers that stroke per
        // frame (the software one) would otherwise redo the stroker's joins for every country on
        // every pan or zoom step.
        QPainterPathStroker stroker;
        stroker.setWidth(paint.strokeWidth);
        stroker.setJoinStyle(Qt::MiterJoin);
        stroker.setMiterLimit(4.0);
        stroker.setCapStyle(Qt::FlatCap);
        const QPainterPath stroke = stroker.createStroke(path);
        // The stroker's path grows as it goes; it is kept for the map's lifetime, so copied into
        // one of exactly its size.
        QPainterPath area;
        area.reserve(stroke.elementCount());
        area.addPath(stroke);
        area.setFillRule(Qt::WindingFill);
        const QRectF bounds = area.controlPointRect();
        _drawn.push_back({std::move(area), paint.color, bounds});
    }

private:
    std::vector<MapDrawnArea>& _drawn;
};

// Fills the drawn areas with the software renderer's painter, in order, as a Shape's node would,
// from the one copy of the geometry the item keeps.
class SoftwareMapNode final : public QSGRenderNode {
public:
    explicit SoftwareMapNode(QQuickWindow* window)
        : _window(window) {}

    void render(const RenderState* state) override {
        auto* painter = static_cast<QPainter*>(_window->rendererInterface()->getResource(
            _window, QSGRendererInterface::PainterResource));
        if (!painter || !drawn) {
            return;
        }
        const QTransform transform = matrix()->toTransform();
        // What this frame redraws, in the map's coordinates, a pixel wider for antialiased edges;
        // areas outside it are skipped.
        QRectF visible;
        const QRegion* clip = state->clipRegion();
        if (clip && !clip->isEmpty()) {
            painter->setClipRegion(*clip, Qt::ReplaceClip);
            if (transform.isInvertible()) {
                visible = transform.inverted().mapRect(
                    QRectF(clip->boundingRect()).adjusted(-1, -1, 1, 1));
            }
        }
        painter->setTransform(transform);
        painter->setOpacity(inheritedOpacity());
        painter->setPen(Qt::NoPen);
        for (const MapDrawnArea& area : *drawn) {
            if (area.color.alpha() == 0 ||
                (!visible.isNull() && !visible.intersects(area.bounds))) {
                continue;
            }
            painter->setBrush(area.color);
            // Drawn from a copy: the painter keeps a converted form of every path it draws
            // beside the path's data, which for the whole map would double what it holds.
            QPainterPath copy;
            copy.addPath(area.path);
            copy.setFillRule(area.path.fillRule());
            painter->drawPath(copy);
        }
    }
    StateFlags changedStates() const override { return {}; }
    RenderingFlags flags() const override { return BoundedRectRendering; }
    QRectF rect() const override { return bounds; }

    std::shared_ptr<const std::vector<MapDrawnArea>> drawn;
    QRectF bounds;

private:
    QQuickWindow* _window;
};

bool softwareRendered(const QQuickWindow* window) {
    return window->rendererInterface()->graphicsApi() == QSGRendererInterface::Software;
}

} // namespace

SimpleMapArea::SimpleMapArea(QQuickItem* parent)
    : QQuickItem(parent) {
    setFlag(ItemHasContents);
    followTheme();
    connect(&ThemeState::instance(), &ThemeState::appearanceChanged, this,
            &SimpleMapArea::followTheme);
    try {
        setDocument(SMapWorld::instructionsMercatorJSON());
    } catch (const std::exception& e) {
        logger().error(QStringLiteral("SimpleMap: %1").arg(QString::fromUtf8(e.what())));
    }
}

SimpleMapArea::~SimpleMapArea() = default;

bool SimpleMapArea::ready() const {
    // Drawn by our own node, or Shape.Ready.
    return _drawn || (_shape && _shape->property("status").toInt() == 1);
}

void SimpleMapArea::setDocument(std::shared_ptr<const MapJson> document) {
    _attributes = MapAttributes::fromJson(*document);
    _document = std::move(document);
    // The natural size: a parent that leaves the size open keeps the map at exactly w x h.
    setImplicitSize(_attributes.mapWidth, _attributes.mapHeight);
    emit documentChanged();
    schedulePaint();
}

void SimpleMapArea::followTheme() {
    bool changed = false;
    if (!_countryColorSet && _countryColor != theme::color(theme::Role::MapLand)) {
        _countryColor = theme::color(theme::Role::MapLand);
        changed = true;
    }
    if (!_borderColorSet && _border.color != theme::color(theme::Role::MapBorder)) {
        _border.color = theme::color(theme::Role::MapBorder);
        changed = true;
    }
    if (changed) {
        emit styleChanged();
        schedulePaint();
    }
}

void SimpleMapArea::setCountryColor(const QColor& color) {
    _countryColorSet = true;
    if (color != _countryColor) {
        _countryColor = color;
        emit styleChanged();
        schedulePaint();
    }
}

void SimpleMapArea::setBorderColor(const QColor& color) {
    _borderColorSet = true;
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
    if (!engine || !window() || !_document || width() <= 0 || height() <= 0) {
        return;
    }
    QElapsedTimer clock;
    clock.start();
    std::vector<MapDrawnArea> drawn;
    RecordingCanvas canvas(drawn);
    SimpleMapPainter painter(
        _document, _countryColor, this,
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
    _pathCount = static_cast<int>(drawn.size());

    if (_shape) {
        _shape->setParentItem(nullptr);
        _shape->deleteLater();
        _shape = nullptr;
    }
    if (softwareRendered(window())) {
        _drawn = std::make_shared<const std::vector<MapDrawnArea>>(std::move(drawn));
        update();
    } else {
        _drawn.reset();
        update();
        showAsShape(drawn, error);
    }
    emit readyChanged();
    logger().debug(QStringLiteral("SimpleMap: painted %1 paths in %2 ms")
                       .arg(_pathCount)
                       .arg(clock.elapsed()));
    _paintError = error;
    ++_paintCount;
    emit painted();
}

void SimpleMapArea::showAsShape(const std::vector<MapDrawnArea>& drawn, QString& error) {
    QQmlEngine* engine = qmlEngine(this);
    if (!_shapeComponent) {
        _shapeComponent = std::make_unique<QQmlComponent>(engine);
        _shapeComponent->setData(kShapeQml, QUrl());
        _pathComponent = std::make_unique<QQmlComponent>(engine);
        _pathComponent->setData(kShapePathQml, QUrl());
    }
    auto* shape = qobject_cast<QQuickItem*>(_shapeComponent->create(qmlContext(this)));
    if (!shape) {
        error =
            QStringLiteral("cannot create the map's shape: %1").arg(_shapeComponent->errorString());
        logger().error(QStringLiteral("SimpleMap: %1").arg(error));
        return;
    }
    shape->setParentItem(this);
    shape->setParent(this);
    shape->setSize(size());
    QQmlListReference data(shape, "data");
    for (const MapDrawnArea& area : drawn) {
        QObject* shapePath = _pathComponent->create();
        QQmlListReference elements(shapePath, "pathElements");
        QObject* multiline = elements.count() > 0 ? elements.at(0) : nullptr;
        if (!multiline) {
            delete shapePath;
            error =
                QStringLiteral("cannot create a ShapePath: %1").arg(_pathComponent->errorString());
            logger().error(QStringLiteral("SimpleMap: %1").arg(error));
            break;
        }
        shapePath->setProperty("fillColor", area.color);
        shapePath->setProperty("fillRule", static_cast<int>(area.path.fillRule()));
        shapePath->setProperty("strokeColor", QColor(Qt::transparent));
        shapePath->setProperty("strokeWidth", -1.0);
        multiline->setProperty("paths", QVariant::fromValue(area.path.toSubpathPolygons()));
        data.append(shapePath);
    }
    _shape = shape;
    // The GPU back ends triangulate the outlines on worker threads; the map shows once done.
    connect(shape, SIGNAL(statusChanged()), this, SIGNAL(readyChanged()));
}

QSGNode* SimpleMapArea::updatePaintNode(QSGNode* oldNode, UpdatePaintNodeData*) {
    if (!_drawn) {
        delete oldNode;
        return nullptr;
    }
    auto* node = static_cast<SoftwareMapNode*>(oldNode);
    if (!node) {
        node = new SoftwareMapNode(window());
    }
    if (node->drawn != _drawn) {
        node->drawn = _drawn;
        node->bounds = QRectF();
        for (const MapDrawnArea& area : *_drawn) {
            node->bounds |= area.bounds;
        }
        node->bounds.adjust(-1, -1, 1, 1);
        node->markDirty(QSGNode::DirtyMaterial);
    }
    return node;
}

} // namespace veltrane
