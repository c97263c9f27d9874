// Preferences, start at login and desktop notifications against the real desktop facilities:
// an INI file, an autostart entry and a D-Bus notification server on a private session bus.

#include "tests/support/desktop_session.h"
#include "veltrane_runtime/notification_desktop.h"
#include "veltrane_runtime/preferences.h"
#include "veltrane_runtime/run_on_boot_desktop.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <cstring>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

using namespace veltrane;
using veltrane::testing::DesktopSession;

// Stands in for a desktop's notification daemon on a private bus. Its ids start far from 0 and
// 1, so a replaces_id that merely counts cannot pass for the one it gave.
class FakeNotificationServer : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.Notifications")
public:
    QStringList summaries;
    QStringList bodies;
    QStringList icons;
    QList<uint> replaces;
    QList<QVariantMap> hints;
    QList<uint> given;
public slots:
    uint Notify(const QString&, uint replacesId, const QString& icon, const QString& summary,
                const QString& body, const QStringList&, const QVariantMap& hintMap, int) {
        summaries << summary;
        bodies << body;
        icons << icon;
        replaces << replacesId;
        hints << hintMap;
        // A replaced notification keeps its id, as servers do.
        given << (replacesId != 0 ? replacesId : uint(4100 + given.size()));
        return given.last();
    }
};

// The stand-in notification server on a connection of its own, for one scope.
struct NotificationServerOnBus {
    explicit NotificationServerOnBus(const QString& address) {
        QDBusConnection connection = QDBusConnection::connectToBus(address, name());
        ready = connection.isConnected() &&
                connection.registerObject(QStringLiteral("/org/freedesktop/Notifications"), &server,
                                          QDBusConnection::ExportAllSlots) &&
                connection.registerService(QStringLiteral("org.freedesktop.Notifications"));
    }
    ~NotificationServerOnBus() { QDBusConnection::disconnectFromBus(name()); }
    static QString name() { return QStringLiteral("fake"); }

    FakeNotificationServer server;
    bool ready = false;
};

class TestDesktopIntegration : public QObject {
    Q_OBJECT

    QTemporaryDir _config;
    // The user's runtime folder as notifu sees it: where it keeps the last notification's id.
    QTemporaryDir _runtime;
    QProcess _bus;
    QString _busAddress;

    // A private session bus for the whole suite, started on first use.
    bool startBus() {
        if (!_busAddress.isEmpty()) {
            return true;
        }
        _bus.start(QStringLiteral("dbus-daemon"),
                   {QStringLiteral("--session"), QStringLiteral("--nofork"),
                    QStringLiteral("--print-address")});
        if (!_bus.waitForStarted(10000) ||
            !QTest::qWaitFor([&] { return _bus.canReadLine(); }, 10000)) {
            qWarning("dbus-daemon did not start");
            return false;
        }
        _busAddress = QString::fromUtf8(_bus.readLine()).trimmed();
        return !_busAddress.isEmpty();
    }
    QProcessEnvironment busEnvironment() const {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), _busAddress);
        env.insert(QStringLiteral("XDG_RUNTIME_DIR"), _runtime.path());
        return env;
    }
    int runNotifu(const QStringList& args, QString* errText, const QProcessEnvironment& env = {}) {
        QProcess notifu;
        notifu.setProcessEnvironment(env.isEmpty() ? busEnvironment() : env);
        notifu.start(QStringLiteral(VELTRANE_NOTIFU_BINARY), args);
        // Let the test's own bus connection serve the call while notifu waits.
        if (!QTest::qWaitFor([&] { return notifu.state() == QProcess::NotRunning; }, 15000)) {
            notifu.kill();
            notifu.waitForFinished();
        }
        *errText = QString::fromUtf8(notifu.readAllStandardError());
        return notifu.exitStatus() == QProcess::NormalExit ? notifu.exitCode() : -1;
    }

