// notifu [/w PID] /p TITLE /m MESSAGE [/c CATEGORY]
// notifu [/w PID] /close
// Posts one desktop notification to org.freedesktop.Notifications on the session bus and exits;
// or, with /close, withdraws the last one it posted. /w first waits (a few seconds at most) for
// the process PID, an earlier notifu, to end, so the two act in the order they were started.
// Exit status: 0 done, 1 no notification service (or it refused, or the bus did not answer in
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
#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>
#include <QTextStream>
#include <QVariantMap>
#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <poll.h>
#include <signal.h>
#include <sys/syscall.h>
#include <thread>
#include <unistd.h>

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
        << "usage: notifu [/w PID] /p TITLE /m MESSAGE [/c CATEGORY]\n"
        << "       notifu [/w PID] /close\n"
        << "  CATEGORY: a notification category such as network.connected,\n"
        << "  network.disconnected or network.error\n";
    return 2;
}

// The installed icon's file, for servers that cannot find it by its theme name (a ~/.local or
// other custom prefix that is not in their icon search path). Installed, notifu sits in
// <prefix>/libexec/veltrane-ilvex; in the build tree the source's copy serves.
QString iconFile() {
    const QDir here(QCoreApplication::applicationDirPath());
    const QStringList candidates{
        here.filePath(QStringLiteral("../../share/icons/hicolor/128x128/apps/veltrane-ilvex.png")),
#ifdef VELTRANE_NOTIFU_SOURCE_ICON
        QStringLiteral(VELTRANE_NOTIFU_SOURCE_ICON),
#endif
    };
    for (const QString& candidate : candidates) {
        const QFileInfo file(candidate);
        if (file.isFile()) {
            return file.canonicalFilePath();
        }
    }
    return {};
}

// Waits until the process `pid` has ended, at most `limit`.
void waitForProcess(pid_t pid, std::chrono::milliseconds limit) {
    const QDeadlineTimer deadline(limit);
#ifdef SYS_pidfd_open
    const int pidfd = static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
    if (pidfd >= 0) {
        pollfd watch{pidfd, POLLIN, 0};
        while (::poll(&watch, 1, int(std::max<qint64>(0, deadline.remainingTime()))) < 0 &&
               errno == EINTR && !deadline.hasExpired()) {
        }
        ::close(pidfd);
        return;
    }
#endif
    // Not our child, so it cannot be waited for: look whether it is still there.
    while (::kill(pid, 0) == 0 && !deadline.hasExpired()) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
}

QDBusMessage busCall(const QDBusConnection& bus, const QString& method,
                     const QVariantList& arguments, const QDeadlineTimer& deadline) {
    QDBusMessage call = QDBusMessage::createMethodCall(
        QStringLiteral("org.freedesktop.DBus"), QStringLiteral("/org/freedesktop/DBus"),
        QStringLiteral("org.freedesktop.DBus"), method);
    call.setArguments(arguments);
    return bus.call(call, QDBus::Block, int(std::max<qint64>(1, deadline.remainingTime())));
}
} // namespace

int main(int argc, char* argv[]) {
    QCoreApplication app(argc, argv);
    QTextStream err(stderr);

    QString title;
    QString message;
    QString category;
    QString waitFor;
    bool haveMessage = false;
    bool close = false;
    const QStringList args = QCoreApplication::arguments().mid(1);
    for (int i = 0; i < args.size(); ++i) {
        const QString& option = args.at(i);
        QString* value = nullptr;
        if (option.compare(QLatin1String("/close"), Qt::CaseInsensitive) == 0) {
            close = true;
            continue;
        }
        if (option.compare(QLatin1String("/w"), Qt::CaseInsensitive) == 0) {
            value = &waitFor;
        } else if (option.compare(QLatin1String("/p"), Qt::CaseInsensitive) == 0) {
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
    if (close && (haveMessage || !title.isEmpty() || !category.isEmpty())) {
        return usage(err, QStringLiteral("/close takes no notification"));
    }
    if (!haveMessage && !close) {
        return usage(err, QStringLiteral("no message given"));
    }
    bool pidOk = waitFor.isEmpty();
    const long waitPid = waitFor.toLong(&pidOk);
    if (!waitFor.isEmpty() && (!pidOk || waitPid <= 0)) {
        return usage(err, QStringLiteral("'%1' is no process id").arg(waitFor));
    }
    if (waitPid > 0) {
        waitForProcess(static_cast<pid_t>(waitPid), kGiveUpAfter);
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
    const QString service = QStringLiteral("org.freedesktop.Notifications");
    const QString path = QStringLiteral("/org/freedesktop/Notifications");
    // The kept id counts only with the server that gave it: the same unique name on the same
    // bus. A server started since has handed that number to somebody else.
    const QDBusMessage busId = busCall(bus, QStringLiteral("GetId"), {}, deadline);
    const QString busName = busId.type() == QDBusMessage::ReplyMessage
                                ? busId.arguments().value(0).toString()
                                : QString();
    const QDBusMessage owner = busCall(bus, QStringLiteral("GetNameOwner"), {service}, deadline);
    const QString server = owner.type() == QDBusMessage::ReplyMessage
                               ? owner.arguments().value(0).toString()
                               : QString(); // nobody yet: a server may be started for the call
    const unsigned replaces = lastId.idFor(server, busName);

    if (close) {
        if (replaces != 0) {
            QDBusMessage call = QDBusMessage::createMethodCall(service, path, service,
                                                               QStringLiteral("CloseNotification"));
            call << replaces;
            const QDBusMessage reply =
                bus.call(call, QDBus::Block, int(std::max<qint64>(1, deadline.remainingTime())));
            if (reply.type() != QDBusMessage::ReplyMessage) {
                err << "notifu: the notification could not be withdrawn (" << reply.errorName()
                    << ": " << reply.errorMessage() << ")\n";
                return 1;
            }
        }
        lastId.write({});
        return 0;
    }

    QVariantMap hints;
    hints.insert(QStringLiteral("desktop-entry"), kDesktopEntry);
    if (const QString icon = iconFile(); !icon.isEmpty()) {
        hints.insert(QStringLiteral("image-path"), icon);
    }
    if (!category.isEmpty()) {
        hints.insert(QStringLiteral("category"), category);
    }
    QDBusMessage call =
        QDBusMessage::createMethodCall(service, path, service, QStringLiteral("Notify"));
    call << title         // app_name
         << replaces      // replaces_id: 0 (a new one) when there is none
         << kDesktopEntry // app_icon
         << title         // summary
         << message       // body
         << QStringList() // actions
         << hints         // hints
         << int(-1);      // expire_timeout: the server's default
    const QDBusMessage reply =
        bus.call(call, QDBus::Block, int(std::max<qint64>(1, deadline.remainingTime())));
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().size() != 1 ||
        reply.arguments().at(0).metaType() != QMetaType::fromType<uint>()) {
        err << "notifu: no notification service answered ("
            << (reply.type() == QDBusMessage::ErrorMessage
                    ? reply.errorName() + QStringLiteral(": ") + reply.errorMessage()
                    : QStringLiteral("an answer of type ") + reply.signature())
            << ")\n";
        return 1;
    }
    // The answer's sender is the server that holds the id, even when it was started for this
    // very call.
    const NotificationIdStore::Kept kept{reply.arguments().at(0).toUInt(), reply.service(),
                                         busName};
    if (const QString problem = lastId.write(kept); !problem.isEmpty()) {
        // Shown all the same; only the next one will come as a popup of its own.
        err << "notifu: " << problem << "\n";
    }
    return 0;
}
