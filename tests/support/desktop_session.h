#pragma once

// Real desktop parts for tests, headless and private to one test: a session bus that starts no
// service by itself (no service folders in its configuration, so nothing of the machine's is
// activated behind the test's back), an Xvfb display, and the dunst notification server on
// both. What dunst holds is read over the bus, as dunstctl reads it; what it received, in order,
// from its own -print output. Its notifications stay on the screen until they are closed (no
// timeout), so what it shows does not depend on how long a test takes.
//
// The XDG desktop portal as a GNOME desktop runs it: Debian's xdg-desktop-portal with its GTK
// back end (which needs an X display), reading GNOME's settings from a private dconf service,
// written with gsettings (setGnomeColorScheme) as GNOME's own settings would.

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusReply>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <QVariantMap>

namespace veltrane::testing {

class DesktopSession {
public:
    static constexpr int kWait = 15000;

    ~DesktopSession() {
        stopDunst();
        stopPortal();
        for (QProcess* process : {&_display, &_bus}) {
            if (process->state() != QProcess::NotRunning) {
                process->kill();
                process->waitForFinished(5000);
            }
        }
        if (!_connectionName.isEmpty()) {
            QDBusConnection::disconnectFromBus(_connectionName);
        }
    }

    // The bus's address once started; empty when it could not be started (error() says why).
    QString busAddress() const { return _busAddress; }
    QString display() const { return _displayName; }
    QString error() const { return _error; }

    bool startBus() {
        if (!_busAddress.isEmpty()) {
            return true;
        }
        if (!_dir.isValid()) {
            return fail(QStringLiteral("no temporary folder"));
        }
        const QString config = _dir.filePath(QStringLiteral("bus.conf"));
        QFile file(config);
        if (!file.open(QIODevice::WriteOnly)) {
            return fail(QStringLiteral("cannot write ") + config);
        }
        file.write(QStringLiteral(
                       "<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration "
                       "1.0//EN\" \"http://www.freedesktop.org/standards/dbus/1.0/"
                       "busconfig.dtd\">\n"
                       "<busconfig><type>session</type><listen>unix:dir=%1</listen>\n"
                       "<policy context=\"default\"><allow send_destination=\"*\" "
                       "eavesdrop=\"true\"/><allow eavesdrop=\"true\"/><allow own=\"*\"/>"
                       "</policy></busconfig>\n")
                       .arg(_dir.path())
                       .toUtf8());
        file.close();
        _bus.start(QStringLiteral("dbus-daemon"),
                   {QStringLiteral("--config-file=") + config, QStringLiteral("--nofork"),
                    QStringLiteral("--print-address")});
        if (!_bus.waitForStarted(kWait) ||
            !QTest::qWaitFor([&] { return _bus.canReadLine(); }, kWait)) {
            return fail(QStringLiteral("dbus-daemon did not start (package dbus)"));
        }
        _busAddress = QString::fromUtf8(_bus.readLine()).trimmed();
        _connectionName = QStringLiteral("desktop-session-") + QString::number(quintptr(this));
        if (!QDBusConnection::connectToBus(_busAddress, _connectionName).isConnected()) {
            return fail(QStringLiteral("cannot connect to the private bus"));
        }
        return !_busAddress.isEmpty();
    }

    // An X display of its own; Xvfb picks a free number and says it.
    bool startDisplay() {
        if (!_displayName.isEmpty()) {
            return true;
        }
        _display.start(QStringLiteral("Xvfb"),
                       {QStringLiteral("-displayfd"), QStringLiteral("1"),
                        QStringLiteral("-noreset"), QStringLiteral("-nolisten"),
                        QStringLiteral("tcp"), QStringLiteral("-screen"), QStringLiteral("0"),
                        QStringLiteral("1024x768x24")});
        if (!_display.waitForStarted(kWait) ||
            !QTest::qWaitFor([&] { return _display.canReadLine(); }, kWait)) {
            return fail(QStringLiteral("Xvfb did not start (package xvfb)"));
        }
        _displayName = QLatin1Char(':') + QString::fromUtf8(_display.readLine()).trimmed();
        return true;
    }

