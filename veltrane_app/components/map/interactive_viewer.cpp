#include "veltrane_app/components/map/interactive_viewer.h"

#include <QGuiApplication>
#include <QMouseEvent>
#include <QNativeGestureEvent>
#include <QQuickTransform>
#include <QStyleHints>
#include <QTouchEvent>
#include <QWheelEvent>
#include <algorithm>
#include <cmath>
#include <map>

namespace veltrane {

namespace {
// The usual friction of a fling: velocity falls to this fraction in a second.
constexpr double kFlingDrag = 0.0000135;
// Below these speeds (logical pixels per second) a release starts no fling, and a fling ends.
constexpr double kMinFlingVelocity = 50.0;
constexpr double kFlingStopVelocity = 10.0;
// Only the last part of a drag tells its speed at release.
constexpr qint64 kVelocityWindowMs = 100;
// Scroll distance of one wheel notch (angle delta 120).
constexpr double kWheelNotchPixels = 20.0;

double matrixScale(const QMatrix4x4& m) {
    const double sx = std::hypot(m(0, 0), m(1, 0));
    const double sy = std::hypot(m(0, 1), m(1, 1));
    return std::max(sx, sy);
}

QMatrix4x4 translation(QPointF delta) {
    QMatrix4x4 t;
    t.translate(static_cast<float>(delta.x()), static_cast<float>(delta.y()));
    return t;
}
} // namespace

TransformationController::TransformationController(QObject* parent)
    : QObject(parent) {}

void TransformationController::setValue(const QMatrix4x4& value) {
    if (value != _value) {
        _value = value;
        emit changed();
    }
}

double TransformationController::scale() const {
    return matrixScale(_value);
}

QPointF TransformationController::toScene(QPointF viewportPoint) const {
    return _value.inverted().map(viewportPoint);
}

QPointF TransformationController::toViewport(QPointF scenePoint) const {
    return _value.map(scenePoint);
}

// Applies the controller's matrix to a content item, after its own position.
class InteractiveViewer::MatrixTransform final : public QQuickTransform {
public:
    explicit MatrixTransform(InteractiveViewer* viewer)
        : QQuickTransform(viewer)
        , _viewer(viewer) {}
    void applyTo(QMatrix4x4* matrix) const override {
        if (_viewer->_controller) {
            *matrix *= _viewer->_controller->value();
        }
    }
    void refresh() { update(); }

private:
    InteractiveViewer* _viewer;
};

// A fling: the content keeps moving with the release velocity, slowed by friction, until it is
// slow enough to stop or runs into an edge.
class FlingAnimation final : public QAbstractAnimation {
public:
    explicit FlingAnimation(InteractiveViewer* viewer)
        : QAbstractAnimation(viewer)
        , _viewer(viewer) {}
    void start(QPointF velocity) {
        stop();
        _velocity = velocity;
        _travelled = {};
        QAbstractAnimation::start();
    }
    int duration() const override { return -1; }

protected:
    void updateCurrentTime(int currentTime) override {
        const double t = currentTime / 1000.0;
        const double decay = std::pow(kFlingDrag, t);
        // Distance covered by time t when the speed decays as drag^t.
        const QPointF travelled = _velocity * ((decay - 1.0) / std::log(kFlingDrag));
        const QPointF step = travelled - _travelled;
        _travelled = travelled;
        const QMatrix4x4 before =
            _viewer->_controller ? _viewer->_controller->value() : QMatrix4x4();
        _viewer->panBy(step);
        const bool blocked =
            _viewer->_controller && _viewer->_controller->value() == before && !step.isNull();
        const double speed = std::hypot(_velocity.x(), _velocity.y()) * decay;
        if (speed < kFlingStopVelocity || blocked) {
            stop();
        }
    }

private:
    InteractiveViewer* _viewer;
    QPointF _velocity;
    QPointF _travelled;
};

InteractiveViewer::InteractiveViewer(QQuickItem* parent)
    : QQuickItem(parent)
    , _transform(new MatrixTransform(this))
    , _fling(new FlingAnimation(this)) {
    setAcceptedMouseButtons(Qt::LeftButton);
    setAcceptTouchEvents(true);
    setFiltersChildMouseEvents(false);
    if (const QStyleHints* hints = QGuiApplication::styleHints()) {
        _dragThreshold = hints->startDragDistance();
    }
    connect(_fling, &QAbstractAnimation::stateChanged, this, &InteractiveViewer::flingingChanged);
    _clock.start();
}

InteractiveViewer::~InteractiveViewer() {
    _fling->stop();
}

void InteractiveViewer::setTransformationController(TransformationController* controller) {
    if (controller == _controller) {
        return;
    }
    if (_controller) {
        disconnect(_controller, nullptr, this, nullptr);
    }
    _controller = controller;
    if (_controller) {
        connect(_controller, &TransformationController::changed, this,
                [this] { _transform->refresh(); });
    }
    _transform->refresh();
    emit transformationControllerChanged();
}

bool InteractiveViewer::flinging() const {
    return _fling->state() == QAbstractAnimation::Running;
}

void InteractiveViewer::itemChange(ItemChange change, const ItemChangeData& value) {
    QQuickItem::itemChange(change, value);
    if (change == ItemChildAddedChange && value.item) {
        _transform->appendToItem(value.item);
    }
}

QRectF InteractiveViewer::boundaryRect() const {
    const auto children = childItems();
    if (children.isEmpty()) {
        return {};
    }
    const QQuickItem* content = children.first();
    return {content->x(), content->y(), content->width(), content->height()};
}

QMatrix4x4 InteractiveViewer::clamped(const QMatrix4x4& matrix) const {
    QMatrix4x4 m = matrix;
    const QRectF bounds = boundaryRect();
    const double w = width();
    const double h = height();
    if (bounds.width() <= 0 || bounds.height() <= 0 || w <= 0 || h <= 0) {
        return m;
    }
    // The content must cover the view: no zooming out past the point where an edge would show.
    const double coverScale = std::max(w / bounds.width(), h / bounds.height());
    const double lowest = std::max(_minScale, coverScale);
    const double highest = std::max(_maxScale, lowest);
    const double scale = matrixScale(m);
    const double wanted = std::clamp(scale, lowest, highest);
    if (wanted != scale && scale > 0) {
        const QPointF centre(w / 2, h / 2);
        const double f = wanted / scale;
        QMatrix4x4 s;
        s.scale(static_cast<float>(f), static_cast<float>(f));
        m = translation(centre) * s * translation(-centre) * m;
    }
    // Then no edge of the content may come inside the view.
    const QRectF shown = m.mapRect(bounds);
    double dx = 0;
    double dy = 0;
    if (shown.left() > 0) {
        dx = -shown.left();
    } else if (shown.right() < w) {
        dx = w - shown.right();
    }
    if (shown.top() > 0) {
        dy = -shown.top();
    } else if (shown.bottom() < h) {
        dy = h - shown.bottom();
    }
    if (dx != 0 || dy != 0) {
        m = translation({dx, dy}) * m;
    }
    return m;
}

void InteractiveViewer::setMatrix(const QMatrix4x4& matrix) {
    if (_controller) {
        _controller->setValue(matrix);
    }
}

void InteractiveViewer::zoomAround(QPointF focalPoint, double factor) {
    if (!_controller || !_scaleEnabled || !(factor > 0) || !std::isfinite(factor)) {
        return;
    }
    const QMatrix4x4 m = _controller->value();
    const QRectF bounds = boundaryRect();
    double lowest = _minScale;
    if (bounds.width() > 0 && bounds.height() > 0) {
        lowest = std::max(lowest, std::max(width() / bounds.width(), height() / bounds.height()));
    }
    const double scale = matrixScale(m);
    const double wanted = std::clamp(scale * factor, lowest, std::max(_maxScale, lowest));
    const double f = scale > 0 ? wanted / scale : 1.0;
    QMatrix4x4 s;
    s.scale(static_cast<float>(f), static_cast<float>(f));
    setMatrix(clamped(translation(focalPoint) * s * translation(-focalPoint) * m));
}

void InteractiveViewer::panBy(QPointF delta) {
    if (!_controller || !_panEnabled) {
        return;
    }
    setMatrix(clamped(translation(delta) * _controller->value()));
}

void InteractiveViewer::fling(QPointF velocity) {
    if (std::hypot(velocity.x(), velocity.y()) < kMinFlingVelocity) {
        return;
    }
    _fling->start(velocity);
}

void InteractiveViewer::stopFling() {
    _fling->stop();
}

void InteractiveViewer::recordSample(QPointF position, qint64 time) {
    _samples.emplace_back(time, position);
    while (_samples.size() > 2 && time - _samples.front().first > kVelocityWindowMs) {
        _samples.pop_front();
    }
}

QPointF InteractiveViewer::releaseVelocity() const {
    if (_samples.size() < 2) {
        return {};
    }
    const auto& [lastTime, lastPos] = _samples.back();
    const auto& [firstTime, firstPos] = _samples.front();
    // A pointer held still before release throws nothing.
    if (_clock.elapsed() - lastTime > kVelocityWindowMs || lastTime <= firstTime) {
        return {};
    }
    return (lastPos - firstPos) * (1000.0 / static_cast<double>(lastTime - firstTime));
}

void InteractiveViewer::endDrag(bool flingAllowed) {
    if (_dragging && flingAllowed) {
        fling(releaseVelocity());
    }
    _dragging = false;
    _panning = false;
    _pinching = false;
    _samples.clear();
}

void InteractiveViewer::mousePressEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) {
        event->ignore();
        return;
    }
    stopFling();
    beginPointer(event->position());
    event->accept();
}

