#include "veltrane_app/utils/memory_release.h"

#include "veltrane_log/logger.h"

#include <QElapsedTimer>
#include <QFile>
#include <QThreadPool>

#if defined(__GLIBC__)
#include <malloc.h>
#endif

namespace veltrane {

namespace {
// Long enough for the render thread to have drawn the next frame (and deleted what the screen
// left to it), short enough that the memory goes while the user still looks at the new screen.
constexpr std::chrono::milliseconds kDelay{1500};

// Resident memory in MiB, for the log line; -1 when it cannot be read.
double residentMiB() {
    QFile file(QStringLiteral("/proc/self/statm"));
    if (!file.open(QIODevice::ReadOnly)) {
        return -1;
    }
    const QList<QByteArray> fields = file.readAll().split(' ');
    return fields.size() > 1 ? fields[1].toDouble() * 4096.0 / (1024.0 * 1024.0) : -1;
}
} // namespace

MemoryRelease& MemoryRelease::instance() {
    // Kept for the process, as the state holders are: its timer must not outlive the
    // application in a static's destructor.
    static MemoryRelease* const release = new MemoryRelease;
    return *release;
}

MemoryRelease::MemoryRelease() {
    _timer.setSingleShot(true);
    _timer.setInterval(kDelay);
    connect(&_timer, &QTimer::timeout, this, &MemoryRelease::release);
}

void MemoryRelease::request() {
    _timer.start();
}

std::chrono::milliseconds MemoryRelease::delay() const {
    return _timer.intervalAsDuration();
}

void MemoryRelease::setDelay(std::chrono::milliseconds delay) {
    _timer.setInterval(delay);
}

bool MemoryRelease::releaseNow() {
#if defined(__GLIBC__)
    // Every arena, the free pages inside the heaps too, not only their tops.
    malloc_trim(0);
    return true;
#else
    return false;
#endif
}

void MemoryRelease::release() {
    // Walking the heaps takes from a few to some tens of milliseconds: off the GUI thread, so
    // no frame waits for it. malloc locks each arena while it trims it. The outcome is
    // counted and logged back on the GUI thread, like everything else the program logs.
    QThreadPool::globalInstance()->start([this] {
        const double before = residentMiB();
        QElapsedTimer clock;
        clock.start();
        if (!releaseNow()) {
            return;
        }
        const double after = residentMiB();
        const qint64 ms = clock.elapsed();
        QMetaObject::invokeMethod(
            this,
            [this, before, after, ms] {
                ++_releases;
                logger().debug(QStringLiteral("Memory given back: resident %1 -> %2 MiB in %3 ms")
                                   .arg(before, 0, 'f', 1)
                                   .arg(after, 0, 'f', 1)
                                   .arg(ms));
            },
            Qt::QueuedConnection);
    });
}

} // namespace veltrane
