// Closing the window while a route is up ends the program: the window goes away at once, the
// service is asked to stop the route, the link is closed and the process ends with status 0
// about 200 ms later.
//
// The process's own end (exit status, timing, the sockets closed by a process that is gone)
// can only be seen from outside, so this suite starts itself a second time as the program:
// with "--window-child" it builds the real window the way main() does, with the program's own
// close pause and exit, and closes it when told to on its standard input or by a termination
// signal, as main() has it.
//
// A recording notifier sits beside this suite's executable (a folder of its own): it writes
// "start PID MESSAGE" and "end PID" lines, and holds on while the test's hold file exists, as a
// notifier on a session bus that never answers would.

#include "tools/veltraned_sim/testing/sim_line_client.h"
#include "tools/veltraned_sim/testing/sim_process.h"
#include "veltrane_app/providers/app_router_provider.h"
#include "veltrane_app/providers/global_provider.h"
#include "veltrane_app/screens/app_shell.h"
#include "veltrane_client/termination_signals.h"
#include "veltrane_i18n/locale_settings.h"
#include "veltrane_log/logger.h"
#include "veltrane_runtime/notification_desktop.h"
#include "veltrane_runtime/preferences.h"

#include <QElapsedTimer>
#include <QFile>
#include <QGuiApplication>
#include <QLocalSocket>
#include <QProcess>
#include <QQmlApplicationEngine>
#include <QQmlExtensionPlugin>
#include <QQuickWindow>
#include <QSocketNotifier>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <algorithm>
#include <atomic>
#include <csignal>
#include <cstdio>
#include <unistd.h>

Q_IMPORT_QML_PLUGIN(Veltrane_AppPlugin)
Q_IMPORT_QML_PLUGIN(Veltrane_I18nPlugin)
Q_IMPORT_QML_PLUGIN(Veltrane_ComponentsPlugin)
Q_IMPORT_QML_PLUGIN(Veltrane_MapPlugin)

using namespace veltrane;
using veltrane::sim::testing::SimLineClient;
using veltrane::sim::testing::SimProcess;

