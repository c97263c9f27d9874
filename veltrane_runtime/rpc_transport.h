#pragma once

#include <QString>
#include <functional>
#include <qcoro/qcorotask.h>

namespace veltrane {

// The line transport to the background service, as the channels see it. One transport carries
// one link and is not restarted: after a loss the application builds a new one. Everything a
// transport reports (lines, the end of the link) arrives on the main thread.
class RPCTransport {
public:
    using LineReceiver = std::function<void(const QString& line)>;
    using DisconnectCallback = std::function<void()>;

    virtual ~RPCTransport() = default;

    // Completes when the link is up; fails with RPCTransportConnectError when a pipe cannot be
    // opened.
    virtual QCoro::Task<void> start() = 0;
    // Drops all receivers at once and ends the link; the disconnect callback follows when the
    // link has ended.
    virtual QCoro::Task<void> stop() = 0;
    // Hands one line (without terminator) to the link, or drops it when the link is not up. Does
    // not wait for the write.
    virtual QCoro::Task<void> send(QString line) = 0;
    // Adds a receiver of every incoming line. `listener` identifies it (normally the object that
    // listens): a listener already registered keeps its first place and callback.
    virtual void onReceive(const void* listener, LineReceiver receiver) = 0;
    // Sets the one callback told when the link ends; a later call replaces it.
    virtual void onDisconnectFromServer(DisconnectCallback callback) = 0;
    // Sets the one callback told whenever bytes arrive, before they make a whole line, so a
    // slow but living link (a long reply at the pipe's pace) can be told from a silent one. A
    // transport that cannot tell ignores it: its lines are all the life there is to see.
    using ActivityCallback = std::function<void()>;
    virtual void onActivity(ActivityCallback callback) { (void)callback; }
};

} // namespace veltrane
