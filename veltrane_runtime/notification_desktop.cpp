#include "veltrane_runtime/notification_desktop.h"

#include "veltrane_config/config.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <utility>

namespace veltrane {

PushNotificationSingleton& PushNotificationSingleton::instance() {
    // Kept for the whole process and never destroyed: a notifier still running at exit is
    // nobody's business any more.
    static auto* notifier = new PushNotificationSingleton();
    return *notifier;
}

QString PushNotificationSingleton::notifierPath() const {
    return notifierPathFor(QCoreApplication::applicationDirPath());
}

QString PushNotificationSingleton::notifierPathFor(const QString& appDir) {
#ifdef Q_OS_WIN
    const QString name = QStringLiteral("notifu.exe");
#else
    const QString name = QStringLiteral("notifu");
#endif
    const QDir dir(appDir);
    const QString beside = dir.filePath(name);
#ifdef VELTRANE_NOTIFIER_RELDIR
    // Installed, the helper is kept off PATH; its folder is fixed relative to the program's.
    if (!QFileInfo::exists(beside)) {
        const QString installed =
            QDir::cleanPath(dir.filePath(QStringLiteral(VELTRANE_NOTIFIER_RELDIR "/") + name));
        if (QFileInfo::exists(installed)) {
            return installed;
        }
    }
#endif
    return beside;
}

void PushNotificationSingleton::send(const QString& message, const QString& category) {
    // The newest text replaces any that waits: by the time a notifier is free, only the
    // latest status is still worth showing. A repeat of what the user last saw tells nothing.
    if (_heldBack) {
        return;
    }
    Notification notification{message, category};
    if (notification == _lastRaised) {
        _waiting.reset();
        return;
    }
    _waiting = std::move(notification);
    if (!_running) {
        raiseWaiting();
    }
}

void PushNotificationSingleton::raiseWaiting() {
    if (!_waiting) {
        return;
    }
    const Notification notification = *std::exchange(_waiting, std::nullopt);
    _lastRaised = notification;
    // Each argument is handed over as it is, blanks and all. A notifier that cannot start is
    // deliberately not reported.
    QStringList arguments{QStringLiteral("/p"), Config::APP_NAME, QStringLiteral("/m"),
                          notification.message};
#ifndef Q_OS_WIN
    if (!notification.category.isEmpty()) {
        arguments << QStringLiteral("/c") << notification.category;
    }
#endif
    _runningPid =
        startNotifierProcess(notifierPath(), arguments, this, [this] { notifierEnded(); });
    _running = _runningPid > 0;
}

void PushNotificationSingleton::notifierEnded() {
    _running = false;
    _runningPid = -1;
    raiseWaiting();
}

void PushNotificationSingleton::holdBack() {
    _heldBack = true;
    _waiting.reset();
}

void PushNotificationSingleton::startLast(QStringList arguments) {
#ifndef Q_OS_WIN
    // After the notifier still running, or the two would race to the server.
    if (_running && _runningPid > 0) {
        arguments = QStringList{QStringLiteral("/w"), QString::number(_runningPid)} + arguments;
    }
#endif
    _heldBack = true;
    _waiting.reset();
    // Nobody waits for this one: the program is ending.
    startNotifierProcess(notifierPath(), arguments, this, [] {});
}

void PushNotificationSingleton::finishWith(const QString& message, const QString& category) {
    const Notification last{message, category};
    if (!_lastRaised || last == _lastRaised) {
        return;
    }
    _lastRaised = last;
    QStringList arguments{QStringLiteral("/p"), Config::APP_NAME, QStringLiteral("/m"), message};
#ifndef Q_OS_WIN
    if (!category.isEmpty()) {
        arguments << QStringLiteral("/c") << category;
    }
#endif
    startLast(arguments);
}

void PushNotificationSingleton::withdraw() {
#ifndef Q_OS_WIN
    if (!_lastRaised) {
        return;
    }
    _lastRaised.reset();
    startLast({QStringLiteral("/close")});
#endif
}

} // namespace veltrane