namespace {
void say(const char* line) {
    std::fputs(line, stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
}

// The program as main() starts it. Says what it shows (below) and "hidden" when the window goes
// away; "close" on standard input closes the window. With "--say-events" it also says
// "events HANDLED RECEIVED BUSY" whenever the number of route events it has received from the
// service, of route reads it has handled (the route asked for, the notification asked for; reads
// are coalesced, so a burst of events costs a few) or of routes whose read is under way changes.
int runWindowChild(int argc, char** argv) {
    const bool sayEvents = argc > 2 && qstrcmp(argv[2], "--say-events") == 0;
    // Every event logs the first line as it arrives, and every route read the second right
    // before its notification is asked for.
    static std::atomic<int> received{0};
    static std::atomic<int> handled{0};
    if (sayEvents) {
        logger().setSink([](LogLevel, const QString& message) {
            if (message.startsWith(QLatin1String("Received real-time event: "))) {
                ++received;
            } else if (message.startsWith(QLatin1String("Received status change from SDK "))) {
                ++handled;
            }
        });
    }
    QGuiApplication app(argc, argv);
    VeltranePreferences::init();
    LocaleSettings::instance().setLocaleRaw(VeltranePreferences::getLanguage());
    handleTerminationSignals([] { AppShell::instance().closeWindow(); });

    QQmlApplicationEngine engine;
    engine.addImportPath(QStringLiteral("qrc:/"));
    engine.load(QUrl(QStringLiteral("qrc:/Veltrane/App/qml/Main.qml")));
    if (engine.rootObjects().isEmpty()) {
        return 3;
    }
    auto* window = qobject_cast<QQuickWindow*>(engine.rootObjects().first());
    if (!window) {
        return 3;
    }
    QObject::connect(window, &QWindow::visibleChanged, [](bool visible) {
        if (!visible) {
            say("hidden");
        }
    });

    // "state ROUTE ACTIVE LOST": the router's route, whether a privacy route is up, whether the
    // loading screen shows an error; said whenever it changes.
    QTimer watch;
    QByteArray last;
    QByteArray lastEvents;
    QObject::connect(&watch, &QTimer::timeout, [&] {
        const QByteArray events =
            "events " + QByteArray::number(handled) + ' ' + QByteArray::number(received) + ' ' +
            QByteArray::number(GlobalProvider::instance().routeReadsUnderWay());
        if (sayEvents && events != lastEvents) {
            lastEvents = events;
            say(events.constData());
        }
        const auto route = GlobalProvider::instance().getPrivacyRoute();
        const QByteArray state =
            "state " + QByteArray::number(int(AppRouterProvider::instance().currentRoute())) +
            (route && route->status == UserRouteStatus::ROUTE_ACTIVE ? " 1" : " 0") +
            (GlobalProvider::instance().hasPreBootError() ? " 1" : " 0");
        if (state != last) {
            last = state;
            say(state.constData());
        }
    });
    watch.start(20);

    QSocketNotifier input(STDIN_FILENO, QSocketNotifier::Read);
    QObject::connect(&input, &QSocketNotifier::activated, [&] {
        char buffer[64];
        const ssize_t n = ::read(STDIN_FILENO, buffer, sizeof(buffer));
        if (n <= 0) {
            input.setEnabled(false);
            return;
        }
        if (QByteArray(buffer, int(n)).contains("close")) {
            // What the window manager's close button does.
            window->close();
        }
    });
    return QGuiApplication::exec();
}
// Pushes `count` route events for the unknown route 9 to every link, their statuses taken from
// `statuses` in turn, over one control connection as fast as the sim takes them. Empty when
// the sim said "ok" to each, else what went wrong.
QString pushEvents(const SimProcess& sim, const QStringList& statuses, int count) {
    QLocalSocket control;
    control.connectToServer(sim.controlPath());
    if (!control.waitForConnected(5000)) {
        return QStringLiteral("no control connection: ") + control.errorString();
    }
    QByteArray lines;
    for (int i = 0; i < count; ++i) {
        lines += "event {\"type\":\"UserRouteStatus\",\"routeId\":9,\"status\":\"" +
                 statuses.at(i % statuses.size()).toUtf8() + "\"}\n";
    }
    control.write(lines);
    // The event loop runs meanwhile: it writes the rest, and it reads the sim's log, which the
    // sim would otherwise block on once the pipe is full.
    QByteArray answers;
    if (!QTest::qWaitFor([&] { return (answers += control.readAll()).count('\n') >= count; },
                         30000)) {
        return QStringLiteral("%1 of %2 answers").arg(answers.count('\n')).arg(count);
    }
    for (const QByteArray& answer : answers.trimmed().split('\n')) {
        if (!answer.startsWith("ok")) {
            return QString::fromUtf8(answer);
        }
    }
    return {};
}
} // namespace

class TestE2eClose : public QObject {
    Q_OBJECT

    QTemporaryDir _notifierDir;
    QString _record; // what the notifier writes
    QString _hold;   // while this file exists, a started notifier holds on

    // The recording notifier's lines so far, each split into its words: {"start", PID, MESSAGE}
    // or {"end", PID}.
    QList<QStringList> notifierRecord() const {
        QFile file(_record);
        QList<QStringList> out;
        if (file.open(QIODevice::ReadOnly)) {
            for (const QByteArray& line : file.readAll().split('\n')) {
                if (!line.isEmpty()) {
                    QStringList words = QString::fromUtf8(line).split(QLatin1Char(' '));
                    out.append(words.mid(0, 2) << QStringList(words.mid(2)).join(' '));
                }
            }
        }
        return out;
    }
    QStringList notifierStarts() const {
        QStringList out;
        for (const auto& line : notifierRecord()) {
            if (line[0] == QLatin1String("start")) {
                out << line[2];
            }
        }
        return out;
    }
    int notifierEnds() const {
        int ends = 0;
        for (const auto& line : notifierRecord()) {
            ends += line[0] == QLatin1String("end");
        }
        return ends;
    }
    // The most notifiers that ran at the same time.
    int mostNotifiersAtOnce() const {
        int running = 0;
        int most = 0;
        for (const auto& line : notifierRecord()) {
            running += line[0] == QLatin1String("start") ? 1 : -1;
            most = std::max(most, running);
        }
        return most;
    }

private slots:
    void initTestCase() {
        QVERIFY(_notifierDir.isValid());
        _record = _notifierDir.filePath(QStringLiteral("record"));
        _hold = _notifierDir.filePath(QStringLiteral("hold"));
        // Bounded, so a test that dies cannot leave it behind for good.
        QFile script(PushNotification().notifierPath());
        QVERIFY(script.open(QIODevice::WriteOnly));
        script.write(QStringLiteral("#!/bin/sh\n"
                                    "echo \"start $$ $4\" >> '%1'\n"
                                    "i=0\n"
                                    "while [ -e '%2' ] && [ $i -lt 1200 ]; do\n"
                                    "    sleep 0.05; i=$((i + 1))\n"
                                    "done\n"
                                    "echo \"end $$\" >> '%1'\n")
                         .arg(_record, _hold)
                         .toUtf8());
        script.close();
        script.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    }
    void cleanupTestCase() { QFile::remove(PushNotification().notifierPath()); }

