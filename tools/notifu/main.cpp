// notifu /p TITLE /m MESSAGE
// Posts one desktop notification to org.freedesktop.Notifications on the session bus and exits.
// Exit status: 0 posted, 1 no notification service (or it refused, or the bus did not answer in
// time), 2 bad command line.

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusReply>
#include <QDeadlineTimer>
#include <QTextStream>
#include <QVariantMap>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <thread>

namespace {
// A notification is worth a few seconds at most. A session bus that accepts the connection but
// never answers would otherwise hold us in the bus handshake for libdbus's 25 s, and the
// program that started us would have no notifier free for the next status. The call gets what
// is left of 3 s; the watchdog, a little later, only ends a handshake that hangs.
constexpr std::chrono::milliseconds kCallDeadline{3000};
constexpr std::chrono::milliseconds kGiveUpAfter{4000};

int usage(QTextStream& err, const QString& problem) {
    err << "notifu: " << problem << "\n"
        << "usage: notifu /p TITLE /m MESSAGE\n";
    return 2;
}
} // namespace

int main(int argc, char* argv[]) {
    QCoreApplication app(argc, argv);
    QTextStream err(stderr);

    QString title;
    QString message;
    bool haveMessage = false;
    const QStringList args = QCoreApplication::arguments().mid(1);
    for (int i = 0; i < args.size(); ++i) {
        const QString& option = args.at(i);
        const bool isTitle = option.compare(QLatin1String("/p"), Qt::CaseInsensitive) == 0;
        const bool isMessage = option.compare(QLatin1String("/m"), Qt::CaseInsensitive) == 0;
        if (!isTitle && !isMessage) {
            return usage(err, QStringLiteral("unknown argument '%1'").arg(option));
        }
        if (i + 1 >= args.size()) {
            return usage(err, QStringLiteral("%1 needs a value").arg(option));
        }
        (isTitle ? title : message) = args.at(++i);
        haveMessage = haveMessage || isMessage;
    }
    if (!haveMessage) {
        return usage(err, QStringLiteral("no message given"));
    }

    // The handshake runs inside QDBusConnection::sessionBus() and cannot be given a time limit
    // of its own: a watchdog ends the whole program when the time is up.
    const QDeadlineTimer deadline(kCallDeadline);
    std::thread([] {
        std::this_thread::sleep_for(kGiveUpAfter);
        std::fputs("notifu: the session bus did not answer in time; giving up\n", stderr);
        std::fflush(stderr);
        std::_Exit(1);
    }).detach();

    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected()) {
        err << "notifu: no D-Bus session bus: " << bus.lastError().message() << "\n";
        return 1;
    }
    const QString service = QStringLiteral("org.freedesktop.Notifications");
    QDBusMessage call =
        QDBusMessage::createMethodCall(service, QStringLiteral("/org/freedesktop/Notifications"),
                                       service, QStringLiteral("Notify"));
    call << title         // app_name
         << uint(0)       // replaces_id
         << QString()     // app_icon
         << title         // summary
         << message       // body
         << QStringList() // actions
         << QVariantMap() // hints
         << int(-1);      // expire_timeout: the server's default
    const QDBusReply<uint> reply =
        bus.call(call, QDBus::Block, int(std::max<qint64>(1, deadline.remainingTime())));
    if (!reply.isValid()) {
        err << "notifu: no notification service answered (" << reply.error().name() << ": "
            << reply.error().message() << ")\n";
        return 1;
    }
    return 0;
}
