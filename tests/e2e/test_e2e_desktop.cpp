// The built program as a desktop runs it, against real desktop parts: the dunst notification
// server on Xvfb and a private session bus, the program's own notifier beside it, the
// development service. What the user is told is read from dunst (what it shows and what its
// history holds, as dunstctl reads them); the program runs offscreen, since only its
// notifications are looked at.

#include "tests/support/desktop_session.h"
#include "tools/veltraned_sim/testing/sim_line_client.h"
#include "tools/veltraned_sim/testing/sim_process.h"

#include <QDBusVariant>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <csignal>

using veltrane::sim::testing::SimLineClient;
using veltrane::sim::testing::SimProcess;
using veltrane::testing::DesktopSession;

namespace {
constexpr int kWait = 20000;

// The panel's side of the icon: it takes the registration and nothing else. A real panel host
// (a desktop's panel) does not run without its desktop, so it stands in here.
class WatcherStandIn : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.kde.StatusNotifierWatcher")
public:
    QStringList registered;
public slots:
    void RegisterStatusNotifierItem(const QString& service) { registered << service; }
};
const QString kLost = QStringLiteral(
    "Lost the link to the veltraned service: your protection can no longer be confirmed.");
} // namespace

class TestE2eDesktop : public QObject {
    Q_OBJECT

    // The texts of our notifications dunst received, oldest first.
    static QStringList received(const DesktopSession& session) {
        QStringList out;
        for (const QVariantMap& entry : session.dunstReceived()) {
            if (entry.value("appname").toString() == QLatin1String("Veltrane Ilvex")) {
                out << entry.value("body").toString();
            }
        }
        return out;
    }