    void closingEndsTheProgram_data() {
        QTest::addColumn<QString>("situation");
        QTest::addColumn<QByteArray>("shown"); // the child's state line before the close

        // A route up: its stop goes out before the link closes.
        QTest::newRow("connected") << "connected" << QByteArray("state 2 1 0");
        // Nobody signed in: nothing to stop, the end all the same.
        QTest::newRow("sign-in screen") << "signin" << QByteArray("state 1 0 0");
        // The service died: no link to ask, and nothing waits for one.
        QTest::newRow("service gone") << "gone" << QByteArray("state 0 0 1");
        // The service lists its routes only after the pause: the route the window shows is
        // stopped all the same, and the program ends cleanly with the question still open.
        QTest::newRow("slow route list") << "slow" << QByteArray("state 2 1 0");
        // Beside the route, the service lists one the program cannot read (a status it does
        // not know), so its route table stays empty: both are stopped by their ids all the same.
        QTest::newRow("unreadable route") << "unreadable" << QByteArray("state 2 0 0");
    }

    void closingEndsTheProgram() {
        QFETCH(QString, situation);
        QFETCH(QByteArray, shown);

        SimProcess sim(SimProcess::scenario(QStringLiteral("small.json")),
                       {"--timing", "routeStartMs=50"});
        QVERIFY2(sim.start(), qPrintable(sim.log()));
        qint64 route = -1;
        std::vector<qint64> expectedStops;
        if (situation != QLatin1String("signin")) {
            QCOMPARE(sim.command(QStringLiteral("signin pat@example.com")), QStringLiteral("ok"));
            // The route runs at the service before the program starts (started from another
            // window of the same user); the program finds it at its boot.
            SimLineClient other;
            QVERIFY(other.connectTo(sim.pipeDir()));
            const auto started =
                other.call(QStringLiteral("do_route_start"),
                           {{"mode", "privacy"}, {"routeConstraint", Json::object()}});
            QVERIFY(started["data"].contains("routeId"));
            route = started["data"]["routeId"].get<qint64>();
            QVERIFY(other.waitForRouteEvent(int(route), QStringLiteral("ROUTE_ACTIVE")));
            expectedStops.push_back(route);
        }
        if (situation == QLatin1String("unreadable")) {
            const QString answer = sim.command(QStringLiteral("fault unreadable-route"));
            QVERIFY2(answer.startsWith(QStringLiteral("ok route ")), qPrintable(answer));
            expectedStops.push_back(answer.section(u' ', 2).toLongLong());
        }

        QTemporaryDir config;
        QVERIFY(config.isValid());
        QProcess program;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        env.insert(QStringLiteral("VELTRANE_PIPE_DIR"), sim.pipeDir());
        env.insert(QStringLiteral("XDG_CONFIG_HOME"), config.path());
        program.setProcessEnvironment(env);
        QByteArray said;
        connect(&program, &QProcess::readyReadStandardOutput,
                [&] { said += program.readAllStandardOutput(); });
        program.start(QCoreApplication::applicationFilePath(), {"--window-child"});
        QVERIFY(program.waitForStarted(5000));
        const auto saidLast = [&](const QByteArray& line) {
            return said.trimmed().split('\n').constLast() == line;
        };
        if (situation == QLatin1String("gone")) {
            QTRY_VERIFY_WITH_TIMEOUT(saidLast("state 2 1 0"), 20000);
            sim.process().kill();
            QVERIFY(sim.process().waitForFinished(5000));
        }
        QTRY_VERIFY2_WITH_TIMEOUT(saidLast(shown), said.constData(), 20000);
        qint64 link = -1;
        if (situation != QLatin1String("gone")) {
            QTRY_COMPARE(sim.state()["links"].size(), size_t(1));
            link = sim.state()["links"][0]["id"].get<qint64>();
        }

        if (situation == QLatin1String("slow")) {
            QCOMPARE(sim.command(QStringLiteral("fault slow 400 get_all_routes")),
                     QStringLiteral("ok"));
        }

        QElapsedTimer clock;
        clock.start();
        program.write("close\n");
        QTRY_VERIFY_WITH_TIMEOUT(said.contains("hidden"), 5000);
        const qint64 hiddenAfter = clock.elapsed();
        QTRY_VERIFY_WITH_TIMEOUT(program.state() == QProcess::NotRunning, 5000);
        const qint64 endedAfter = clock.elapsed();
        qInfo() << "hidden after" << hiddenAfter << "ms, ended after" << endedAfter << "ms";
        QCOMPARE(program.exitStatus(), QProcess::NormalExit);
        QCOMPARE(program.exitCode(), 0);
        // Nothing the program sent broke its framing (the sim refuses such lines unanswered).
        QVERIFY2(sim.refusedLines().isEmpty(), qPrintable(sim.refusedLines().join(u';')));
        // Hidden first, then the pause that lets the stops go out, then the end.
        QVERIFY2(hiddenAfter < endedAfter, qPrintable(QString::number(hiddenAfter)));
        QVERIFY2(endedAfter >= 200, qPrintable(QString::number(endedAfter)));
        QVERIFY2(endedAfter < 1000, qPrintable(QString::number(endedAfter)));
        if (situation == QLatin1String("gone")) {
            return;
        }

        // Over the program's link the service got one stop for each route (none on the
        // sign-in screen); then the link closed.
        std::vector<qint64> stops;
        for (const auto& line : sim.transcript()) {
            if (line.value("procedure", std::string()) == "do_route_stop" &&
                line.value("link", qint64(-1)) == link) {
                stops.push_back(line["payload"]["routeId"].get<qint64>());
            }
        }
        std::sort(stops.begin(), stops.end());
        QCOMPARE(stops, expectedStops);
        QTRY_VERIFY(sim.state()["links"].empty());
        QTRY_VERIFY(sim.state()["routes"].empty());
        QVERIFY(sim.stop());
    }

