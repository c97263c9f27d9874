// Closing the window while a route is up ends the program: the window goes away at once, the
// service is asked to stop the route, the link is closed and the process ends with status 0
// about 200 ms later.
//
// The process's own end (exit status, timing, the sockets closed by a process that is gone)
// can only be seen from outside, so this suite starts itself a second time as the program:
// with "--window-child" it builds the real window the way main() does, with the program's own
// close pause and exit, and closes it when told to on its standard input.

#include "tools/veltraned_sim/testing/sim_line_client.h"
#include "tools/veltraned_sim/testing/sim_process.h"
#include "veltrane_app/providers/app_router_provider.h"
#include "veltrane_app/providers/global_provider.h"
#include "veltrane_i18n/locale_settings.h"
#include "veltrane_runtime/preferences.h"

#include <QElapsedTimer>
#include <QGuiApplication>
#include <QProcess>
#include <QQmlApplicationEngine>
#include <QQmlExtensionPlugin>
#include <QQuickStyle>
#include <QQuickWindow>
#include <QSocketNotifier>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <algorithm>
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
// away; "close" on standard input closes the window.
int runWindowChild(int argc, char** argv) {
    QGuiApplication app(argc, argv);
    QQuickStyle::setStyle(QStringLiteral("Basic"));
    VeltranePreferences::init();
    LocaleSettings::instance().setLocaleRaw(VeltranePreferences::getLanguage());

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
    QObject::connect(&watch, &QTimer::timeout, [&] {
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
} // namespace

class TestE2eClose : public QObject {
    Q_OBJECT

private slots:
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