    // The environment for a program of this session.
    QProcessEnvironment environment() const {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), _busAddress);
        if (!_displayName.isEmpty()) {
            env.insert(QStringLiteral("DISPLAY"), _displayName);
        }
        env.remove(QStringLiteral("WAYLAND_DISPLAY"));
        return env;
    }

    QDBusConnection bus() const { return QDBusConnection(_connectionName); }

    // The unique name holding `service` on the bus, empty when nobody does.
    QString ownerOf(const QString& service) const {
        const QDBusReply<QString> reply = bus().interface()->serviceOwner(service);
        return reply.isValid() ? reply.value() : QString();
    }

    // dunst with its built-in settings (none of the user's), once it serves notifications.
    bool startDunst() {
        if (!startBus() || !startDisplay()) {
            return false;
        }
        stopDunst();
        QProcessEnvironment env = environment();
        const QString config = _dir.filePath(QStringLiteral("config"));
        QDir().mkpath(config + QStringLiteral("/dunst"));
        QFile rc(config + QStringLiteral("/dunst/dunstrc"));
        if (!rc.open(QIODevice::WriteOnly)) {
            return fail(QStringLiteral("cannot write ") + rc.fileName());
        }
        rc.write("[urgency_low]\ntimeout = 0\n[urgency_normal]\ntimeout = 0\n"
                 "[urgency_critical]\ntimeout = 0\n");
        rc.close();
        env.insert(QStringLiteral("XDG_CONFIG_HOME"), config);
        _dunst = new QProcess;
        _dunst->setProcessEnvironment(env);
        _dunst->setProcessChannelMode(QProcess::ForwardedErrorChannel);
        _printed.clear();
        QObject::connect(_dunst, &QProcess::readyReadStandardOutput,
                         [this] { _printed += _dunst->readAllStandardOutput(); });
        _dunst->start(QStringLiteral("dunst"), {QStringLiteral("-print")});
        if (!_dunst->waitForStarted(kWait) ||
            !QTest::qWaitFor([&] { return !ownerOf(kNotifications).isEmpty(); }, kWait)) {
            return fail(QStringLiteral("dunst did not take org.freedesktop.Notifications "
                                       "(package dunst)"));
        }
        return true;
    }
    // The environment of the portal, dconf and gsettings: GNOME's desktop, settings in dconf.
    QProcessEnvironment portalEnvironment() const {
        QProcessEnvironment env = environment();
        env.insert(QStringLiteral("XDG_CONFIG_HOME"),
                   _dir.filePath(QStringLiteral("portal-config")));
        env.insert(QStringLiteral("XDG_RUNTIME_DIR"),
                   _dir.filePath(QStringLiteral("portal-runtime")));
        env.insert(QStringLiteral("XDG_CURRENT_DESKTOP"), QStringLiteral("GNOME"));
        env.insert(QStringLiteral("GSETTINGS_BACKEND"), QStringLiteral("dconf"));
        return env;
    }

    // dconf, the portal's GTK back end and the portal, once each serves its name.
    bool startPortal() {
        if (!_portal.empty()) {
            return true;
        }
        if (!startBus() || !startDisplay()) {
            return false;
        }
        const QString runtime = _dir.filePath(QStringLiteral("portal-runtime"));
        QDir().mkpath(_dir.filePath(QStringLiteral("portal-config")));
        QDir().mkpath(runtime);
        QFile::setPermissions(runtime, QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                           QFileDevice::ExeOwner);
        const struct {
            const char* program;
            const char* name;
            const char* package;
        } daemons[] = {
            {"/usr/libexec/dconf-service", "ca.desrt.dconf", "dconf-service"},
            {"/usr/libexec/xdg-desktop-portal-gtk", "org.freedesktop.impl.portal.desktop.gtk",
             "xdg-desktop-portal-gtk"},
            {"/usr/libexec/xdg-desktop-portal", "org.freedesktop.portal.Desktop",
             "xdg-desktop-portal"},
        };
        for (const auto& daemon : daemons) {
            auto* process = new QProcess;
            _portal.append(process);
            process->setProcessEnvironment(portalEnvironment());
            process->setProcessChannelMode(QProcess::ForwardedErrorChannel);
            process->setStandardOutputFile(QProcess::nullDevice());
            process->start(QLatin1String(daemon.program), {});
            if (!process->waitForStarted(kWait) ||
                !QTest::qWaitFor([&] { return !ownerOf(QLatin1String(daemon.name)).isEmpty(); },
                                 kWait)) {
                return fail(QStringLiteral("%1 did not take %2 (package %3)")
                                .arg(QLatin1String(daemon.program), QLatin1String(daemon.name),
                                     QLatin1String(daemon.package)));
            }
        }
        return true;
    }
    // Ends them and waits until the portal's name is free.
    void stopPortal() {
        if (_portal.empty()) {
            return;
        }
        for (QProcess* process : _portal) {
            process->terminate();
            if (!process->waitForFinished(5000)) {
                process->kill();
                process->waitForFinished(5000);
            }
            delete process;
        }
        _portal.clear();
        if (!_connectionName.isEmpty() &&
            !QTest::qWaitFor(
                [&] { return ownerOf(QStringLiteral("org.freedesktop.portal.Desktop")).isEmpty(); },
                kWait)) {
            qWarning("the portal ended but its name is still taken");
        }
    }
    // GNOME's org.gnome.desktop.interface color-scheme ("default", "prefer-dark",
    // "prefer-light"), which the portal reports as org.freedesktop.appearance color-scheme.
    bool setGnomeColorScheme(const QString& value) const {
        QProcess gsettings;
        gsettings.setProcessEnvironment(portalEnvironment());
        gsettings.start(QStringLiteral("gsettings"),
                        {QStringLiteral("set"), QStringLiteral("org.gnome.desktop.interface"),
                         QStringLiteral("color-scheme"), value});
        return gsettings.waitForFinished(kWait) && gsettings.exitStatus() == QProcess::NormalExit &&
               gsettings.exitCode() == 0;
    }

    // Ends dunst and waits until its name is free.
    void stopDunst() {
        if (!_dunst) {
            return;
        }
        _dunst->terminate();
        if (!_dunst->waitForFinished(kWait)) {
            _dunst->kill();
            _dunst->waitForFinished(kWait);
        }
        delete _dunst;
        _dunst = nullptr;
        if (!_connectionName.isEmpty() &&
            !QTest::qWaitFor([&] { return ownerOf(kNotifications).isEmpty(); }, kWait)) {
            qWarning("dunst ended but its name is still taken");
        }
    }

    // What dunst shows now and what it keeps in its history, newest first, as its own
    // NotificationListHistory has them (summary, body, appname, icon_path, category, id, ...).
    // Shown notifications are moved into the history first.
    QList<QVariantMap> dunstNotifications(bool closeShown = true) const {
        if (closeShown) {
            bus().call(QDBusMessage::createMethodCall(kNotifications, kPath,
                                                      QStringLiteral("org.dunstproject.cmd0"),
                                                      QStringLiteral("NotificationCloseAll")));
        }
        const QDBusMessage reply = bus().call(QDBusMessage::createMethodCall(
            kNotifications, kPath, QStringLiteral("org.dunstproject.cmd0"),
            QStringLiteral("NotificationListHistory")));
        QList<QVariantMap> out;
        if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty()) {
            return out;
        }
        const auto list = reply.arguments().at(0).value<QDBusArgument>();
        list.beginArray();
        while (!list.atEnd()) {
            QVariantMap entry;
            list >> entry;
            out << entry;
        }
        list.endArray();
        return out;
    }
    // Every notification dunst received since it started, in order: appname, summary, body, id.
    QList<QVariantMap> dunstReceived() const {
        QList<QVariantMap> out;
        QVariantMap current;
        for (const QByteArray& raw : _printed.split('\n')) {
            const QString line = QString::fromUtf8(raw).trimmed();
            if (line == QLatin1String("{")) {
                current.clear();
            } else if (line == QLatin1String("}")) {
                out << current;
            } else {
                for (const char* key : {"appname", "summary", "body", "id"}) {
                    const QString prefix = QLatin1String(key) + QLatin1String(": ");
                    if (line.startsWith(prefix)) {
                        QString value = line.mid(prefix.size());
                        if (value.size() >= 2 && value.startsWith(u'\'') && value.endsWith(u'\'')) {
                            value = value.mid(1, value.size() - 2);
                        }
                        current.insert(QLatin1String(key), value);
                    }
                }
            }
        }
        return out;
    }
    // How many notifications dunst shows right now.
    int dunstShown() const {
        const QDBusMessage reply = bus().call(
            QDBusMessage::createMethodCall(kNotifications, kPath,
                                           QStringLiteral("org.freedesktop.DBus.Properties"),
                                           QStringLiteral("Get"))
            << QStringLiteral("org.dunstproject.cmd0") << QStringLiteral("displayedLength"));
        return reply.type() == QDBusMessage::ReplyMessage
                   ? reply.arguments().value(0).value<QDBusVariant>().variant().toInt()
                   : -1;
    }

    // Posts a notification as another program (a mail client, say) would; its id.
    uint notifyAsAnotherProgram(const QString& summary) const {
        QDBusMessage call = QDBusMessage::createMethodCall(kNotifications, kPath, kNotifications,
                                                           QStringLiteral("Notify"));
        call << QStringLiteral("Mail") << 0u << QString() << summary << QString() << QStringList()
             << QVariantMap() << -1;
        const QDBusReply<uint> reply = bus().call(call);
        return reply.isValid() ? reply.value() : 0;
    }

    inline static const QString kNotifications = QStringLiteral("org.freedesktop.Notifications");
    inline static const QString kPath = QStringLiteral("/org/freedesktop/Notifications");

private:
    bool fail(const QString& why) {
        _error = why;
        return false;
    }

    QTemporaryDir _dir;
    QProcess _bus;
    QProcess _display;
    QProcess* _dunst = nullptr;
    QList<QProcess*> _portal;
    QString _busAddress;
    QString _displayName;
    QString _connectionName;
    QString _error;
    QByteArray _printed;
};

} // namespace veltrane::testing
