#pragma once

#include <QAbstractAnimation>
#include <QElapsedTimer>
#include <QMatrix4x4>
#include <QObject>
#include <QPointF>
#include <QPointer>
#include <QQuickItem>
#include <QtQml/qqmlregistration.h>
#include <deque>
#include <utility>

namespace veltrane {

// The pan and zoom matrix of a viewer: a map point p is shown at value * p. Every change is
// announced by changed(), which the marker layer follows.
class TransformationController : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QMatrix4x4 value READ value WRITE setValue NOTIFY changed)
    Q_PROPERTY(double scale READ scale NOTIFY changed)
public:
    explicit TransformationController(QObject* parent = nullptr);

    QMatrix4x4 value() const { return _value; }
    void setValue(const QMatrix4x4& value);
    // The zoom of the matrix (its largest scale on the x and y axes).
    double scale() const;

    // The scene (content) point shown at `viewportPoint`.
    Q_INVOKABLE QPointF toScene(QPointF viewportPoint) const;
    // Where a content point is shown.
    Q_INVOKABLE QPointF toViewport(QPointF scenePoint) const;

signals:
    void changed();

private:
    QMatrix4x4 _value;
};

class FlingAnimation;

// A viewer that pans and zooms its content (its child items) by the matrix of a
// TransformationController: drag to pan (once past the drag distance; a shorter press is a tap)
// (with a fling that slows down after a quick release), mouse wheel to zoom around the pointer, two
// fingers to pinch; on a touchpad, two-finger scrolling pans and a pinch zooms. The content is never resized, so it keeps its natural size and only the matrix
// moves and scales it. With a zero boundary margin the view cannot be moved past the content's
// edges, and zooming out stops where the content still covers the view. Nothing runs between
// gestures: the only timer is a running fling.
class InteractiveViewer : public QQuickItem {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(
        veltrane::TransformationController* transformationController READ transformationController
            WRITE setTransformationController NOTIFY transformationControllerChanged)
    Q_PROPERTY(double minScale MEMBER _minScale NOTIFY settingsChanged)
    Q_PROPERTY(double maxScale MEMBER _maxScale NOTIFY settingsChanged)
    Q_PROPERTY(bool panEnabled MEMBER _panEnabled NOTIFY settingsChanged)
    Q_PROPERTY(bool scaleEnabled MEMBER _scaleEnabled NOTIFY settingsChanged)
    Q_PROPERTY(bool flinging READ flinging NOTIFY flingingChanged)
    // Scroll distance that zooms by a factor of e (a wheel notch counts as 20).
    Q_PROPERTY(double scaleFactor MEMBER _scaleFactor NOTIFY settingsChanged)
public:
    explicit InteractiveViewer(QQuickItem* parent = nullptr);
    ~InteractiveViewer() override;

    TransformationController* transformationController() const { return _controller; }
    void setTransformationController(TransformationController* controller);
    bool flinging() const;

    // The content's bounds in content coordinates (the first child's rectangle).
    QRectF boundaryRect() const;

    // Gestures, also used by tests and benchmarks: zoom by `factor` keeping the content point
    // under `focalPoint` (viewport coordinates) in place, and pan by `delta`; both clamped.
    Q_INVOKABLE void zoomAround(QPointF focalPoint, double factor);
    Q_INVOKABLE void panBy(QPointF delta);
    // Starts a fling with `velocity` (viewport pixels per second).
    Q_INVOKABLE void fling(QPointF velocity);
    Q_INVOKABLE void stopFling();

signals:
    void transformationControllerChanged();
    void settingsChanged();
    void flingingChanged();
    // A press released without moving past the drag distance (viewport coordinates). Taps are
    // recognised here, not by tap handlers over the viewer, so that a press anywhere can still
    // become a pan; the view hands them on (see VTMap.qml).
    void tapped(QPointF position);

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseUngrabEvent() override;
    void wheelEvent(QWheelEvent* event) override;
    // Touchpad pinches (native zoom gestures).
    bool event(QEvent* event) override;
    void touchEvent(QTouchEvent* event) override;
    void touchUngrabEvent() override;
    void itemChange(ItemChange change, const ItemChangeData& value) override;

private:
    friend class FlingAnimation;
    class MatrixTransform;

    void applyTransformToChildren();
    // `matrix` moved and scaled back inside the boundary: scale within the limits (and large
    // enough for the content to cover the view), translation so that no edge shows.
    QMatrix4x4 clamped(const QMatrix4x4& matrix) const;
    void setMatrix(const QMatrix4x4& matrix);
    void recordSample(QPointF position, qint64 time);
    QPointF releaseVelocity() const;
    void endDrag(bool flingAllowed);
    void beginPointer(QPointF position);
    void movePointer(QPointF position);

    QPointer<TransformationController> _controller;
    MatrixTransform* _transform = nullptr;
    FlingAnimation* _fling = nullptr;
    double _minScale = 1.0;
    double _maxScale = 100.0;
    double _scaleFactor = 200.0;
    bool _panEnabled = true;
    bool _scaleEnabled = true;

    bool _dragging = false;    // a pointer is down
    bool _panning = false;     // ...and has moved past the drag distance
    bool _tapPossible = false; // a touch gesture that never had two fingers
    double _dragThreshold = 10.0;
    QPointF _pressPoint;
    QPointF _lastPoint;
    QElapsedTimer _clock;
    std::deque<std::pair<qint64, QPointF>> _samples;
    // Pinch state: the two points' last centroid and distance.
    bool _pinching = false;
    QPointF _pinchCentroid;
    double _pinchDistance = 0.0;
    std::pair<int, int> _pinchIds{-1, -1};
};

} // namespace veltrane
