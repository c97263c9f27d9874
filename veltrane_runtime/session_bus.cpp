#include "veltrane_runtime/session_bus.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QPointer>
#include <atomic>
#include <thread>

namespace veltrane::session_bus {

namespace {
std::atomic<int> g_pendingConnections{0};
} // namespace

bool connectionPending() {
    return g_pendingConnections.load() > 0;
}

void connectWithoutWaiting(QObject* context, std::function<void(bool connected)> done) {
    ++g_pendingConnections;
    // The answer is posted to the application object and checked there, on the main thread,
    // against a context that may have gone in the meantime.
    QPointer<QObject> guard(context);
    std::thread([guard = std::move(guard), done = std::move(done)]() mutable {
        const bool connected = QDBusConnection::sessionBus().isConnected();
        --g_pendingConnections;
        if (QCoreApplication* app = QCoreApplication::instance()) {
            QMetaObject::invokeMethod(
                app,
                [guard = std::move(guard), done = std::move(done), connected] {
                    if (guard) {
                        done(connected);
                    }
                },
                Qt::QueuedConnection);
        }
    }).detach();
}

} // namespace veltrane::session_bus
