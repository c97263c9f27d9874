/*
 * Starts the built program as a child process and judges it by exit status, output and, for the
 * cases with a route, by the transcript of a simulated service. Cases that print or refuse need no
 * service; the signal and second-launch cases first start a route over a line of their own, close
 * that line, then launch the program and wait until it has asked who is signed in before acting on
 * it. The last two cases open the window inside the test process through the harness instead.
 * Expected texts and paths come from macros set by the build, so binary and test must be built
 * together.
 */
#include "tests/support/app_harness.h"
#include "veltrane_app/providers/app_router_provider.h"
#include "tools/veltraned_sim/testing/sim_line_client.h"
#include "veltrane_config/config.h"

#include <QFileInfo>
#include <QGuiApplication>
#include <QIcon>
#include <QProcess>
#include <QQuickWindow>
#include <QRegularExpression>
#include <QSet>
#include <QTemporaryDir>
#include <QTest>
#include <csignal>

class TestAppShell : public QObject {
    Q_OBJECT
private slots:
    void versionOption() {
        QProcess p;
        p.start(QStringLiteral(VELTRANE_APP_BINARY), {QStringLiteral("--version")});
        QVERIFY(p.waitForFinished(30000));
        QCOMPARE(p.exitCode(), 0);
        const QString out = QString::fromUtf8(p.readAllStandardOutput()).trimmed();
        // The output ends with a line break, which trimmed() takes off before the exact
        // comparison. The two-argument arg() fills %1 and %2 in one pass, so a percent sign inside
        // the version is not taken for a placeholder.
        QCOMPARE(out, QStringLiteral("Veltrane Ilvex %1 (build %2)")
                          .arg(QStringLiteral(VELTRANE_APP_VERSION_FOR_TEST),
                               QStringLiteral(VELTRANE_EXPECTED_SHA)));
        // This checks the constant compiled into the test, not the program's output: exactly six
        // lowercase hex digits, so an empty value, "abc12" or "ABCDEF" fails.
        QVERIFY(QRegularExpression(QStringLiteral("^[0-9a-f]{6}$"))
                    .match(veltrane::Config::CI_COMMIT_SHA)
                    .hasMatch());
    }

    void helpListsOptionsAndEnvironment() {
        QProcess p;
        p.start(QStringLiteral(VELTRANE_APP_BINARY), {QStringLiteral("--help")});
        QVERIFY(p.waitForFinished(30000));
        QCOMPARE(p.exitCode(), 0);
        const QString out = QString::fromUtf8(p.readAllStandardOutput());
        for (const char* word :
             {"--version", "--help", "--hidden", "VELTRANE_PIPE_DIR", "XDG_CONFIG_HOME"}) {
            // The second argument is the failure message, so a failing run names the word that the
            // help lacks.
            QVERIFY2(out.contains(QLatin1String(word)), word);
        }
        // The usage line names the program as it was started.
        QVERIFY2(out.startsWith(QStringLiteral("Usage: ") +
                                QFileInfo(QStringLiteral(VELTRANE_APP_BINARY)).fileName() + " "),
                 qPrintable(out.left(80)));
    }

    void unknownOptionFails() {
        QProcess p;
        p.start(QStringLiteral(VELTRANE_APP_BINARY), {QStringLiteral("--frobnicate")});
        QVERIFY(p.waitForFinished(30000));
        // Status 2 stands for a wrong command line, apart from the 1 that a start without a
        // display gives.
        QCOMPARE(p.exitCode(), 2);
        QVERIFY(p.readAllStandardError().contains("frobnicate"));
    }

    // Qt's own options are left to Qt, with their values; ours are still read around them.
    void windowSystemOptionsAreLeftToQt_data() {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<int>("exitCode");
        QTest::newRow("platform") << QStringList{"-platform", "offscreen", "--version"} << 0;
        QTest::newRow("double dash") << QStringList{"--platform", "offscreen", "--version"} << 0;
        // The value of a Qt option follows as a word of its own. If the program did not step over
        // 1400x900 it would meet a stray argument and not end with 0.
        QTest::newRow("geometry") << QStringList{"--version", "-qwindowgeometry", "1400x900"} << 0;
        QTest::newRow("flag") << QStringList{"-reverse", "--version"} << 0;
        // -reverse takes no value, so the word after it must still be read as one of the program's
        // own options, and refused with 2.
        QTest::newRow("ours still checked") << QStringList{"-reverse", "--frobnicate"} << 2;
    }
    void windowSystemOptionsAreLeftToQt() {
        QFETCH(QStringList, arguments);
        QFETCH(int, exitCode);
        QProcess p;
        p.start(QStringLiteral(VELTRANE_APP_BINARY), arguments);
        QVERIFY(p.waitForFinished(30000));
        QCOMPARE(p.exitCode(), exitCode);
        // One comparison covers both outcomes: with status 0 the version line must be there, with
        // status 2 standard output must not begin with it.
        QCOMPARE(p.readAllStandardOutput().startsWith("Veltrane Ilvex "), exitCode == 0);
    }

