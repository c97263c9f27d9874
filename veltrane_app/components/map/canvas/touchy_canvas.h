#pragma once

#include <QColor>
#include <QPainterPath>
#include <QPointF>
#include <QString>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <stdexcept>
#include <vector>

class QPainter;
class QQuickItem;

namespace veltrane {

// The kinds of gesture a drawn shape can react to. Only a tap, reported on release, is used.
enum class GestureType { onTapUp };

// What the toolkit tells about a caught gesture. Kinds are told apart at run time, so that a
// handler meeting a kind it does not know can say which one it was.
class GestureDetail {
public:
    virtual ~GestureDetail() = default;
    virtual QString typeName() const = 0;
};

// A released tap: its position in the painted area's own coordinates and on the screen.
class TapUpDetails final : public GestureDetail {
public:
    explicit TapUpDetails(QPointF local, QPointF global = {})
        : localPosition(local)
        , globalPosition(global) {}
    QString typeName() const override { return QStringLiteral("TapUpDetails"); }

    QPointF localPosition;
    QPointF globalPosition;
};

// One caught gesture.
struct Gesture {
    GestureType type = GestureType::onTapUp;
    std::shared_ptr<const GestureDetail> details;
};

enum class PaintingStyle { fill, stroke };

// How a path is drawn: filled, or stroked with a line of `strokeWidth` (0 is a hairline).
struct Paint {
    QColor color = Qt::black;
    PaintingStyle style = PaintingStyle::fill;
    double strokeWidth = 0.0;
};

using GestureCallback = std::function<void(const GestureDetail&)>;
using GestureCallbackMap = std::map<GestureType, GestureCallback>;

// Whether a hit shape ends the search for shapes under a tap. Only opaque is used: the topmost
// shape under the tap takes it.
enum class HitTestBehavior { opaque };

// A drawn shape recorded for hit testing, with the callbacks of the gestures it answers.
class Shape {
public:
    // A paint with stroke width 0 (a hairline) gets width 0.001, so that every recorded shape
    // has a real line width.
    Shape(Paint& paint, GestureCallbackMap gestureCallbackMap,
          HitTestBehavior hitTestBehavior = HitTestBehavior::opaque);
    virtual ~Shape() = default;
    Shape(const Shape&) = delete;
    Shape& operator=(const Shape&) = delete;

    virtual bool isInside(QPointF point) const = 0;

    const Paint& paint() const { return _paint; }
    const GestureCallbackMap& gestureCallbackMap() const { return _gestureCallbackMap; }
    std::set<GestureType> registeredGestures() const;
    HitTestBehavior hitTestBehavior() const { return _hitTestBehavior; }

    // A function that calls this shape's callback for the gesture's kind with the gesture's
    // details; one that does nothing when the shape has no callback for that kind.
    std::function<void()> getCallbackFromGesture(const Gesture& gesture) const;

private:
    Paint _paint;
    GestureCallbackMap _gestureCallbackMap;
    HitTestBehavior _hitTestBehavior;
};

// A shape outlined by a path; a point is inside when the path's fill region holds it (the
// stroke width plays no part).
class PathShape final : public Shape {
public:
    PathShape(QPainterPath path, Paint& paint, GestureCallbackMap gestureCallbackMap,
              HitTestBehavior hitTestBehavior = HitTestBehavior::opaque);
    bool isInside(QPointF point) const override { return _path.contains(point); }
    const QPainterPath& path() const { return _path; }

private:
    QPainterPath _path;
};

// A clip region that could restrict hits to the inside of a clip path. Nothing adds one today.
struct ClipShapeItem {
    QPainterPath clipPath;
};

// The shapes of one painting, in the order they were drawn (later ones lie on top).
class ShapeHandler {
public:
    void addShape(std::shared_ptr<Shape> shape);
    // Calls the callback of the topmost shape under the gesture's point, if it has one for the
    // gesture's kind. Throws TouchCanvasError for details of an unknown kind.
    void handleGestureEvent(const Gesture& gesture) const;

    const std::vector<std::shared_ptr<Shape>>& shapes() const { return _shapes; }
    const std::vector<ClipShapeItem>& clipItems() const { return _clipItems; }
    const std::set<GestureType>& registeredGestures() const { return _registeredGestures; }

private:
    std::vector<std::shared_ptr<Shape>> _getTouchedShapes(QPointF point) const;

    std::vector<std::shared_ptr<Shape>> _shapes;
    std::vector<ClipShapeItem> _clipItems;
    std::set<GestureType> _registeredGestures;
};

// The surface a painter really draws on (a QPainter, or the scene graph's geometry).
class MapCanvas {
public:
    virtual ~MapCanvas() = default;
    virtual void drawPath(const QPainterPath& path, const Paint& paint) = 0;
};

// Draws on a QPainter (pictures, screenshots, tests).
class QPainterCanvas final : public MapCanvas {
public:
    explicit QPainterCanvas(QPainter& painter)
        : _painter(painter) {}
    void drawPath(const QPainterPath& path, const Paint& paint) override;

private:
    QPainter& _painter;
};

// A canvas that draws on a real canvas and records every drawn shape, with its callbacks, so
// that the touch detector above `context` can hand taps to the shape under them. Each painting
// makes a new one; its handler then takes the detector's gestures, and the previous painting's
// shapes stop answering.
class TouchyCanvas {
public:
    TouchyCanvas(const QQuickItem* context, MapCanvas& canvas);

    void drawPath(const QPainterPath& path, Paint& paint, GestureCallbackMap callbacks = {});

    const ShapeHandler& shapeHandler() const { return *_handler; }
    // Whether a touch detector was found above the context (without one taps reach nothing).
    bool isListening() const { return _listening; }

private:
    MapCanvas& _canvas;
    std::shared_ptr<ShapeHandler> _handler;
    bool _listening = false;
};

class TouchCanvasError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
    QString message() const { return QString::fromUtf8(what()); }
};

namespace TouchCanvasUtil {
// The callback map for the callbacks given (an empty callback gets no entry).
GestureCallbackMap getGestureCallbackMap(GestureCallback onTapUp);
// The position of a gesture within the painted area. Throws TouchCanvasError for details of a
// kind this canvas does not know.
QPointF getPointFromGestureDetail(const GestureDetail& gestureDetail);
} // namespace TouchCanvasUtil

} // namespace veltrane
