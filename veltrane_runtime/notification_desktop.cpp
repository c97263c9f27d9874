#include "veltrane_runtime/notification_desktop.h"

#include "veltrane_config/config.h"

#include <QCoreApplication>
#include <QDir>
#include <QProcess>

namespace veltrane {

PushNotificationSingleton& PushNotificationSingleton::instance() {
    static PushNotificationSingleton notifier;
    return notifier;
}

QString PushNotificationSingleton::notifierPath() const {
#ifdef Q_OS_WIN
    const QString name = QStringLiteral("notifu.exe");
#else
    const QString name = QStringLiteral("notifu");
#endif
    return QDir(QCoreApplication::applicationDirPath()).filePath(name);
}

void PushNotificationSingleton::send(const QString& message) {
    // startDetached hands each argument over as it is, blanks and all; a failure to start is
    // deliberately ignored.
    QProcess::startDetached(
        notifierPath(), {QStringLiteral("/p"), Config::APP_NAME, QStringLiteral("/m"), message});
}

} // namespace veltrane