void InteractiveViewer::mouseMoveEvent(QMouseEvent* event) {
    if (!_dragging) {
        event->ignore();
        return;
    }
    movePointer(event->position());
    event->accept();
}

void InteractiveViewer::mouseReleaseEvent(QMouseEvent* event) {
    if (_dragging) {
        movePointer(event->position());
        if (!_panning) {
            emit tapped(event->position());
        }
    }
    endDrag(true);
    event->accept();
}

void InteractiveViewer::beginPointer(QPointF position) {
    _dragging = true;
    _panning = false;
    _pressPoint = position;
    _lastPoint = position;
    _samples.clear();
    recordSample(position, _clock.elapsed());
}

void InteractiveViewer::movePointer(QPointF position) {
    if (!_panning) {
        // Small movements during a press still count as a tap; past the drag distance the
        // press becomes a pan, which then covers the whole way from the press point.
        const QPointF moved = position - _pressPoint;
        if (std::hypot(moved.x(), moved.y()) <= _dragThreshold) {
            return;
        }
        _panning = true;
        _lastPoint = _pressPoint;
    }
    if (position != _lastPoint) {
        panBy(position - _lastPoint);
        _lastPoint = position;
    }
    recordSample(position, _clock.elapsed());
}

void InteractiveViewer::mouseUngrabEvent() {
    endDrag(false);
}