    // The program, signed in at the service, with a privacy route it started (when `route`)
    // that has told the desktop "Connected". The route's id, or -1.
    struct Running {
        QTemporaryDir home;
        QProcess program;
        qint64 route = -1;
    };
    // Empty when all went as said, else what did not.
    static QString start(Running& run, SimProcess& sim, const DesktopSession& session,
                         bool withRoute) {
        if (!run.home.isValid() || (!sim.isRunning() && !sim.start())) {
            return QStringLiteral("the service did not start: ") + sim.log();
        }
        if (withRoute) {
            // Started from another window of the same user; the program finds it at its boot.
            SimLineClient other;
            if (!other.connectTo(sim.pipeDir())) {
                return QStringLiteral("no link to the service");
            }
            const auto started = other.call(
                QStringLiteral("do_route_start"),
                {{"mode", "privacy"}, {"routeConstraint", SimLineClient::Json::object()}});
            if (!started["data"].contains("routeId")) {
                return QStringLiteral("no route: ") + QString::fromStdString(started.dump());
            }
            run.route = started["data"]["routeId"].get<qint64>();
            if (!other.waitForRouteEvent(int(run.route), QStringLiteral("ROUTE_ACTIVE"))) {
                return QStringLiteral("the route did not come up");
            }
        }
        QProcessEnvironment env = session.environment();
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        env.insert(QStringLiteral("VELTRANE_PIPE_DIR"), sim.pipeDir());
        env.insert(QStringLiteral("XDG_CONFIG_HOME"), run.home.filePath(QStringLiteral("config")));
        env.insert(QStringLiteral("XDG_RUNTIME_DIR"), run.home.path());
        env.insert(QStringLiteral("LANG"), QStringLiteral("en_US.UTF-8"));
        env.remove(QStringLiteral("LC_ALL"));
        env.remove(QStringLiteral("LANGUAGE"));
        run.program.setProcessEnvironment(env);
        run.program.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        run.program.start(QStringLiteral(VELTRANE_PROGRAM), {});
        if (!run.program.waitForStarted(kWait)) {
            return QStringLiteral("the program did not start");
        }
        // Booted: the service has answered the program's user request.
        const auto booted = [&] {
            for (const auto& line : sim.transcript()) {
                if (line.value("procedure", std::string()) == "get_platform_user_info") {
                    return true;
                }
            }
            return false;
        };
        if (!QTest::qWaitFor(booted, kWait)) {
            return QStringLiteral("the program did not ask for the user");
        }
        if (withRoute) {
            // A route that broke and came back: the desktop is told, and ends on "Connected".
            sim.command(QStringLiteral("route %1 reconnect").arg(run.route));
            sim.command(QStringLiteral("route %1 recover").arg(run.route));
            if (!QTest::qWaitFor(
                    [&] {
                        return received(session).value(received(session).size() - 1) ==
                               QLatin1String("Status: Connected");
                    },
                    kWait)) {
                return QStringLiteral("dunst was not told \"Connected\": ") +
                       received(session).join(QStringLiteral(" | "));
            }
        }
        return {};
    }
    static void stop(Running& run) {
        if (run.program.state() != QProcess::NotRunning) {
            run.program.kill();
            run.program.waitForFinished();
        }
    }

private slots:
    // The service goes away while a route is up: one notification says protection can no
    // longer be confirmed, and once the program is back with the service the route's status
    // as it then is follows (the restarted service forgot the route: disconnected). Without a
    // route, nothing is said.
    void lostServiceIsNotified_data() {
        QTest::addColumn<bool>("withRoute");
        QTest::addColumn<QStringList>("told"); // ours from the first "Connected" on, in order
        QTest::newRow("route up") << true
                                  << QStringList{"Status: Connected", kLost,
                                                 "Status: Disconnected"};
        QTest::newRow("no route") << false << QStringList{};
    }
    void lostServiceIsNotified() {
        QFETCH(bool, withRoute);
        QFETCH(QStringList, told);
        DesktopSession session;
        QVERIFY2(session.startDunst(), qPrintable(session.error()));
        QTemporaryDir folder;
        QVERIFY(folder.isValid());
        SimProcess sim(SimProcess::signedInScenario(QStringLiteral("small.json"),
                                                    QStringLiteral("pat@example.com"),
                                                    folder.path()),
                       {"--timing", "routeStartMs=50", "--timing", "restartMs=200"});
        Running run;
        const QString started = start(run, sim, session, withRoute);
        QVERIFY2(started.isEmpty(), qPrintable(started));
        auto cleanup = qScopeGuard([&] { stop(run); });

        const auto links = [&] {
            return sim.state()["links"].size();
        };
        QTRY_COMPARE_WITH_TIMEOUT(links(), size_t(1), kWait);
        QVERIFY(sim.command(QStringLiteral("restart")).startsWith(QLatin1String("ok")));
        const auto newest = [&] {
            return received(session).value(received(session).size() - 1);
        };
        if (withRoute) {
            QTRY_COMPARE_WITH_TIMEOUT(newest(), kLost, kWait);
        }
        // The program links up again by itself after its 5 s pause.
        QTRY_COMPARE_WITH_TIMEOUT(links(), size_t(1), kWait);
        if (withRoute) {
            QTRY_COMPARE_WITH_TIMEOUT(newest(), told.constLast(), kWait);
        } else {
            // Booted again: what it would have said by now, it has said.
            QTRY_VERIFY_WITH_TIMEOUT(
                [&] {
                    int asked = 0;
                    for (const auto& line : sim.transcript()) {
                        asked += line.value("procedure", std::string()) == "get_platform_user_info";
                    }
                    return asked >= 2;
                }(),
                kWait);
        }
        const QStringList all = received(session);
        QCOMPARE(all.mid(std::max<qsizetype>(0, all.indexOf(QStringLiteral("Status: Connected")))),
                 told);
        QCOMPARE(run.program.state(), QProcess::Running);
    }