    // Without a display the program says what is missing and how to run without one, in one
    // line, and ends with 1 rather than Qt's abort; the options that only print still answer.
    void noDisplayIsNamed_data() {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<QString>("platform"); // QT_QPA_PLATFORM; "-" leaves it unset
        QTest::addColumn<QString>("display");  // DISPLAY; WAYLAND_DISPLAY is never set
        QTest::addColumn<int>("exitCode");
        QTest::addColumn<QString>("missing"); // what the line names, empty for no line
        QTest::newRow("no display at all")
            << QStringList{} << "-"
            << "" << 1 << "neither DISPLAY nor WAYLAND_DISPLAY is set";
        QTest::newRow("X11 asked for") << QStringList{} << "xcb"
                                       << "" << 1 << "DISPLAY is not set";
        // DISPLAY is set here, yet only WAYLAND_DISPLAY is named: the platform given on the
        // command line decides which variable counts. QT_QPA_PLATFORM stays unset in this row, so
        // the choice can only come from the arguments.
        QTest::newRow("Wayland asked for on the command line")
            << QStringList{"-platform", "wayland"} << "-"
            << ":5" << 1 << "WAYLAND_DISPLAY is not set";
        // Qt reads the semicolon list as platforms to try in turn, so the line has to name the
        // variables of both.
        QTest::newRow("either, neither there")
            << QStringList{} << "wayland;xcb"
            << "" << 1 << "neither DISPLAY nor WAYLAND_DISPLAY is set";
        QTest::newRow("--version") << QStringList{"--version"} << "-"
                                   << "" << 0 << "";
        QTest::newRow("--help") << QStringList{"--help"} << "-"
                                << "" << 0 << "";
    }
    void noDisplayIsNamed() {
        QFETCH(QStringList, arguments);
        QFETCH(QString, platform);
        QFETCH(QString, display);
        QFETCH(int, exitCode);
        QFETCH(QString, missing);
        QProcess p;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        // The three variables are removed first because the test inherits the environment of
        // whoever runs it. On a desktop the program would otherwise find a display and open its
        // window instead of ending.
        env.remove(QStringLiteral("WAYLAND_DISPLAY"));
        env.remove(QStringLiteral("DISPLAY"));
        env.remove(QStringLiteral("QT_QPA_PLATFORM"));
        if (platform != QLatin1String("-")) {
            env.insert(QStringLiteral("QT_QPA_PLATFORM"), platform);
        }
        // An empty column leaves DISPLAY unset; inserting it would define the variable with an
        // empty value, which is a different case.
        if (!display.isEmpty()) {
            env.insert(QStringLiteral("DISPLAY"), display);
        }
        p.setProcessEnvironment(env);
        p.start(QStringLiteral(VELTRANE_APP_BINARY), arguments);
        QVERIFY(p.waitForFinished(30000));
        // Qt's abort would be reported as CrashExit, and an exit code means something only after a
        // normal exit, so this comes before the code is compared.
        QCOMPARE(p.exitStatus(), QProcess::NormalExit);
        QCOMPARE(p.exitCode(), exitCode);
        const QString err = QString::fromLocal8Bit(p.readAllStandardError());
        // The search is case-sensitive: it looks for the lowercase word of the complaint "no
        // display to open the window on", not for the variable DISPLAY. The rows with status 0 end
        // here, since the checks below expect that complaint.
        if (missing.isEmpty()) {
            QVERIFY2(!err.contains(QLatin1String("display")), qPrintable(err));
            return;
        }
        // A single line break means a single line, so a warning from Qt printed next to the
        // message fails the row.
        QCOMPARE(err.count(QLatin1Char('\n')), 1);
        QVERIFY2(err.startsWith(QFileInfo(QStringLiteral(VELTRANE_APP_BINARY)).fileName() +
                                QStringLiteral(": no display to open the window on (") + missing +
                                QStringLiteral(")")),
                 qPrintable(err));
        for (const char* way : {"QT_QPA_PLATFORM=offscreen", "xvfb-run"}) {
            QVERIFY2(err.contains(QLatin1String(way)), qPrintable(err));
        }
    }