    // A service that floods the program with route events. Identical ones raise one
    // notification; while the notifier runs, later ones wait and only the newest is raised;
    // a repeat of the last one raised is not raised again; never two notifiers at once (these
    // counts in the window's row). With a notifier that hangs and thousands of events still
    // coming in, closing the window or a termination signal ends the program within 2 s, and
    // the notifier, left alone, goes on to finish its notification.
    void floodOfEventsNeitherPilesUpNorDelaysTheClose_data() {
        QTest::addColumn<int>("signal"); // 0: the window's close button
        QTest::newRow("window") << 0;
        QTest::newRow("SIGTERM") << int(SIGTERM);
        QTest::newRow("SIGINT") << int(SIGINT);
        QTest::newRow("SIGHUP") << int(SIGHUP);
    }

    void floodOfEventsNeitherPilesUpNorDelaysTheClose() {
        QFETCH(int, signal);
        constexpr int kBacklog = 5300;
        QFile::remove(_record);
        QFile hold(_hold);
        QVERIFY(hold.open(QIODevice::WriteOnly));
        hold.close();
        auto release = qScopeGuard([&] { QFile::remove(_hold); });

        QTemporaryDir folder;
        QVERIFY(folder.isValid());
        SimProcess sim(SimProcess::signedInScenario(
            QStringLiteral("small.json"), QStringLiteral("pat@example.com"), folder.path()));
        QVERIFY2(sim.start(), qPrintable(sim.log()));
        QProcess program;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        env.insert(QStringLiteral("VELTRANE_PIPE_DIR"), sim.pipeDir());
        env.insert(QStringLiteral("XDG_CONFIG_HOME"), folder.path() + QStringLiteral("/config"));
        program.setProcessEnvironment(env);
        // Thousands of events make a long log; nobody reads it here.
        program.setStandardErrorFile(QProcess::nullDevice());
        QByteArray said;
        connect(&program, &QProcess::readyReadStandardOutput,
                [&] { said += program.readAllStandardOutput(); });
        program.start(QCoreApplication::applicationFilePath(), {"--window-child", "--say-events"});
        QVERIFY(program.waitForStarted(5000));
        const auto eventCount = [&](int column) {
            const qsizetype at = said.lastIndexOf("events ");
            return at < 0
                       ? 0
                       : said.mid(at + 7).split('\n').constFirst().split(' ').value(column).toInt();
        };
        const auto handled = [&] {
            return eventCount(0);
        };
        const auto received = [&] {
            return eventCount(1);
        };
        // All `count` events received and every read they asked for answered and handled.
        const auto settled = [&](int count) {
            return received() == count && eventCount(2) == 0 && handled() > 0;
        };
        // Signed in, on the Access page, no route.
        QTRY_VERIFY2_WITH_TIMEOUT(said.contains("state 2 0 0"), said.constData(), 20000);

        if (signal == 0) {
            // Identical events: one notification, and its notifier is still running.
            QCOMPARE(pushEvents(sim, {"ROUTE_ACTIVE"}, 400), QString());
            QTRY_VERIFY_WITH_TIMEOUT(settled(400), 30000);
            QCOMPARE(notifierStarts(), QStringList{"Status: Connected"});

            // Alternating events while it runs: they wait, and only the newest is raised once
            // the notifier has ended.
            QCOMPARE(pushEvents(sim, {"ROUTE_ACTIVE", "ROUTE_INACTIVE"}, 400), QString());
            QTRY_VERIFY_WITH_TIMEOUT(settled(800), 30000);
            QCOMPARE(notifierStarts(), QStringList{"Status: Connected"});
            QFile::remove(_hold);
            QTRY_COMPARE_WITH_TIMEOUT(notifierEnds(), 2, 10000);
            QCOMPARE(notifierStarts(), (QStringList{"Status: Connected", "Status: Disconnected"}));
            QVERIFY(hold.open(QIODevice::WriteOnly));
            hold.close();

            // Repeats of the last one raised raise nothing; the next new status does.
            QCOMPARE(pushEvents(sim, {"ROUTE_INACTIVE"}, 200), QString());
        }
        QCOMPARE(pushEvents(sim, {"PENDING_START"}, 1), QString());
        QTRY_VERIFY_WITH_TIMEOUT(notifierStarts().contains("Status: Connecting..."), 30000);
        const QStringList started = notifierStarts();
        QCOMPARE(started.last(), QStringLiteral("Status: Connecting..."));
        QCOMPARE(started.size(), signal == 0 ? 3 : 1);
        const int events = signal == 0 ? 1001 : 1;
        QTRY_VERIFY(settled(events));
        // Reads are coalesced: a few per burst, not one per event.
        QVERIFY2(handled() <= (signal == 0 ? 20 : 1), qPrintable(QString::number(handled())));

        // A backlog, the notifier held, and the close while the program is busy with them.
        QCOMPARE(pushEvents(sim, {"PENDING_STOP", "RECONNECTING"}, kBacklog), QString());
        // Every row closes while the events pour in.
        QTRY_VERIFY_WITH_TIMEOUT(received() > events + 100, 60000);
        QElapsedTimer clock;
        clock.start();
        if (signal == 0) {
            program.write("close\n");
        } else {
            ::kill(static_cast<pid_t>(program.processId()), signal);
        }
        const int backlog = events + kBacklog - received();
        QTRY_VERIFY_WITH_TIMEOUT(program.state() == QProcess::NotRunning, 60000);
        const qint64 endedAfter = clock.elapsed();
        qInfo().noquote() << QStringLiteral(
                                 "%1 events, %2 notifier starts, at most %3 at once; closed "
                                 "%4 ms after the close with about %5 events still to read")
                                 .arg(events + kBacklog)
                                 .arg(notifierStarts().size())
                                 .arg(mostNotifiersAtOnce())
                                 .arg(endedAfter)
                                 .arg(backlog);
        QCOMPARE(program.exitStatus(), QProcess::NormalExit);
        QCOMPARE(program.exitCode(), 0);
        QVERIFY2(endedAfter < 2000, qPrintable(QString::number(endedAfter)));
        QCOMPARE(mostNotifiersAtOnce(), 1);

        // The held notifier outlived the program and is let finish.
        QCOMPARE(notifierStarts(), started);
        QCOMPARE(notifierEnds(), started.size() - 1);
        QFile::remove(_hold);
        QTRY_COMPARE_WITH_TIMEOUT(notifierEnds(), started.size(), 10000);
        QVERIFY(sim.stop());
    }
};

int main(int argc, char** argv) {
    if (argc > 1 && qstrcmp(argv[1], "--window-child") == 0) {
        return runWindowChild(argc, argv);
    }
    QGuiApplication app(argc, argv);
    TestE2eClose test;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}

#include "test_e2e_close.moc"
