#pragma once

#include <QObject>
#include <QString>
#include <memory>

namespace veltrane {

// One running program per user session. The first launch holds a lock in the private runtime
// folder (the folder of the service's sockets) for as long as it runs and listens on a local
// socket beside it; a later launch finds the lock held, asks the running program over that
// socket to show its window, and ends without opening a window or a link of its own.
//
// No session bus is needed. The lock is an flock(2) on a file, which the kernel lets go when
// its holder ends in whatever way, so a killed program never blocks the next start.
class SingleInstance : public QObject {
    Q_OBJECT
public:
    enum class Outcome {
        Primary,    // this process is the one that runs the window
        HandedOver, // a running program was asked to show itself: end with status 0
        NotAnswered // a running program holds the lock but did not answer in time
    };

    // Takes the lock, or hands over to the process that holds it. Works before any
    // QCoreApplication exists (no event loop is needed to hand over). When the lock cannot be
    // used at all (no usable folder), the start goes on as Primary without protection, with a
    // log line saying why. `handOverWaitMs` bounds the wait for a running program that holds
    // the lock but does not listen yet (it is starting at the same instant).
    static Outcome claim(int handOverWaitMs = 5000);

    // The process that claimed the lock: starts listening for later launches (needs the event
    // loop). Emits activationRequested() for each launch that handed over.
    static SingleInstance& primary();
    bool listen();

    // The folder holding the lock and the socket ("" when none could be used).
    static QString folder();

signals:
    // Another launch asked for the window. `activationToken` is the launcher's startup token
    // (XDG_ACTIVATION_TOKEN or DESKTOP_STARTUP_ID), empty when it had none.
    void activationRequested(const QString& activationToken);

private:
    SingleInstance() = default;
    void onConnection();

    int _listenFd = -1;
};

} // namespace veltrane
