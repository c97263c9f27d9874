/*
 * Carries taps from a detector item to one subscriber at a time. A canvas finds the nearest
 * detector by walking up from its own item and hands it a listener, which stays until the next one
 * replaces it. tapUp() wraps a tap as a Gesture and runs that listener directly, before it
 * returns.
 */
#include "veltrane_app/components/map/canvas/canvas_touch_detector.h"

#include "veltrane_log/logger.h"

namespace veltrane {

const TouchDetectionController* TouchDetectionController::of(const QQuickItem* context) {
    for (const QQuickItem* item = context ? context->parentItem() : nullptr; item;
         item = item->parentItem()) {
        if (const auto* detector = qobject_cast<const CanvasTouchDetector*>(item)) {
            // Points into the detector item, so the result is valid only while that item lives.
            return &detector->controller();
        }
    }
    return nullptr;
}

CanvasTouchDetector::CanvasTouchDetector(QQuickItem* parent)
    : QQuickItem(parent)
    , _controller([this](GestureListener listener) { addStreamListener(std::move(listener)); }) {}

CanvasTouchDetector::~CanvasTouchDetector() {
    // Closing the channel ends the last subscription.
    _closed = true;
    _subscription = nullptr;
}

// An empty listener just ends the current subscription. The signal goes out on each call, even
// when hasListener keeps its value.
void CanvasTouchDetector::addStreamListener(GestureListener listener) {
    _subscription = nullptr;
    if (!_closed) {
        _subscription = std::move(listener);
    }
    emit listenerChanged();
}

void CanvasTouchDetector::addGesture(const Gesture& gesture) {
    if (_closed || !_subscription) {
        return;
    }
    // Copy: a callback may repaint, which replaces the subscription while it runs.
    const GestureListener listener = _subscription;
    try {
        listener(gesture);
    } catch (const std::exception& e) {
        logger().error(QStringLiteral("CanvasTouchDetector: %1").arg(QString::fromUtf8(e.what())));
    }
}

void CanvasTouchDetector::tapUp(QPointF localPosition, QPointF globalPosition) {
    addGesture(Gesture{GestureType::onTapUp,
                       std::make_shared<TapUpDetails>(localPosition, globalPosition)});
}

} // namespace veltrane
