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

void PushNotificationSingleton::send(const QString& message) {
    // The newest text replaces any that waits: by the time a notifier is free, only the
    // latest status is still worth showing. A repeat of what the user last saw tells nothing.
    if (message == _lastRaised) {
        _waiting.reset();
        return;
    }
    _waiting = message;
    if (!_running) {
        raiseWaiting();
    }
}

void PushNotificationSingleton::raiseWaiting() {
    if (!_waiting) {
        return;
    }
    const QString message = *std::exchange(_waiting, std::nullopt);
    _lastRaised = message;
    // Each argument is handed over as it is, blanks and all. A notifier that cannot start is
    // deliberately not reported.
    _running = startNotifierProcess(
        notifierPath(), {QStringLiteral("/p"), Config::APP_NAME, QStringLiteral("/m"), message},
        this, [this] { notifierEnded(); });
}

void PushNotificationSingleton::notifierEnded() {
    _running = false;
    raiseWaiting();
}

} // namespace veltrane
