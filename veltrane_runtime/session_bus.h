#pragma once

#include <QObject>
#include <functional>

namespace veltrane {

// The session bus, reached without holding the window. Qt's first use of the session bus
// connects and says hello synchronously, and a bus that takes the connection but never answers
// would hold the caller for libdbus's 25 s; so the first connection is made on a thread of its
// own, and the answer comes back on the main thread.
namespace session_bus {

// Connects (once per process; later calls find the connection made) on a thread of its own,
// then calls `done(connected)` on the main thread if `context` still exists. From there on
// QDBusConnection::sessionBus() answers at once.
void connectWithoutWaiting(QObject* context, std::function<void(bool connected)> done);

// True while a connection attempt has not come back. The program's exit must then not wait for
// Qt's D-Bus thread, which is stuck in that handshake.
bool connectionPending();

} // namespace session_bus
} // namespace veltrane
