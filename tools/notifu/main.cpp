// notifu /p TITLE /m MESSAGE [/c CATEGORY]
// Posts one desktop notification to org.freedesktop.Notifications on the session bus and exits.
// Exit status: 0 posted, 1 no notification service (or it refused, or the bus did not answer in
// time), 2 bad command line.
//
// Each notification replaces the one posted before it, so that a connect and the disconnect
// after it are one popup that changes rather than a pile: the id the server gave the last one
// is kept in $XDG_RUNTIME_DIR (see notification_id_store.h).

#include "notification_id_store.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusReply>
#include <QDeadlineTimer>
#include <QRegularExpression>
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

// The name of the installed icon and of the menu entry: desktops group our notifications under
// the program and let the user mute them there.
const QString kDesktopEntry = QStringLiteral("veltrane-ilvex");

int usage(QTextStream& err, const QString& problem) {
    err << "notifu: " << problem << "\n"
        << "usage: notifu /p TITLE /m MESSAGE [/c CATEGORY]\n"
        << "  CATEGORY: a notification category such as network.connected,\n"
        << "  network.disconnected or network.error\n";
    return 2;
}
} // namespace

int main(int argc, char* argv[]) {
    QCoreApplication app(argc, argv);
    QTextStream err(stderr);

    QString title;
    QString message;
    QString category;
    bool haveMessage = false;
    const QStringList args = QCoreApplication::arguments().mid(1);
    for (int i = 0; i < args.size(); ++i) {
        const QString& option = args.at(i);
        QString* value = nullptr;
        if (option.compare(QLatin1String("/p"), Qt::CaseInsensitive) == 0) {
            value = &title;
        } else if (option.compare(QLatin1String("/m"), Qt::CaseInsensitive) == 0) {
            value = &message;
            haveMessage = true;
        } else if (option.compare(QLatin1String("/c"), Qt::CaseInsensitive) == 0) {
            value = &category;
        } else {
            return usage(err, QStringLiteral("unknown argument '%1'").arg(option));
        }
        if (i + 1 >= args.size()) {
            return usage(err, QStringLiteral("%1 needs a value").arg(option));
        }
        *value = args.at(++i);
    }
    if (!haveMessage) {
        return usage(err, QStringLiteral("no message given"));
    }
    // Categories are dotted lower-case words ("network.connected"); anything else is a mistake
    // of the caller, not something to hand on to the desktop.
    static const QRegularExpression categoryForm(QStringLiteral("^[a-z]+(\\.[a-z]+)*$"));
    if (!category.isEmpty() && !categoryForm.match(category).hasMatch()) {
        return usage(err, QStringLiteral("'%1' is no notification category").arg(category));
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
    const NotificationIdStore lastId;
    QVariantMap hints;
    hints.insert(QStringLiteral("desktop-entry"), kDesktopEntry);
    if (!category.isEmpty()) {
        hints.insert(QStringLiteral("category"), category);
    }
    const QString service = QStringLiteral("org.freedesktop.Notifications");
    QDBusMessage call =
        QDBusMessage::createMethodCall(service, QStringLiteral("/org/freedesktop/Notifications"),
                                       service, QStringLiteral("Notify"));
    call << title         // app_name
         << lastId.read() // replaces_id: 0 (a new one) when there is none
         << kDesktopEntry // app_icon
         << title         // summary
         << message       // body
         << QStringList() // actions
         << hints         // hints
         << int(-1);      // expire_timeout: the server's default
    const QDBusReply<uint> reply =
        bus.call(call, QDBus::Block, int(std::max<qint64>(1, deadline.remainingTime())));
    if (!reply.isValid()) {
        err << "notifu: no notification service answered (" << reply.error().name() << ": "
            << reply.error().message() << ")\n";
        return 1;
    }
    if (const QString problem = lastId.write(reply.value()); !problem.isEmpty()) {
        // Shown all the same; only the next one will come as a popup of its own.
        err << "notifu: " << problem << "\n";
    }
    return 0;
}
