/*
 * Works out window sizes and positions from one content area, the screen's available rectangle
 * less the frame margins. An empty area means that no real screen limits the window, and the
 * sizing functions then use the full constants. The functions on rectangles only calculate; fit()
 * reads a live window and applies their results to it.
 */
#include "veltrane_app/utils/window_fit.h"

#include <QGuiApplication>
#include <QScreen>
#include <QWindow>
#include <algorithm>

namespace veltrane::WindowFit {

QRect contentArea(const QRect& available, const QMargins& frame) {
    return available.marginsRemoved(frame);
}

QSize startSize(const QRect& area) {
    // Each side is limited on its own: an area of 1280 by 640 gives 600 by 640.
    return area.isEmpty() ? kStartSize : kStartSize.boundedTo(area.size());
}

QSize minimumSize(const QRect& area) {
    return area.isEmpty() ? kMinimumSize : kMinimumSize.boundedTo(area.size());
}

bool mapFits(const QRect& area) {
    // Strictly wider: an area 800 wide gives min(1200, 800) = 800, which is not enough, while 801
    // is.
    return area.isEmpty() || std::min(kMapWidth, area.width()) > kMapNeedsWidth;
}

QRect mapGeometry(const QRect& current, bool showMap, const QRect& area) {
    QSize size(showMap ? kMapWidth : kStartSize.width(), kStartSize.height());
    if (area.isEmpty()) {
        return {current.topLeft(), size};
    }
    size = size.boundedTo(area.size());
    // In an area 1366 wide that starts at 0, a 1200-wide window at x 400 would end at 1599; its
    // right edge moves to 1365, so it starts at 166.
    QRect placed(current.topLeft(), size);
    // Moved back in where it sticks out: to the left (and up), never past the area's start.
    if (placed.right() > area.right()) {
        placed.moveRight(area.right());
    }
    if (placed.bottom() > area.bottom()) {
        placed.moveBottom(area.bottom());
    }
    placed.moveLeft(std::max(placed.left(), area.left()));
    placed.moveTop(std::max(placed.top(), area.top()));
    return placed;
}

bool screenIsMadeUp() {
    if (QGuiApplication::platformName() != QLatin1String("offscreen")) {
        return false;
    }
    const QLatin1String configured("configfile=");
    if (qEnvironmentVariable("QT_QPA_PLATFORM").contains(configured)) {
        return false;
    }
    const QStringList arguments = QCoreApplication::arguments();
    return std::none_of(arguments.begin(), arguments.end(),
                        [&](const QString& argument) { return argument.contains(configured); });
}

QRect availableArea(const QScreen* screen) {
    return screen && !screenIsMadeUp() ? screen->availableGeometry() : QRect();
}

QRect contentArea(const QWindow& window) {
    // A window without a screen of its own is measured against the primary one.
    const QScreen* screen = window.screen() ? window.screen() : QGuiApplication::primaryScreen();
    const QRect available = availableArea(screen);
    return available.isEmpty() ? QRect() : contentArea(available, window.frameMargins());
}

void fit(QWindow& window) {
    const QRect area = contentArea(window);
    if (area.isEmpty()) {
        return;
    }
    // The minimum goes down before the size, so that the window is not asked to be smaller than
    // its own minimum.
    window.setMinimumSize(minimumSize(area));
    const QSize size = window.size().boundedTo(area.size());
    if (size != window.size()) {
        window.resize(size);
    }
    // A window that reaches past the area's edge after shrinking comes back inside it.
    const QRect placed = mapGeometry(window.geometry(), false, area);
    if (window.geometry().right() > area.right() || window.geometry().bottom() > area.bottom()) {
        window.setPosition(placed.topLeft());
    }
}

} // namespace veltrane::WindowFit