void InteractiveViewer::wheelEvent(QWheelEvent* event) {
    // A touchpad's two-finger scroll comes in pixels and pans, as it scrolls everywhere else
    // (with Ctrl held it zooms, as browsers do); a mouse wheel's notches come as angles and
    // zoom: scrolling up (away from the user) zooms in, by e for every scaleFactor pixels.
    const bool pixels = !event->pixelDelta().isNull();
    if (pixels && !event->modifiers().testFlag(Qt::ControlModifier)) {
        if (!_panEnabled) {
            event->ignore();
            return;
        }
        stopFling();
        panBy(event->pixelDelta());
        event->accept();
        return;
    }
    const double scrolled = pixels ? event->pixelDelta().y()
                                   : event->angleDelta().y() / 120.0 * kWheelNotchPixels;
    if (scrolled == 0 || !_scaleEnabled) {
        event->ignore();
        return;
    }
    stopFling();
    zoomAround(event->position(), std::exp(scrolled / _scaleFactor));
    event->accept();
}

bool InteractiveViewer::event(QEvent* event) {
    if (event->type() != QEvent::NativeGesture) {
        return QQuickItem::event(event);
    }
    // A touchpad pinch: the platform reports each step's change of scale (0.1 = 10 % larger).
    auto* gesture = static_cast<QNativeGestureEvent*>(event);
    switch (gesture->gestureType()) {
    case Qt::BeginNativeGesture:
        stopFling();
        break;
    case Qt::ZoomNativeGesture:
        if (_scaleEnabled && gesture->value() > -1.0) {
            zoomAround(gesture->position(), 1.0 + gesture->value());
        }
        break;
    default:
        break;
    }
    event->accept();
    return true;
}

void InteractiveViewer::touchEvent(QTouchEvent* event) {
    // The fingers down, by id: the pinch follows the first two, whatever order they come in.
    std::map<int, QPointF> down;
    for (const auto& point : event->points()) {
        if (point.state() != QEventPoint::Released) {
            down.emplace(point.id(), point.position());
        }
    }
    QList<QPointF> active;
    QList<int> activeIds;
    for (const auto& [id, position] : down) {
        active.append(position);
        activeIds.append(id);
    }
    if (event->type() == QEvent::TouchBegin) {
        stopFling();
        _tapPossible = true;
    }
    if (active.isEmpty()) {
        if (_dragging && !_panning && _tapPossible && !event->points().isEmpty()) {
            emit tapped(event->points().first().position());
        }
        endDrag(true);
        event->accept();
        return;
    }
    if (active.size() == 1) {
        if (_dragging && !_pinching) {
            movePointer(active.first());
        } else {
            // First finger, or the one left after a pinch: a new single-finger gesture that
            // pans at once when it follows a pinch.
            beginPointer(active.first());
            _panning = _pinching;
            _tapPossible = _tapPossible && !_pinching;
        }
        _pinching = false;
    } else {
        const QPointF centroid = (active[0] + active[1]) / 2.0;
        const QPointF span = active[0] - active[1];
        const double distance = std::hypot(span.x(), span.y());
        // The pinch follows the same two fingers; when one of them lifts while another is down,
        // the new pair starts from where it is instead of jumping by the pairs' difference.
        const std::pair<int, int> pair{activeIds[0], activeIds[1]};
        if (_pinching && pair == _pinchIds && _pinchDistance > 0 && distance > 0) {
            panBy(centroid - _pinchCentroid);
            zoomAround(centroid, distance / _pinchDistance);
        }
        _pinchIds = pair;
        _pinching = true;
        _dragging = true;
        _panning = true;
        _tapPossible = false;
        _pinchCentroid = centroid;
        _pinchDistance = distance;
        _samples.clear();
    }
    event->accept();
}

void InteractiveViewer::touchUngrabEvent() {
    endDrag(false);
}

} // namespace veltrane
