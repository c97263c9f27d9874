#pragma once

#include <QMargins>
#include <QRect>
#include <QSize>

class QScreen;
class QWindow;

namespace veltrane {

// The window's sizes against the screen it is on. The window is laid out for 600 x 720 logical
// pixels and grows to 1200 wide for the map; on a small screen, or a large scale factor, that is
// more than the screen's available area (the part the panels leave). Every size is then shrunk
// to what fits, and a window that grows for the map grows to the left where the right has no
// room. All sizes are logical pixels of the window's content, without the frame.
namespace WindowFit {

inline constexpr QSize kStartSize{600, 720};
inline constexpr QSize kMinimumSize{600, 560};
inline constexpr int kMapWidth = 1200;
// The map shows only in a window wider than this (InvisibleAccessProvider).
inline constexpr int kMapNeedsWidth = 800;

// The room for the window's content in `available`, after the frame.
QRect contentArea(const QRect& available, const QMargins& frame);
// The sizes for a screen whose content area is `area`.
QSize startSize(const QRect& area);
QSize minimumSize(const QRect& area);
// Where the window goes when the map is shown or hidden: as wide as the map wants (or as fits),
// the start height (or what fits), the same place where it fits, else moved left and up until
// it does.
QRect mapGeometry(const QRect& current, bool showMap, const QRect& area);
// Whether the map can be shown at all in `area`.
bool mapFits(const QRect& area);

// The offscreen platform without a screen configuration makes up one 800 x 600 screen that
// nobody looks at: headless runs (tests, benchmarks, screenshots) keep the window's own sizes
// there. With a configured screen (offscreen:configfile=...) the rules apply as on a desktop.
bool screenIsMadeUp();
// The screen's available area; empty without a screen or on a made-up one.
QRect availableArea(const QScreen* screen);
// The content area of the screen `window` is on (empty without a real screen).
QRect contentArea(const QWindow& window);
// Applies the minimum size for the window's screen and shrinks the window to fit it.
void fit(QWindow& window);

} // namespace WindowFit

} // namespace veltrane
