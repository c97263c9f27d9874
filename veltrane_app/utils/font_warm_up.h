#pragma once

#include <thread>

namespace veltrane {

// Reads the system's font configuration, adds the icon font and looks up the window's font
// families on a worker thread while the main thread builds the window, so the first texts
// find the font database ready. Qt's font database is shared by all threads behind its own
// lock: a text that needs it before the worker is done waits for it rather than doing the
// work twice. Start it right after the QGuiApplication; it is joined when it goes out of scope.
class FontWarmUp {
public:
    FontWarmUp();
    ~FontWarmUp();
    FontWarmUp(const FontWarmUp&) = delete;
    FontWarmUp& operator=(const FontWarmUp&) = delete;

private:
    std::thread _worker;
};

} // namespace veltrane