private slots:
    void cleanupTestCase() {
        if (_bus.state() != QProcess::NotRunning) {
            _bus.kill();
            _bus.waitForFinished();
        }
    }

    void init() {
        QVERIFY(_config.isValid());
        QDir(_config.path()).removeRecursively();
        QDir().mkpath(_config.path());
        qputenv("XDG_CONFIG_HOME", _config.path().toUtf8());
    }

    void preferencesRoundTripThroughTheFile() {
        VeltranePreferences::init();
        QCOMPARE(VeltranePreferences::getKillSwitch(), false);
        QCOMPARE(VeltranePreferences::getAutoReconnect(), false);
        VeltranePreferences::setDeviceLanguageProvider([] { return QStringLiteral("de"); });
        QCOMPARE(VeltranePreferences::getLanguage(), QStringLiteral("de"));
        QCOMPARE(VeltranePreferences::getAppearance(),
                 VeltranePreferences::Appearance::FollowDesktop);

        VeltranePreferences::setKillSwitch(true);
        VeltranePreferences::setAutoReconnect(true);
        VeltranePreferences::setLanguage(QStringLiteral("it"));
        VeltranePreferences::setAppearance(VeltranePreferences::Appearance::Dark);

        // Written through at once: the file holds the values before any shutdown.
        QFile file(VeltranePreferences::filePath());
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QByteArray content = file.readAll();
        QVERIFY2(content.contains("veltrane_kill_switch=true"), content.constData());
        QVERIFY(content.contains("veltrane_auto_reconnect=true"));
        QVERIFY(content.contains("veltrane_language=it"));
        QVERIFY(content.contains("veltrane_appearance=dark"));

        VeltranePreferences::init(); // a new process reads the same file
        QCOMPARE(VeltranePreferences::getKillSwitch(), true);
        QCOMPARE(VeltranePreferences::getAutoReconnect(), true);
        QCOMPARE(VeltranePreferences::getLanguage(), QStringLiteral("it"));
        QCOMPARE(VeltranePreferences::getAppearance(), VeltranePreferences::Appearance::Dark);

        // Every choice survives a new process, the default included.
        for (const auto appearance : {VeltranePreferences::Appearance::Light,
                                      VeltranePreferences::Appearance::FollowDesktop,
                                      VeltranePreferences::Appearance::Dark}) {
            VeltranePreferences::setAppearance(appearance);
            VeltranePreferences::init();
            QCOMPARE(VeltranePreferences::getAppearance(), appearance);
        }
        // The language, stored beside it, is untouched by the appearance's writes.
        QCOMPARE(VeltranePreferences::getLanguage(), QStringLiteral("it"));
        VeltranePreferences::setDeviceLanguageProvider({});
    }

    // What a hand-edited or damaged file reads as; the device language is German throughout,
    // so a fallback to it shows.
    void damagedPreferenceValuesReadAsDefaults_data() {
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<bool>("killSwitch");
        QTest::addColumn<bool>("autoReconnect");
        QTest::addColumn<QString>("language");
        QTest::addColumn<VeltranePreferences::Appearance>("appearance");
        using A = VeltranePreferences::Appearance;
        QTest::newRow("unreadable booleans, unprefixed key")
            << QByteArray("[General]\nveltrane_kill_switch=yes please\nveltrane_auto_reconnect=1\n"
                          "kill_switch=true\nappearance=dark\n")
            << false << false << "de" << A::FollowDesktop;
        // An empty text is a stored text: the locale match makes it English.
        QTest::newRow("empty language, empty appearance")
            << QByteArray("[General]\nveltrane_language=\nveltrane_appearance=\n") << false << false
            << "" << A::FollowDesktop;
        QTest::newRow("language of another case, appearance of another case")
            << QByteArray("[General]\nveltrane_language=DE\nveltrane_kill_switch=true\n"
                          "veltrane_appearance=Dark\n")
            << true << false << "DE" << A::FollowDesktop;
        // QSettings reads a comma as a list, a number as a text.
        QTest::newRow("appearance as a list")
            << QByteArray("[General]\nveltrane_appearance=dark,light\n") << false << false << "de"
            << A::FollowDesktop;
        QTest::newRow("appearance as a number") << QByteArray("[General]\nveltrane_appearance=2\n")
                                                << false << false << "de" << A::FollowDesktop;
        QTest::newRow("light kept beside damaged values")
            << QByteArray("[General]\nveltrane_kill_switch=maybe\nveltrane_appearance=light\n")
            << false << false << "de" << A::Light;
        QTest::newRow("no section at all")
            << QByteArray("\x01\x02 not an ini file") << false << false << "de" << A::FollowDesktop;
    }
    void damagedPreferenceValuesReadAsDefaults() {
        QFETCH(QByteArray, content);
        QFETCH(bool, killSwitch);
        QFETCH(bool, autoReconnect);
        QFETCH(QString, language);
        QFETCH(VeltranePreferences::Appearance, appearance);
        QDir().mkpath(QFileInfo(VeltranePreferences::filePath()).absolutePath());
        QFile file(VeltranePreferences::filePath());
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(content);
        file.close();
        VeltranePreferences::init();
        VeltranePreferences::setDeviceLanguageProvider([] { return QStringLiteral("de"); });
        QCOMPARE(VeltranePreferences::getKillSwitch(), killSwitch);
        QCOMPARE(VeltranePreferences::getAutoReconnect(), autoReconnect);
        QCOMPARE(VeltranePreferences::getLanguage(), language);
        QCOMPARE(VeltranePreferences::getAppearance(), appearance);
        VeltranePreferences::setDeviceLanguageProvider({});
    }

    void execValueQuoting_data() {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("exec");
        QTest::newRow("plain") << "/opt/veltrane/bin/veltrane-ilvex"
                               << "/opt/veltrane/bin/veltrane-ilvex";
        QTest::newRow("blank") << "/home/a b/veltrane-ilvex"
                               << "\"/home/a b/veltrane-ilvex\"";
        QTest::newRow("dollar and quote") << "/x/$HOME\"/v"
                                          << "\"/x/\\\\$HOME\\\\\"/v\"";
        QTest::newRow("backslash") << "/x\\y/v"
                                   << "\"/x\\\\\\\\y/v\"";
        QTest::newRow("percent") << "/x/100%/v"
                                 << "/x/100%%/v";
    }
    void execValueQuoting() {
        QFETCH(QString, path);
        QFETCH(QString, exec);
        QCOMPARE(RunOnBoot::execValue(path), exec);
    }

    void autostartEntryComesAndGoes() {
        RunOnBoot::init(QStringLiteral("Veltrane Ilvex"),
                        QStringLiteral("/opt/my apps/veltrane-ilvex"));
        QVERIFY(!RunOnBoot::isEnabled());
        QVERIFY(RunOnBoot::setEnabled(true));
        QVERIFY(RunOnBoot::isEnabled());
        QCOMPARE(RunOnBoot::entryPath(), _config.path() + "/autostart/veltrane-ilvex.desktop");
        QFile entry(RunOnBoot::entryPath());
        QVERIFY(entry.open(QIODevice::ReadOnly));
        const QByteArray content = entry.readAll();
        QVERIFY(content.startsWith("[Desktop Entry]\n"));
        // Started at login, the program waits in the panel.
        QVERIFY(content.contains("\nExec=\"/opt/my apps/veltrane-ilvex\" --hidden\n"));
        QVERIFY(content.contains("\nName=Veltrane Ilvex\n"));
        // A session skips the entry once the program is uninstalled or moved.
        QVERIFY(content.contains("\nTryExec=/opt/my apps/veltrane-ilvex\n"));
        entry.close();
        QProcess validate;
        validate.start(QStringLiteral("desktop-file-validate"), {RunOnBoot::entryPath()});
        QVERIFY2(validate.waitForFinished(10000), "desktop-file-validate is missing");
        const QByteArray complaints =
            validate.readAllStandardOutput() + validate.readAllStandardError();
        QVERIFY2(validate.exitCode() == 0 && complaints.isEmpty(), complaints.constData());

        QVERIFY(RunOnBoot::setEnabled(false));
        QVERIFY(!QFile::exists(RunOnBoot::entryPath()));
        QVERIFY(!RunOnBoot::isEnabled());
        QVERIFY(RunOnBoot::setEnabled(false)); // already off is fine
    }

    // An entry an earlier version wrote for this program (no --hidden) is brought up to date at
    // start; one for another copy of the program, or one turned off, is left as it is.
    void autostartEntryRefreshed_data() {
        QTest::addColumn<QString>("content");
        QTest::addColumn<bool>("rewritten");
        QTest::newRow("earlier version")
            << "[Desktop Entry]\nType=Application\nExec=/opt/v/veltrane-ilvex\n"
            << true;
        QTest::newRow("up to date")
            << "[Desktop Entry]\nType=Application\nExec=/opt/v/veltrane-ilvex --hidden\n"
            << false;
        QTest::newRow("another copy")
            << "[Desktop Entry]\nType=Application\nExec=/usr/bin/veltrane-ilvex\n"
            << false;
        QTest::newRow("turned off")
            << "[Desktop Entry]\nType=Application\nExec=/opt/v/veltrane-ilvex\nHidden=true\n"
            << false;
    }
    void autostartEntryRefreshed() {
        QFETCH(QString, content);
        QFETCH(bool, rewritten);
        RunOnBoot::init(QStringLiteral("Veltrane Ilvex"), QStringLiteral("/opt/v/veltrane-ilvex"));
        QDir().mkpath(_config.path() + "/autostart");
        QFile entry(RunOnBoot::entryPath());
        QVERIFY(entry.open(QIODevice::WriteOnly));
        entry.write(content.toUtf8());
        entry.close();
        RunOnBoot::refresh();
        QVERIFY(entry.open(QIODevice::ReadOnly));
        QCOMPARE(QString::fromUtf8(entry.readAll()), rewritten ? RunOnBoot::entryText() : content);
    }

    void autostartEntryTurnedOffByTheDesktop() {
        QDir().mkpath(_config.path() + "/autostart");
        QFile entry(RunOnBoot::entryPath());
        QVERIFY(entry.open(QIODevice::WriteOnly));
        entry.write("[Desktop Entry]\nType=Application\nExec=x\nHidden=true\n");
        entry.close();
        QVERIFY(!RunOnBoot::isEnabled());
    }

    // A recording notifier beside this test executable receives exactly the four arguments.
    void notifierGetsTheFourArguments() {
        const QString notifier = PushNotification().notifierPath();
        QVERIFY(!QFile::exists(notifier));
        const QString record = _config.path() + "/args";
        QFile script(notifier);
        QVERIFY(script.open(QIODevice::WriteOnly));
        script.write(
            QStringLiteral("#!/bin/sh\nprintf '%s\\0' \"$@\" > '%1.tmp' && mv '%1.tmp' '%1'\n")
                .arg(record)
                .toUtf8());
        script.close();
        script.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        auto cleanup = qScopeGuard([&] { QFile::remove(notifier); });

        PushNotification().send(QStringLiteral("Status: Connected to «Berlin» node"));
        QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(record), 10000);
        QFile recorded(record);
        QVERIFY(recorded.open(QIODevice::ReadOnly));
        const QList<QByteArray> args = recorded.readAll().split('\0');
        QCOMPARE(args.size(), 5); // four arguments, each ended by a NUL
        QCOMPARE(args[0], QByteArray("/p"));
        QCOMPARE(args[1], QByteArray("Veltrane Ilvex"));
        QCOMPARE(args[2], QByteArray("/m"));
        QCOMPARE(QString::fromUtf8(args[3]), QStringLiteral("Status: Connected to «Berlin» node"));
    }

    // While a notifier runs, texts wait their turn and only the newest is raised after it; a
    // repeat of the last text raised is not raised again. The recording notifier holds on
    // while the hold file exists, so every text of a row arrives while the first is shown.
    void notificationsWaitTheirTurn_data() {
        QTest::addColumn<QStringList>("sent");
        QTest::addColumn<QStringList>("raised");
        QTest::newRow("repeats") << QStringList{"A", "A", "A", "A"} << QStringList{"A"};
        QTest::newRow("alternating") << QStringList{"A", "B", "A", "B"} << QStringList{"A", "B"};
        QTest::newRow("newest wins") << QStringList{"A", "B", "C", "D"} << QStringList{"A", "D"};
        QTest::newRow("back to the one shown")
            << QStringList{"A", "B", "C", "A"} << QStringList{"A"};
        QTest::newRow("after a repeat") << QStringList{"A", "A", "B", "B"} << QStringList{"A", "B"};
    }
    void notificationsWaitTheirTurn() {
        QFETCH(QStringList, sent);
        QFETCH(QStringList, raised);
        // The notifier is one for the whole process and remembers the last text: each row
        // speaks of its own texts.
        const QString row = QString::fromLatin1(QTest::currentDataTag()) + QStringLiteral(": ");
        const QString notifier = PushNotification().notifierPath();
        const QString record = _config.path() + "/record";
        const QString hold = _config.path() + "/hold";
        QFile script(notifier);
        QVERIFY(script.open(QIODevice::WriteOnly));
        script.write(QStringLiteral("#!/bin/sh\n"
                                    "echo \"start $4\" >> '%1'\n"
                                    "i=0\n"
                                    "while [ -e '%2' ] && [ $i -lt 600 ]; do\n"
                                    "    sleep 0.05; i=$((i + 1))\n"
                                    "done\n"
                                    "echo end >> '%1'\n")
                         .arg(record, hold)
                         .toUtf8());
        script.close();
        script.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        QFile holdFile(hold);
        QVERIFY(holdFile.open(QIODevice::WriteOnly));
        holdFile.close();
        auto cleanup = qScopeGuard([&] {
            QFile::remove(hold);
            QTRY_VERIFY_WITH_TIMEOUT(!PushNotification().isNotifierRunning(), 10000);
            QFile::remove(notifier);
        });
        const auto lines = [&] {
            QFile file(record);
            return file.open(QIODevice::ReadOnly)
                       ? QString::fromUtf8(file.readAll()).split('\n', Qt::SkipEmptyParts)
                       : QStringList();
        };

        for (const QString& text : sent) {
            PushNotification().send(row + text);
        }
        QTRY_COMPARE_WITH_TIMEOUT(lines(), QStringList{"start " + row + sent.first()}, 10000);
        QVERIFY(PushNotification().isNotifierRunning());
        QFile::remove(hold);
        QTRY_VERIFY_WITH_TIMEOUT(!PushNotification().isNotifierRunning(), 10000);
        QStringList expected;
        for (const QString& text : raised) {
            expected << "start " + row + text << QStringLiteral("end");
        }
        QCOMPARE(lines(), expected);
    }

    void missingNotifierIsIgnored() {
        QVERIFY(!QFile::exists(PushNotification().notifierPath()));
        PushNotification().send(QStringLiteral("nobody hears this"));
    }

    // The real notifier on a private session bus, with and without a notification service.
    void notifuPostsToTheNotificationService() {
        QVERIFY(startBus());
        QString errText;
        QCOMPARE(runNotifu({"/p", "Veltrane Ilvex", "/m", "Status: Connected"}, &errText), 1);
        QVERIFY2(errText.contains(QLatin1String("no notification service")), qPrintable(errText));

        QCOMPARE(runNotifu({"/m"}, &errText), 2);
        QCOMPARE(runNotifu({"/m", "x", "/c", "Network Connected"}, &errText), 2);
        QVERIFY2(errText.contains(QLatin1String("no notification category")), qPrintable(errText));

        NotificationServerOnBus server(_busAddress);
        QVERIFY(server.ready);
        const QString idFile = _runtime.filePath(QStringLiteral("veltrane-ilvex.notification-id"));
        QVERIFY(!QFile::exists(idFile));

        // A connect and the disconnect after it: one popup that changes, grouped under the
        // program's menu entry, with its icon and a category the desktop knows.
        QCOMPARE(runNotifu(
                     {"/p", "Veltrane Ilvex", "/m", "Status: Connected", "/c", "network.connected"},
                     &errText),
                 0);
        QCOMPARE(runNotifu({"/p", "Veltrane Ilvex", "/m", "Status: Disconnected", "/c",
                            "network.disconnected"},
                           &errText),
                 0);
        const FakeNotificationServer& seen = server.server;
        QCOMPARE(seen.summaries, (QStringList{"Veltrane Ilvex", "Veltrane Ilvex"}));
        QCOMPARE(seen.bodies, (QStringList{"Status: Connected", "Status: Disconnected"}));
        QCOMPARE(seen.icons, (QStringList{"veltrane-ilvex", "veltrane-ilvex"}));
        QCOMPARE(seen.replaces.value(0), 0u);
        QCOMPARE(seen.replaces.value(1), seen.given.value(0));
        QCOMPARE(seen.hints.value(0).value("desktop-entry").toString(), "veltrane-ilvex");
        QCOMPARE(seen.hints.value(0).value("category").toString(), "network.connected");
        // Beside the theme's name, the icon's file for servers that do not find it by name.
        const QString image = seen.hints.value(0).value("image-path").toString();
        QVERIFY2(QFileInfo(image).isAbsolute() && QFileInfo(image).isFile() &&
                     image.endsWith(QLatin1String("veltrane-ilvex-128.png")),
                 qPrintable(image));
        QCOMPARE(seen.hints.value(1).value("category").toString(), "network.disconnected");
        // Nobody else reads or plants it (0600).
        QCOMPARE(QFileInfo(idFile).permissions(),
                 QFile::ReadOwner | QFile::WriteOwner | QFile::ReadUser | QFile::WriteUser);

        // Without a category the hint is left out rather than sent empty.
        QCOMPARE(runNotifu({"/p", "Veltrane Ilvex", "/m", "Status: Connecting..."}, &errText), 0);
        QVERIFY(!seen.hints.value(2).contains("category"));
        QCOMPARE(seen.hints.value(2).value("desktop-entry").toString(), "veltrane-ilvex");
    }

    // What the kept id reads as, however the file was left: it counts only with the server that
    // gave it ({server}, the stand-in's unique name) on the same bus ({bus}); anything odd means
    // a new popup, and the notification is shown in every case.
    void notifuReplacesOnlyWhatItKept_data() {
        QTest::addColumn<QString>("state");
        QTest::addColumn<uint>("replaces");
        QTest::newRow("kept") << "7 {server} {bus}\n" << 7u;
        QTest::newRow("kept by a server since gone") << "7 :1.999 {bus}\n" << 0u;
        QTest::newRow("kept on another bus") << "7 {server} 0123456789abcdef\n" << 0u;
        QTest::newRow("id alone, as older versions kept it") << "7\n" << 0u;
        QTest::newRow("missing") << "" << 0u;
        QTest::newRow("garbled") << "seven {server} {bus}\n" << 0u;
        QTest::newRow("negative") << "-3 {server} {bus}\n" << 0u;
        QTest::newRow("too long") << QString(200, '9') << 0u;
        QTest::newRow("symbolic link") << "link" << 0u;
        QTest::newRow("no runtime folder") << "unset" << 0u;
    }
    void notifuReplacesOnlyWhatItKept() {
        QFETCH(QString, state);
        QFETCH(uint, replaces);
        QVERIFY(startBus());
        NotificationServerOnBus server(_busAddress);
        QVERIFY(server.ready);
        const QString serverName = QDBusConnection(NotificationServerOnBus::name()).baseService();
        const QDBusMessage busId = QDBusConnection(NotificationServerOnBus::name())
                                       .call(QDBusMessage::createMethodCall(
                                           "org.freedesktop.DBus", "/org/freedesktop/DBus",
                                           "org.freedesktop.DBus", "GetId"));
        const QString bus = busId.arguments().value(0).toString();
        QVERIFY(!bus.isEmpty());
        state.replace(QLatin1String("{server}"), serverName).replace(QLatin1String("{bus}"), bus);
        const QString idFile = _runtime.filePath(QStringLiteral("veltrane-ilvex.notification-id"));
        QFile::remove(idFile);
        QProcessEnvironment env = busEnvironment();
        if (state == QLatin1String("link")) {
            const QString target = _runtime.filePath(QStringLiteral("elsewhere"));
            QFile file(target);
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write(QStringLiteral("7 %1 %2\n").arg(serverName, bus).toUtf8());
            file.close();
            QVERIFY(QFile::link(target, idFile));
        } else if (state == QLatin1String("unset")) {
            env.remove(QStringLiteral("XDG_RUNTIME_DIR"));
        } else if (!state.isEmpty()) {
            QFile file(idFile);
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write(state.toUtf8());
        }
        QString errText;
        QCOMPARE(runNotifu({"/p", "Veltrane Ilvex", "/m", "Status: Connected"}, &errText, env), 0);
        QCOMPARE(server.server.replaces, QList<uint>{replaces});
        QVERIFY2(errText.isEmpty(), qPrintable(errText));
        if (state != QLatin1String("unset")) {
            // The id just given is kept for the next one with the server that gave it, in a
            // plain file again.
            const QFileInfo kept(idFile);
            QVERIFY(!kept.isSymLink());
            QFile file(idFile);
            QVERIFY(file.open(QIODevice::ReadOnly));
            QCOMPARE(QString::fromUtf8(file.readAll()), QStringLiteral("%1 %2 %3\n")
                                                            .arg(server.server.given.value(0))
                                                            .arg(serverName, bus));
        }
    }

    // Against the real dunst: the kept id replaces our own popup, and after the server has
    // restarted (and handed the same id to another program's popup) it is dropped rather than
    // used to replace that popup. The notification names the icon's file for servers that cannot
    // find it by its theme name, and dunst shows that file.
    void notifuKeepsItsIdOnlyWithTheServerThatGaveIt() {
        DesktopSession session;
        QVERIFY2(session.startDunst(), qPrintable(session.error()));
        QTemporaryDir runtime;
        QVERIFY(runtime.isValid());
        QProcessEnvironment env = session.environment();
        env.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime.path());
        QString errText;
        const auto post = [&](const QString& message) {
            return runNotifu({"/p", "Veltrane Ilvex", "/m", message}, &errText, env);
        };

        QCOMPARE(post("Status: Connecting..."), 0);
        QCOMPARE(post("Status: Connected"), 0);
        QCOMPARE(session.dunstShown(), 1); // one popup that changed
        const QList<QVariantMap> first = session.dunstNotifications();
        QCOMPARE(first.size(), 1);
        const uint ourId = first.at(0).value("id").toUInt();
        QCOMPARE(first.at(0).value("body").toString(), "Status: Connected");
        // Our own file, whatever the theme holds.
        const QString icon = first.at(0).value("icon_path").toString();
        QVERIFY2(icon.endsWith(QLatin1String("/veltrane-ilvex-128.png")) && QFile::exists(icon),
                 qPrintable(icon));

        session.stopDunst();
        QVERIFY2(session.startDunst(), qPrintable(session.error()));
        // The new server counts from the start again: another program's popup gets the id we
        // kept. (Were it not so, this test would show nothing.)
        QCOMPARE(session.notifyAsAnotherProgram(QStringLiteral("New mail")), ourId);

        QCOMPARE(post("Status: Disconnected"), 0);
        QVERIFY2(errText.isEmpty(), qPrintable(errText));
        QCOMPARE(session.dunstShown(), 2);
        QCOMPARE(post("Status: Connecting..."), 0); // the same server again: replaced
        QCOMPARE(session.dunstShown(), 2);
        QStringList held;
        for (const QVariantMap& entry : session.dunstNotifications()) {
            held << entry.value("summary").toString() + ": " + entry.value("body").toString();
        }
        held.sort();
        QCOMPARE(held, (QStringList{"New mail: ", "Veltrane Ilvex: Status: Connecting..."}));
    }

    // Withdrawing the last notification: only our own, only with the server that gave it, and
    // after the notifier it is told to wait for.
    void notifuWithdrawsItsLastNotification() {
        DesktopSession session;
        QVERIFY2(session.startDunst(), qPrintable(session.error()));
        QTemporaryDir runtime;
        QVERIFY(runtime.isValid());
        QProcessEnvironment env = session.environment();
        env.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime.path());
        QString errText;
        QCOMPARE(runNotifu({"/close"}, &errText, env), 0); // nothing to withdraw yet
        QVERIFY(session.notifyAsAnotherProgram(QStringLiteral("New mail")) != 0);
        QCOMPARE(runNotifu({"/p", "Veltrane Ilvex", "/m", "Status: Connected"}, &errText, env), 0);
        QCOMPARE(session.dunstShown(), 2);

        // A notifier still running when the withdrawal starts goes first.
        QProcess earlier;
        earlier.setProcessEnvironment(env);
        earlier.start(QStringLiteral("sh"), {"-c",
                                             "sleep 0.5; exec \"$0\" /p 'Veltrane Ilvex' "
                                             "/m 'Status: Disconnecting...'",
                                             QStringLiteral(VELTRANE_NOTIFU_BINARY)});
        QVERIFY(earlier.waitForStarted());
        QCOMPARE(runNotifu({"/w", QString::number(earlier.processId()), "/close"}, &errText, env),
                 0);
        QVERIFY2(errText.isEmpty(), qPrintable(errText));
        // It had ended before the withdrawal went out.
        QTRY_COMPARE(earlier.state(), QProcess::NotRunning);
        QCOMPARE(earlier.exitCode(), 0);
        QCOMPARE(session.dunstShown(), 1); // the mail stays
        QCOMPARE(session.dunstNotifications().value(0).value("summary").toString(), "New mail");
        QCOMPARE(runNotifu({"/close"}, &errText, env), 0); // already withdrawn: nothing happens
        QCOMPARE(runNotifu({"/close", "/m", "x"}, &errText, env), 2);
        QCOMPARE(runNotifu({"/w", "abc", "/close"}, &errText, env), 2);
    }

    // A session bus that takes the connection and never says a word: notifu gives up after a
    // few seconds instead of holding the next notification back for libdbus's 25 s.
    void notifuGivesUpOnABusThatNeverAnswers() {
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const QByteArray path = QFile::encodeName(dir.filePath(QStringLiteral("bus")));
        const int listener = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        QVERIFY(listener >= 0);
        auto closeListener = qScopeGuard([&] { ::close(listener); });
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        QVERIFY(size_t(path.size()) < sizeof(address.sun_path));
        std::memcpy(address.sun_path, path.constData(), size_t(path.size()));
        QCOMPARE(::bind(listener, reinterpret_cast<const sockaddr*>(&address), sizeof(address)), 0);
        QCOMPARE(::listen(listener, 4), 0); // connections wait in the backlog, never accepted

        QProcess notifu;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"),
                   QStringLiteral("unix:path=") + QFile::decodeName(path));
        notifu.setProcessEnvironment(env);
        notifu.start(QStringLiteral(VELTRANE_NOTIFU_BINARY),
                     {"/p", "Veltrane Ilvex", "/m", "Status: Connected"});
        QVERIFY(notifu.waitForStarted(10000));
        auto stop = qScopeGuard([&] {
            notifu.kill();
            notifu.waitForFinished();
        });
        QTRY_VERIFY_WITH_TIMEOUT(notifu.state() == QProcess::NotRunning, 15000);
        QCOMPARE(notifu.exitStatus(), QProcess::NormalExit);
        QCOMPARE(notifu.exitCode(), 1);
        const QString errText = QString::fromUtf8(notifu.readAllStandardError());
        QVERIFY2(errText.contains(QLatin1String("did not answer in time")), qPrintable(errText));
    }
};

QTEST_GUILESS_MAIN(TestDesktopIntegration)
#include "test_desktop_integration.moc"
