#pragma once

#include <QString>

namespace veltrane {

// Shows a desktop notification by starting the notifier program `notifu` that sits beside the
// executable (notifu.exe on Windows) with "/p", the title, "/m", the message. The program is
// not waited for; when it is missing or cannot start, nothing happens and nobody is told.
class PushNotificationSingleton {
public:
    static PushNotificationSingleton& instance();

    void send(const QString& message);
    QString notifierPath() const;
    // The notifier for a program in `appDir`: beside it (the build tree, Windows), else in the
    // private helper folder of an installed tree (<prefix>/libexec/veltrane-ilvex). The path
    // beside it when neither exists.
    static QString notifierPathFor(const QString& appDir);

private:
    PushNotificationSingleton() = default;
};

inline PushNotificationSingleton& PushNotification() {
    return PushNotificationSingleton::instance();
}

} // namespace veltrane