    // A logout (SIGTERM), Ctrl+C (SIGINT) or a closed terminal (SIGHUP) closes the program as
    // its window's close button does: the running route is stopped, and the exit status is 0.
    void terminationSignalClosesLikeTheWindow_data() {
        QTest::addColumn<int>("signal");
        QTest::newRow("SIGTERM") << int(SIGTERM);
        QTest::newRow("SIGINT") << int(SIGINT);
        QTest::newRow("SIGHUP") << int(SIGHUP);
    }
    // Starts a route over a separate line, launches the program against the same simulated
    // service, sends it the row's signal, and then looks in the transcript for the stop that the
    // program must have sent on its way out.
    void terminationSignalClosesLikeTheWindow() {
        QFETCH(int, signal);
        using veltrane::sim::testing::SimProcess;
        using Json = nlohmann::ordered_json;
        // Declared before the simulator and the program, the folder is destroyed after both, so it
        // lasts as long as they run.
        QTemporaryDir folder;
        SimProcess sim(SimProcess::signedInScenario(
            QStringLiteral("small.json"), QStringLiteral("pat@example.com"), folder.path()));
        QVERIFY2(sim.start(), qPrintable(sim.log()));
        {
            // The block closes this line before the program starts. The route is then already
            // running and was not started by the program, which still has to stop it on closing.
            veltrane::sim::testing::SimLineClient line;
            QVERIFY(line.connectTo(sim.pipeDir()));
            const Json reply = line.call(
                "do_route_start", {{"mode", "privacy"}, {"routeConstraint", Json::object()}});
            const int routeId = reply.value("data", Json::object()).value("routeId", -1);
            QVERIFY(line.waitForRouteEvent(routeId, QStringLiteral("ROUTE_ACTIVE")));
        }
        // Links are numbered in the order they open, and the line above was the first, so "link >
        // 1" leaves only what the program sent. The transcript is fetched anew on each call, which
        // lets the lambda be polled.
        const auto received = [&](const std::string& procedure) {
            for (const auto& entry : sim.transcript()) {
                if (entry.value("procedure", "") == procedure && entry.value("link", 0) > 1) {
                    return true;
                }
            }
            return false;
        };

        QProcess program;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        env.insert(QStringLiteral("VELTRANE_PIPE_DIR"), sim.pipeDir());
        env.insert(QStringLiteral("XDG_CONFIG_HOME"), folder.path() + QStringLiteral("/config"));
        program.setProcessEnvironment(env);
        // The program's log goes straight to the test's own standard error: it shows up in a
        // failing run, and there is no unread pipe that could fill and stall the program.
        program.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        program.start(QStringLiteral(VELTRANE_APP_BINARY), QStringList{});
        QVERIFY(program.waitForStarted(10000));
        // The signal must wait until the program has its link and has asked for the user. Sent
        // during start-up, it would test a program that does not yet know of a route to stop.
        QTRY_VERIFY_WITH_TIMEOUT(received("get_platform_user_info"), 15000);

        ::kill(static_cast<pid_t>(program.processId()), signal);
        QVERIFY(program.waitForFinished(5000));
        // A signal left to its default action would end the process as CrashExit, so NormalExit
        // shows that the program handled it.
        QCOMPARE(program.exitStatus(), QProcess::NormalExit);
        QCOMPARE(program.exitCode(), 0);
        QVERIFY(received("do_route_stop"));
    }

