#pragma once

#include <QObject>
#include <QTimer>
#include <chrono>

namespace veltrane {

// Hands the memory of a screen that went away back to the system.
//
// What a screen frees (the map's geometry, layer and marker textures, a page's items, the
// scene-graph nodes the render thread deletes after them) goes back to malloc, which keeps it:
// glibc returns only the free top of its main heap, and on a GPU back end the driver's large
// blocks (render targets, textures, vertex data of Mesa's software rasteriser) raise its
// thresholds so far that the heaps of the render thread and the GUI thread stay as large as the
// largest screen ever shown (docs/PERFORMANCE.md, "Long use"). request() gives it back
// (malloc_trim) once the screens have been quiet for a moment:
// the render thread deletes its part at the next frame, and a user who flips between pages
// costs one release, not one per page.
//
// Requested on every change of screen (sign-in, Access, Services) and when the map is hidden.
// Elsewhere than glibc it does nothing.
class MemoryRelease : public QObject {
    Q_OBJECT
public:
    static MemoryRelease& instance();

    // A release after `delay()` without a further request.
    void request();
    bool pending() const { return _timer.isActive(); }
    // Releases now; false where the C library has no way to.
    static bool releaseNow();
    // How many releases have run (for tests); counted once the worker is done.
    int releases() const { return _releases; }

    std::chrono::milliseconds delay() const;
    void setDelay(std::chrono::milliseconds delay);

private:
    MemoryRelease();
    void release();

    QTimer _timer;
    int _releases = 0;
};

} // namespace veltrane
