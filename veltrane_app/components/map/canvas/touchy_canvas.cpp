/*
 * Paints paths and remembers each one as a shape, so that a later tap can be matched to what was
 * drawn. Each TouchyCanvas makes a fresh ShapeHandler and, when its item lies below a touch
 * detector, subscribes that handler in place of the previous painting's. A gesture then reaches
 * the handler, which finds the shapes under its point and runs their callbacks.
 */
#include "veltrane_app/components/map/canvas/touchy_canvas.h"

#include "veltrane_app/components/map/canvas/canvas_touch_detector.h"

#include <QPainter>
#include <QPen>
#include <algorithm>

namespace veltrane {

namespace {
// Changes the caller's own Paint: a width of 0 becomes 0.001 there, other widths stay.
Paint& withRealStrokeWidth(Paint& paint) {
    if (paint.strokeWidth == 0.0) {
        paint.strokeWidth = 0.001;
    }
    return paint;
}
} // namespace

Shape::Shape(Paint& paint, GestureCallbackMap gestureCallbackMap, HitTestBehavior hitTestBehavior)
    : _paint(withRealStrokeWidth(paint))
    , _gestureCallbackMap(std::move(gestureCallbackMap))
    , _hitTestBehavior(hitTestBehavior) {}

std::set<GestureType> Shape::registeredGestures() const {
    std::set<GestureType> types;
    for (const auto& [type, callback] : _gestureCallbackMap) {
        types.insert(type);
    }
    return types;
}

// The result can be called unchecked: a missing callback or missing details give a function that
// does nothing.
std::function<void()> Shape::getCallbackFromGesture(const Gesture& gesture) const {
    const auto found = _gestureCallbackMap.find(gesture.type);
    if (found == _gestureCallbackMap.end() || !found->second || !gesture.details) {
        return [] {
        };
    }
    return [callback = found->second, details = gesture.details] {
        callback(*details);
    };
}

PathShape::PathShape(QPainterPath path, Paint& paint, GestureCallbackMap gestureCallbackMap,
                     HitTestBehavior hitTestBehavior)
    : Shape(paint, std::move(gestureCallbackMap), hitTestBehavior)
    , _path(std::move(path)) {}

void ShapeHandler::addShape(std::shared_ptr<Shape> shape) {
    for (const auto type : shape->registeredGestures()) {
        _registeredGestures.insert(type);
    }
    _shapes.push_back(std::move(shape));
}

std::vector<std::shared_ptr<Shape>> ShapeHandler::_getTouchedShapes(QPointF point) const {
    std::vector<std::shared_ptr<Shape>> touched;
    // Later shapes are painted over earlier ones, so walking backwards meets the topmost first.
    // With A, B (opaque) and C (not opaque) added in that order, all under the point, C and B are
    // returned and A is not.
    for (auto it = _shapes.rbegin(); it != _shapes.rend(); ++it) {
        if ((*it)->isInside(point)) {
            touched.push_back(*it);
            if ((*it)->hitTestBehavior() == HitTestBehavior::opaque) {
                break;
            }
        }
    }
    return touched;
}

void ShapeHandler::handleGestureEvent(const Gesture& gesture) const {
    if (!gesture.details) {
        throw TouchCanvasError("gesture without details");
    }
    const QPointF point = TouchCanvasUtil::getPointFromGestureDetail(*gesture.details);
    // The point is read before this check, so details of an unknown kind throw even when no shape
    // wants the gesture.
    if (!_registeredGestures.contains(gesture.type)) {
        return;
    }
    for (const auto& shape : _getTouchedShapes(point)) {
        // An opaque shape without a callback for this type still keeps the gesture from the shapes
        // below it.
        if (shape->gestureCallbackMap().contains(gesture.type)) {
            shape->getCallbackFromGesture(gesture)();
        }
    }
}

void QPainterCanvas::drawPath(const QPainterPath& path, const Paint& paint) {
    if (paint.style == PaintingStyle::fill) {
        _painter.fillPath(path, paint.color);
        return;
    }
    QPen pen(paint.color, paint.strokeWidth, Qt::SolidLine, Qt::FlatCap, Qt::MiterJoin);
    pen.setMiterLimit(4.0);
    _painter.strokePath(path, pen);
}

TouchyCanvas::TouchyCanvas(const QQuickItem* context, MapCanvas& canvas)
    : _canvas(canvas)
    , _handler(std::make_shared<ShapeHandler>()) {
    if (const auto* controller = TouchDetectionController::of(context)) {
        // The listener keeps the handler alive for as long as the detector holds the
        // subscription, i.e. until the next painting subscribes.
        controller->addListener(
            [handler = _handler](const Gesture& gesture) { handler->handleGestureEvent(gesture); });
        _listening = true;
    }
}

// Painting and storing go together, so the order of the shapes matches what lies on top, as the
// hit test needs.
void TouchyCanvas::drawPath(const QPainterPath& path, Paint& paint, GestureCallbackMap callbacks) {
    _canvas.drawPath(path, paint);
    _handler->addShape(std::make_shared<PathShape>(path, paint, std::move(callbacks)));
}

namespace TouchCanvasUtil {

// An empty callback gives an empty map, so the shape registers no gesture type at all.
GestureCallbackMap getGestureCallbackMap(GestureCallback onTapUp) {
    GestureCallbackMap map;
    if (onTapUp) {
        map.emplace(GestureType::onTapUp, std::move(onTapUp));
    }
    return map;
}

QPointF getPointFromGestureDetail(const GestureDetail& gestureDetail) {
    // Each further kind of detail needs its own branch here, or its gestures end in the throw
    // below.
    if (const auto* tapUp = dynamic_cast<const TapUpDetails*>(&gestureDetail)) {
        return tapUp->localPosition;
    }
    throw TouchCanvasError(QStringLiteral("gestureDetail.runTimeType = %1 is not recognized ! ")
                               .arg(gestureDetail.typeName())
                               .toStdString());
}

} // namespace TouchCanvasUtil

} // namespace veltrane