    // One program per session. A second launch hands over to the running one and ends with
    // status 0 without a link of its own; --version still answers; a killed program's lock
    // blocks nobody; two launches at the same instant give one window.
    void secondLaunchShowsTheRunningWindow() {
        using veltrane::sim::testing::SimProcess;
        using Json = nlohmann::ordered_json;
        QTemporaryDir folder;
        SimProcess sim(SimProcess::signedInScenario(
            QStringLiteral("small.json"), QStringLiteral("pat@example.com"), folder.path()));
        QVERIFY2(sim.start(), qPrintable(sim.log()));
        qint64 route = -1;
        {
            veltrane::sim::testing::SimLineClient line;
            QVERIFY(line.connectTo(sim.pipeDir()));
            const Json reply = line.call(
                "do_route_start", {{"mode", "privacy"}, {"routeConstraint", Json::object()}});
            route = reply.value("data", Json::object()).value("routeId", qint64(-1));
            QVERIFY(line.waitForRouteEvent(int(route), QStringLiteral("ROUTE_ACTIVE")));
        }
        // The links that asked who is signed in: one per program that came up.
        const auto programLinks = [&] {
            // A set, because one program may ask more than once on its link. The transcript keeps
            // links that have closed, so the size only grows in this test: 1 after the first
            // program, 2 after the third, 3 after the pair.
            QSet<qint64> links;
            for (const auto& entry : sim.transcript()) {
                if (entry.value("procedure", "") == "get_platform_user_info") {
                    links.insert(entry.value("link", qint64(0)));
                }
            }
            return links;
        };
        // Wider than programLinks: it also catches a launch that opens a link and ends before
        // asking for the user.
        const auto allLinks = [&] {
            QSet<qint64> links;
            for (const auto& entry : sim.transcript()) {
                links.insert(entry.value("link", qint64(0)));
            }
            return links;
        };
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        env.insert(QStringLiteral("VELTRANE_PIPE_DIR"), sim.pipeDir());
        env.insert(QStringLiteral("XDG_CONFIG_HOME"), folder.path() + QStringLiteral("/config"));
        // Standard error goes to the null device because nobody reads it for these programs. All
        // launches share one environment, and so one service folder and one configuration folder.
        const auto launch = [&](QProcess& program) {
            program.setProcessEnvironment(env);
            program.setStandardErrorFile(QProcess::nullDevice());
            program.start(QStringLiteral(VELTRANE_APP_BINARY), QStringList{});
            return program.waitForStarted(10000);
        };

        // The first program's log is read (and so never fills its pipe).
        QProcess first;
        QByteArray firstLog;
        // The first program is not started through launch(), which would throw away the log that
        // is searched below. The lambda runs while the QTRY macros process events.
        first.setProcessEnvironment(env);
        connect(&first, &QProcess::readyReadStandardError,
                [&] { firstLog += first.readAllStandardError(); });
        first.start(QStringLiteral(VELTRANE_APP_BINARY), QStringList{});
        QVERIFY(first.waitForStarted(10000));
        QTRY_COMPARE_WITH_TIMEOUT(programLinks().size(), 1, 15000);
        // Taken once the first program is up. A link opened by the second launch or by --version
        // would make the later set differ.
        const QSet<qint64> linksBefore = allLinks();

        QProcess second;
        QVERIFY(launch(second));
        QVERIFY(second.waitForFinished(10000));
        QCOMPARE(second.exitStatus(), QProcess::NormalExit);
        QCOMPARE(second.exitCode(), 0);
        // The running program was asked to show its window.
        QTRY_VERIFY_WITH_TIMEOUT(firstLog.contains("Another launch asked for the window"), 5000);
        QProcess version;
        version.setProcessEnvironment(env);
        version.start(QStringLiteral(VELTRANE_APP_BINARY), {QStringLiteral("--version")});
        QVERIFY(version.waitForFinished(10000));
        QCOMPARE(version.exitCode(), 0);
        QVERIFY(version.readAllStandardOutput().startsWith("Veltrane Ilvex "));
        // Neither opened a link; the first program's route runs on.
        QCOMPARE(allLinks(), linksBefore);
        // The line that started the route has closed, so the one link left is the first program's.
        QCOMPARE(sim.state()["links"].size(), size_t(1));
        QCOMPARE(sim.state()["routes"][0]["status"].get<std::string>(), "ROUTE_ACTIVE");
        QCOMPARE(first.state(), QProcess::Running);

        // Killed, it leaves its lock file and socket behind: the next start comes up anyway.
        first.kill();
        // kill() gives the program no chance to tidy up. Waiting here makes sure that it is really
        // gone before the third start looks at the lock.
        QVERIFY(first.waitForFinished(5000));
        QProcess third;
        QVERIFY(launch(third));
        QTRY_COMPARE_WITH_TIMEOUT(programLinks().size(), 2, 15000);
        third.terminate();
        // The third program must be gone before the pair starts; otherwise both would hand over to
        // it and no third link would appear.
        QVERIFY(third.waitForFinished(5000));

        // Two launches at the same instant: one window, the other hands over.
        QProcess a;
        QProcess b;
        QVERIFY(launch(a));
        QVERIFY(launch(b));
        QTRY_COMPARE_WITH_TIMEOUT(programLinks().size(), 3, 15000);
        QTRY_VERIFY_WITH_TIMEOUT(
            a.state() == QProcess::NotRunning || b.state() == QProcess::NotRunning, 10000);
        // Either launch may win, so the roles are read from the process states rather than from
        // the order of starting.
        QProcess& ended = a.state() == QProcess::NotRunning ? a : b;
        QProcess& running = a.state() == QProcess::NotRunning ? b : a;
        QCOMPARE(ended.exitCode(), 0);
        QCOMPARE(running.state(), QProcess::Running);
        QTest::qWait(500); // a second window would have opened its link by now
        QCOMPARE(programLinks().size(), 3);
        running.terminate();
        QVERIFY(running.waitForFinished(5000));
    }

