#pragma once

#include <QObject>
#include <QString>
#include <QStringList>
#include <functional>
#include <optional>

namespace veltrane {

// Shows a desktop notification by starting the notifier program `notifu` that sits beside the
// executable (notifu.exe on Windows) with "/p", the title, "/m", the message, and, when the
// caller names one, "/c" and a notification category ("network.connected") that lets the
// desktop pick a fitting look and sound. On Windows, where notifu.exe is an outside program
// promised to take only "/p" and "/m", the category is left out.
//
// A service can send route events far faster than a notifier can show them, so notifications
// are raised one at a time and never pile up:
// - a text equal to the last one raised is not raised again;
// - while a notifier runs, later texts wait, and only the newest waiting one is raised when it
//   has ended;
// - starting the notifier does not wait for it, and the program's exit does not wait for (or
//   end) a notifier still running: it finishes its one notification on its own.
// When the notifier is missing or cannot start, nothing happens and nobody is told.
//
// As the program ends, a status shown on the desktop may no longer be true ("Disconnecting..."
// while the route's stop is under way): holdBack() keeps any further status off the desktop
// from the close on, and the close ends with finishWith() (the final status, where the service
// confirmed it) or withdraw() (our notification is taken away). Either is started after a
// notifier still running, which it waits for, and is left to finish on its own.
class PushNotificationSingleton : public QObject {
    Q_OBJECT

public:
    static PushNotificationSingleton& instance();

    void send(const QString& message, const QString& category = {});
    QString notifierPath() const;
    // The notifier for a program in `appDir`: beside it (the build tree, Windows), else in the
    // private helper folder of an installed tree (<prefix>/libexec/veltrane-ilvex). The path
    // beside it when neither exists.
    static QString notifierPathFor(const QString& appDir);

    // True while a notifier started by this program is still running.
    bool isNotifierRunning() const { return _running; }

    // From now on nothing more is raised; what waits is dropped.
    void holdBack();
    // Raises again after holdBack (a fresh window in the same process, as tests build).
    void resume() { _heldBack = false; }
    // The program's last word: `message` replaces our notification (nothing happens when it is
    // already the one shown, or when this run has shown none).
    void finishWith(const QString& message, const QString& category = {});
    // The program's last word: our notification is taken off the desktop (when this run has
    // shown one). Not on Windows, whose notifier cannot.
    void withdraw();

private:
    PushNotificationSingleton() = default;

    void raiseWaiting();
    void notifierEnded();
    // Starts the notifier once more, after the one running (if any), and forgets it.
    void startLast(QStringList arguments);

    bool _running = false;
    bool _heldBack = false;
    qint64 _runningPid = -1;
    struct Notification {
        QString message;
        QString category;
        bool operator==(const Notification&) const = default;
    };
    std::optional<Notification> _waiting;
    std::optional<Notification> _lastRaised;
};

inline PushNotificationSingleton& PushNotification() {
    return PushNotificationSingleton::instance();
}

// Starts `program` with `arguments` in a session of its own, without waiting for it: the
// calling thread is held at most until the new process has been created. `onEnded` runs on
// `context`'s thread once the program has ended. Its process id, or -1 when it could not be
// started (then `onEnded` never runs). Nothing keeps the program from outliving ours.
qint64 startNotifierProcess(const QString& program, const QStringList& arguments, QObject* context,
                            std::function<void()> onEnded);

} // namespace veltrane