    // Quitting (a logout's SIGTERM, as the window's close button) while a route is up stops it
    // and ends the program as fast as ever, and the desktop is left with no "Disconnecting...":
    // the final status where the service confirmed the stop within the close's pause, else our
    // notification withdrawn.
    void quittingLeavesNoStaleStatus_data() {
        QTest::addColumn<int>("stopMs");
        QTest::addColumn<QString>("last"); // the last of ours dunst received
        QTest::addColumn<int>("shown");    // what dunst shows in the end
        QTest::newRow("stop confirmed") << 20 << "Status: Disconnected" << 1;
        QTest::newRow("stop slower than the close") << 3000 << "Status: Connected" << 0;
    }
    void quittingLeavesNoStaleStatus() {
        QFETCH(int, stopMs);
        QFETCH(QString, last);
        QFETCH(int, shown);
        DesktopSession session;
        QVERIFY2(session.startDunst(), qPrintable(session.error()));
        SimProcess sim(SimProcess::scenario(QStringLiteral("small.json")),
                       {"--timing", "routeStartMs=50", "--timing",
                        QStringLiteral("routeStopMs=%1").arg(stopMs)});
        QVERIFY(sim.start());
        QCOMPARE(sim.command(QStringLiteral("signin pat@example.com")), QStringLiteral("ok"));
        Running run;
        const QString started = start(run, sim, session, true);
        QVERIFY2(started.isEmpty(), qPrintable(started));
        auto cleanup = qScopeGuard([&] { stop(run); });
        QCOMPARE(session.dunstShown(), 1); // "Connected", on the screen

        ::kill(static_cast<pid_t>(run.program.processId()), SIGTERM);
        QTRY_COMPARE_WITH_TIMEOUT(run.program.state(), QProcess::NotRunning, kWait);
        QCOMPARE(run.program.exitStatus(), QProcess::NormalExit);
        QCOMPARE(run.program.exitCode(), 0);
        // The route was asked to stop.
        QTRY_VERIFY_WITH_TIMEOUT(sim.state()["routes"].empty() ||
                                     sim.state()["routes"][0]["status"] != "ROUTE_ACTIVE",
                                 kWait);

        // The last notifier finishes after the program; then the desktop is as it stays.
        const auto newest = [&] {
            return received(session).value(received(session).size() - 1);
        };
        QTRY_COMPARE_WITH_TIMEOUT(newest(), last, kWait);
        QTRY_COMPARE_WITH_TIMEOUT(session.dunstShown(), shown, kWait);
        QTest::qWait(500); // a late notifier would have been heard of by now
        QCOMPARE(session.dunstShown(), shown);
        const QStringList all = received(session);
        QCOMPARE(all.constLast(), last);
        QVERIFY2(!all.contains(QStringLiteral("Status: Disconnecting...")),
                 qPrintable(all.join(u'\n')));
    }

    // The program as the start at login runs it (--hidden), on a real X display: the window
    // waits in the panel while a panel shows the icon, and comes up when asked for (the icon's
    // "Show window", a second launch) or when no panel took the icon within the wait.
    void startsInThePanel_data() {
        QTest::addColumn<bool>("panel");
        QTest::addColumn<QString>("shownBy");
        QTest::newRow("shown from the panel") << true << "Show window";
        QTest::newRow("shown by a second launch") << true << "launch";
        QTest::newRow("no panel") << false << "";
    }
    void startsInThePanel() {
        QFETCH(bool, panel);
        QFETCH(QString, shownBy);
        DesktopSession session;
        QVERIFY2(session.startBus() && session.startDisplay(), qPrintable(session.error()));
        WatcherStandIn watcher;
        if (panel) {
            QVERIFY(session.bus().registerObject(QStringLiteral("/StatusNotifierWatcher"), &watcher,
                                                 QDBusConnection::ExportAllSlots));
            QVERIFY(session.bus().registerService(QStringLiteral("org.kde.StatusNotifierWatcher")));
        }
        SimProcess sim(SimProcess::scenario(QStringLiteral("small.json")));
        QVERIFY2(sim.start(), qPrintable(sim.log()));
        QTemporaryDir home;
        QVERIFY(home.isValid());
        QProcessEnvironment env = session.environment();
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
        env.insert(QStringLiteral("QT_QUICK_BACKEND"), QStringLiteral("software"));
        env.insert(QStringLiteral("VELTRANE_PIPE_DIR"), sim.pipeDir());
        env.insert(QStringLiteral("XDG_CONFIG_HOME"), home.filePath(QStringLiteral("config")));
        env.insert(QStringLiteral("XDG_RUNTIME_DIR"), home.path());
        QProcess program;
        program.setProcessEnvironment(env);
        program.setProcessChannelMode(QProcess::MergedChannels);
        QByteArray log;
        connect(&program, &QProcess::readyRead, [&] { log += program.readAll(); });
        program.start(QStringLiteral(VELTRANE_PROGRAM), {QStringLiteral("--hidden")});
        QVERIFY(program.waitForStarted(kWait));
        auto cleanup = qScopeGuard([&] {
            program.kill();
            program.waitForFinished();
        });
        // What xdotool finds mapped on the display under the window's title.
        const auto windowShown = [&] {
            QProcess search;
            search.setProcessEnvironment(session.environment());
            search.start(QStringLiteral("xdotool"),
                         {QStringLiteral("search"), QStringLiteral("--onlyvisible"),
                          QStringLiteral("--name"), QStringLiteral("^Veltrane Ilvex$")});
            return search.waitForFinished(kWait) && search.exitCode() == 0;
        };
        // Booted, signed out, and not on the screen.
        QTRY_VERIFY_WITH_TIMEOUT(log.contains("Nobody is signed in"), kWait);

        if (!panel) {
            QTRY_VERIFY_WITH_TIMEOUT(log.contains("No panel shows the icon: showing the window"),
                                     kWait);
            QTRY_VERIFY_WITH_TIMEOUT(windowShown(), kWait);
            return;
        }
        QTRY_COMPARE_WITH_TIMEOUT(watcher.registered.size(), 1, kWait);
        QTRY_VERIFY_WITH_TIMEOUT(log.contains("The panel shows the icon: the window waits there"),
                                 kWait);
        QVERIFY2(!windowShown(), log.constData());
        if (shownBy == QLatin1String("launch")) {
            QProcess again;
            again.setProcessEnvironment(env);
            again.start(QStringLiteral(VELTRANE_PROGRAM), {});
            QVERIFY(again.waitForFinished(kWait));
            QCOMPARE(again.exitCode(), 0);
        } else {
            QDBusMessage click = QDBusMessage::createMethodCall(
                watcher.registered.first(), QStringLiteral("/MenuBar"),
                QStringLiteral("com.canonical.dbusmenu"), QStringLiteral("Event"));
            click << 1 << QStringLiteral("clicked") << QVariant::fromValue(QDBusVariant(0)) << 0u;
            const QDBusMessage reply = session.bus().call(click);
            QVERIFY2(reply.type() == QDBusMessage::ReplyMessage, qPrintable(reply.errorMessage()));
        }
        QTRY_VERIFY_WITH_TIMEOUT(windowShown(), kWait);
        QCOMPARE(program.state(), QProcess::Running);
    }