    void windowOpensWithTitleAndSize() {
        // No service: the window still opens, titled and sized, on the loading screen.
        veltrane::testing::AppHarness app;
        QVERIFY2(app.start(false), qPrintable(app.lastError()));
        QQuickWindow* window = app.window();
        QCOMPARE(window->title(), QStringLiteral("Veltrane Ilvex"));
        QCOMPARE(window->width(), 600);
        QCOMPARE(window->height(), 720);
        QVERIFY(window->isVisible());
        // The program's icon, also from the build tree where no icon theme knows it.
        QTRY_VERIFY(!window->icon().isNull());
        // Either branch is enough: the window's icon offers a 32x32 size itself, or the icon theme
        // in use knows the program's icon by name.
        QVERIFY(window->icon().availableSizes().contains(QSize(32, 32)) ||
                !QIcon::fromTheme(QStringLiteral("veltrane-ilvex")).isNull());
    }

    // At its smallest the window still shows every way into the program: the plan, the account
    // button (Settings, Sign out) and both sidebar sections.
    void smallestWindowKeepsEveryControlReachable() {
        veltrane::testing::AppHarness app;
        QVERIFY2(app.start(), qPrintable(app.lastError()));
        // Signing in at the service before the window opens lets the window come up on the route
        // awaited below, without going through the sign-in form.
        QVERIFY(app.sim().command(QStringLiteral("signin pat@example.com")).startsWith("ok"));
        QVERIFY2(app.openWindow(), qPrintable(app.lastError()));
        QVERIFY(app.waitForRoute(veltrane::AppRouterProvider::invisibleAccess));
        QQuickWindow* window = app.window();
        // A window without a minimum reports 0 for both sides. The check keeps the resize from
        // asking for an empty window.
        QVERIFY(window->minimumWidth() > 0 && window->minimumHeight() > 0);
        window->resize(window->minimumSize());
        // The new size may arrive through later events, so it is polled; the positions below would
        // otherwise be measured in the old layout.
        QTRY_COMPARE(window->size(), window->minimumSize());
        const QRectF inside(QPointF(0, 0), QSizeF(window->size()));
        for (const char* name : {"planLabel", "accountButton", "sidebar_invisibleAccess",
                                 "sidebar_invisibleServices", "accessConnectButton"}) {
            QQuickItem* item = app.waitForItem(QString::fromLatin1(name));
            QVERIFY2(item, name);
            const QRectF box = item->mapRectToScene(QRectF(0, 0, item->width(), item->height()));
            // QRectF::contains accepts an item flush with the edge but refuses one whose width and
            // height are both zero. A control that has collapsed to nothing therefore fails, as
            // does one pushed outside.
            QVERIFY2(inside.contains(box),
                     qPrintable(QStringLiteral("%1 at %2,%3 %4x%5 in %6x%7")
                                    .arg(name)
                                    .arg(box.x())
                                    .arg(box.y())
                                    .arg(box.width())
                                    .arg(box.height())
                                    .arg(window->width())
                                    .arg(window->height())));
        }
        app.screenshot(QStringLiteral("smallest-window"));
    }
};

// The window cases need a GUI application object in this process, which the core-only and
// application-less test mains do not create.
QTEST_MAIN(TestAppShell)
#include "test_app_shell.moc"
