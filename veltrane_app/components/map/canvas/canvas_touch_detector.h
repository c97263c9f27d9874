#pragma once

#include "veltrane_app/components/map/canvas/touchy_canvas.h"

#include <QPointF>
#include <QQuickItem>
#include <QtQml/qqmlregistration.h>
#include <functional>

namespace veltrane {

using GestureListener = std::function<void(const Gesture&)>;

// What a touch detector offers the touch canvases painted below it: a way to subscribe to its
// gestures.
class TouchDetectionController {
public:
    explicit TouchDetectionController(std::function<void(GestureListener)> addListener)
        : _addListener(std::move(addListener)) {}
    void addListener(GestureListener listener) const { _addListener(std::move(listener)); }

    // The controller of the nearest touch detector above `context`, or nullptr.
    static const TouchDetectionController* of(const QQuickItem* context);

private:
    std::function<void(GestureListener)> _addListener;
};

// Catches taps over its content (the painted area, its child) and passes each one, as a
// Gesture, to the one touch canvas that subscribed last. The tap itself is caught by a tap
// handler declared with the detector in QML (see SimpleMap.qml), which lets the tap pass on to
// what lies below as well; it calls tapUp().
class CanvasTouchDetector : public QQuickItem {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(bool hasListener READ hasListener NOTIFY listenerChanged)
public:
    explicit CanvasTouchDetector(QQuickItem* parent = nullptr);
    ~CanvasTouchDetector() override;

    const TouchDetectionController& controller() const { return _controller; }

    // Ends the current subscription, if any, then subscribes `listener`: only the latest
    // subscriber receives gestures.
    void addStreamListener(GestureListener listener);
    bool hasListener() const { return static_cast<bool>(_subscription); }

    // Puts a gesture on the channel. A failure of the subscriber is logged, never thrown at the
    // event loop.
    void addGesture(const Gesture& gesture);

    // A tap released at `localPosition` (this item's coordinates).
    Q_INVOKABLE void tapUp(QPointF localPosition, QPointF globalPosition = {});

signals:
    void listenerChanged();

private:
    GestureListener _subscription;
    bool _closed = false;
    TouchDetectionController _controller;
};

} // namespace veltrane
