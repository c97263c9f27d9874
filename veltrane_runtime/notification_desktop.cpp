#include "veltrane_runtime/notification_desktop.h"

#include "veltrane_config/config.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QProcess>

namespace veltrane {

PushNotificationSingleton& PushNotificationSingleton::instance() {
    static PushNotificationSingleton notifier;
    return notifier;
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
    // startDetached hands each argument over as it is, blanks and all; a failure to start is
    // deliberately ignored.
    QProcess::startDetached(
        notifierPath(), {QStringLiteral("/p"), Config::APP_NAME, QStringLiteral("/m"), message});
}

} // namespace veltrane