    // The program follows the desktop's colour scheme from the real portal: dark at start on
    // a dark desktop, light and dark again as the desktop changes while it runs.
    void followsTheDesktopsColourScheme() {
        DesktopSession session;
        QVERIFY2(session.startPortal(), qPrintable(session.error()));
        QVERIFY(session.setGnomeColorScheme(QStringLiteral("prefer-dark")));
        SimProcess sim(SimProcess::scenario(QStringLiteral("small.json")));
        QVERIFY2(sim.start(), qPrintable(sim.log()));
        QTemporaryDir home;
        QVERIFY(home.isValid());
        QProcessEnvironment env = session.environment();
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        env.insert(QStringLiteral("VELTRANE_PIPE_DIR"), sim.pipeDir());
        env.insert(QStringLiteral("XDG_CONFIG_HOME"), home.filePath(QStringLiteral("config")));
        env.insert(QStringLiteral("XDG_RUNTIME_DIR"), home.path());
        QProcess program;
        program.setProcessEnvironment(env);
        program.setProcessChannelMode(QProcess::MergedChannels);
        QByteArray log;
        connect(&program, &QProcess::readyRead, [&] { log += program.readAll(); });
        program.start(QStringLiteral(VELTRANE_PROGRAM), {});
        QVERIFY(program.waitForStarted(kWait));
        auto cleanup = qScopeGuard([&] {
            program.kill();
            program.waitForFinished();
        });
        const auto seen = [&](const char* line) {
            return log.count(line);
        };
        QTRY_VERIFY2_WITH_TIMEOUT(seen("Appearance: dark (chosen: follow_desktop)") == 1,
                                  log.constData(), kWait);
        QVERIFY(session.setGnomeColorScheme(QStringLiteral("default")));
        QTRY_VERIFY2_WITH_TIMEOUT(seen("Appearance: light (chosen: follow_desktop)") == 1,
                                  log.constData(), kWait);
        QVERIFY(session.setGnomeColorScheme(QStringLiteral("prefer-dark")));
        QTRY_VERIFY2_WITH_TIMEOUT(seen("Appearance: dark (chosen: follow_desktop)") == 2,
                                  log.constData(), kWait);
        QCOMPARE(program.state(), QProcess::Running);
    }
};

QTEST_GUILESS_MAIN(TestE2eDesktop)
#include "test_e2e_desktop.moc"
