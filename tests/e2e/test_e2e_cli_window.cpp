// The window and the command line on one service at once: what `veltrane` starts and stops shows
// in the running window straight away (the window hears the service's events), the switches it
// keeps in the shared preference file are the window's on its next visit to the Access page, and
// what the window does is what `veltrane status` reports.

#include "e2e_support.h"
#include "tests/screens_shell/shell_test_support.h"
#include "tests/support/app_harness.h"
#include "veltrane_app/providers/app_router_provider.h"
#include "veltrane_app/providers/global_provider.h"
#include "veltrane_app/providers/invisible_access_provider.h"
#include "veltrane_app/providers/invisible_service_provider.h"

#include <QProcess>
#include <QTest>

using namespace veltrane;
using veltrane::sim::testing::SimProcess;
using veltrane::testing::AppHarness;

namespace {

struct CliResult {
    int exitCode = -1;
    QString out;
};

// Runs `veltrane` against the harness's service with the window's preference file, while this
// process's event loop (the window) keeps running.
CliResult runCli(AppHarness& app, const QStringList& arguments) {
    QProcess cli;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("VELTRANE_PIPE_DIR"), app.sim().pipeDir());
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), app.configHome());
    env.insert(QStringLiteral("LC_ALL"), QStringLiteral("C.UTF-8"));
    cli.setProcessEnvironment(env);
    cli.start(QStringLiteral(VELTRANE_CLI), arguments);
    CliResult result;
    if (!QTest::qWaitFor([&] { return cli.state() == QProcess::NotRunning; }, 30000)) {
        cli.kill();
        cli.waitForFinished();
        return result;
    }
    result.exitCode = cli.exitCode();
    result.out = QString::fromUtf8(cli.readAllStandardOutput() + cli.readAllStandardError());
    return result;
}

} // namespace

class TestE2eCliWindow : public QObject {
    Q_OBJECT
private slots:
    void windowFollowsTheCommandLine() {
        AppHarness app(SimProcess::scenario(QStringLiteral("small.json")),
                       {"--timing", "routeStartMs=300", "--timing", "routeStopMs=200"});
        QVERIFY2(testing::startSignedIn(app, QStringLiteral("pat@example.com")),
                 qPrintable(app.lastError()));
        QVERIFY(app.waitForItem(QStringLiteral("accessConnectButton")));
        QCOMPARE(app.text(QStringLiteral("accessStatusText")),
                 QStringLiteral("Status: Disconnected"));

        // Connect from the command line: the window's Access page follows every step.
        QProcess connect;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("VELTRANE_PIPE_DIR"), app.sim().pipeDir());
        env.insert(QStringLiteral("XDG_CONFIG_HOME"), app.configHome());
        connect.setProcessEnvironment(env);
        connect.start(QStringLiteral(VELTRANE_CLI), {"connect", "--country", "JP"});
        QTRY_COMPARE_WITH_TIMEOUT(app.text(QStringLiteral("accessStatusText")),
                                  QStringLiteral("Status: Connecting..."), 10000);
        QTRY_COMPARE_WITH_TIMEOUT(app.text(QStringLiteral("accessStatusText")),
                                  QStringLiteral("Status: Connected"), 10000);
        QTRY_VERIFY_WITH_TIMEOUT(connect.state() == QProcess::NotRunning, 10000);
        QCOMPARE(connect.exitCode(), 0);
        QCOMPARE(app.text(QStringLiteral("accessConnectButton")), QStringLiteral("Disconnect"));
        const auto privacy = GlobalProvider::instance().getPrivacyRoute();
        QVERIFY(privacy && privacy->pr);
        QCOMPARE(*privacy->pr, QStringLiteral("10.0.3.1")); // the scenario's one Holonode in JP
        app.screenshot(QStringLiteral("e2e_cli_window_connected"));

        // A tunnel from the command line: the services state has it at once.
        CliResult result = runCli(app, {"services", "start", "Files"});
        QCOMPARE(result.exitCode, 0);
        QTRY_COMPARE(InvisibleServiceProvider::tunnelStatus(QStringLiteral("s-files")),
                     UserRouteStatus::ROUTE_ACTIVE);
        QVERIFY(GlobalProvider::instance().isAnyServiceActive());

        // What the window shows is what the command line reports.
        result = runCli(app, {"status"});
        QCOMPARE(result.exitCode, 0);
        QVERIFY2(result.out.contains(QStringLiteral("Status: Connected\n")), qPrintable(result.out));
        QVERIFY(result.out.contains(QStringLiteral("  Files (Example Corp, Online): Connected\n")));

        // Disconnect from the command line: both routes go, and the window says so.
        result = runCli(app, {"disconnect"});
        QCOMPARE(result.exitCode, 0);
        QTRY_COMPARE_WITH_TIMEOUT(app.text(QStringLiteral("accessStatusText")),
                                  QStringLiteral("Status: Disconnected"), 10000);
        QTRY_COMPARE(InvisibleServiceProvider::tunnelStatus(QStringLiteral("s-files")),
                     UserRouteStatus::ROUTE_INACTIVE);

        // The window connects; the command line sees its route.
        QVERIFY(e2e::clickInView(app, QStringLiteral("accessConnectButton")));
        QTRY_COMPARE_WITH_TIMEOUT(app.text(QStringLiteral("accessStatusText")),
                                  QStringLiteral("Status: Connected"), 10000);
        result = runCli(app, {"status", "--json"});
        QCOMPARE(result.exitCode, 0);
        QVERIFY2(result.out.contains(QStringLiteral("\"status\":\"ROUTE_ACTIVE\"")),
                 qPrintable(result.out));
        QVERIFY(e2e::clickInView(app, QStringLiteral("accessConnectButton")));
        QTRY_COMPARE_WITH_TIMEOUT(app.text(QStringLiteral("accessStatusText")),
                                  QStringLiteral("Status: Disconnected"), 10000);
    }

    // The two switches the command line keeps are the window's the next time its Access page is
    // shown: one preference file for both.
    void switchesSetFromTheCommandLineReachTheWindow() {
        AppHarness app(SimProcess::scenario(QStringLiteral("small.json")));
        QVERIFY2(testing::startSignedIn(app, QStringLiteral("pat@example.com")),
                 qPrintable(app.lastError()));
        QVERIFY(app.waitForItem(QStringLiteral("autoReconnectCheckbox")));
        QCOMPARE(app.item(QStringLiteral("autoReconnectCheckbox"))->property("checked"), false);

        const CliResult result =
            runCli(app, {"connect", "--auto-reconnect", "on", "--kill-switch", "on"});
        QVERIFY2(result.exitCode == 0, qPrintable(result.out));
        QTRY_COMPARE(app.text(QStringLiteral("accessStatusText")), QStringLiteral("Status: Connected"));
        QCOMPARE(runCli(app, {"disconnect"}).exitCode, 0);
        QTRY_COMPARE(app.text(QStringLiteral("accessStatusText")),
                     QStringLiteral("Status: Disconnected"));

        // Away to the services and back (once the stopped route has left the table, which the
        // way out waits for): the Access page reads the preferences again.
        QTRY_COMPARE(AppRouterProvider::instance().tryNavigateTo(AppRouterProvider::invisibleServices),
                     QString());
        QVERIFY(app.waitForRoute(AppRouterProvider::invisibleServices));
        AppRouterProvider::instance().navigateTo(AppRouterProvider::invisibleAccess);
        QVERIFY(app.waitForRoute(AppRouterProvider::invisibleAccess));
        QTRY_VERIFY(InvisibleAccessProvider::instance().isReady());
        QVERIFY(InvisibleAccessProvider::instance().autoReconnect());
        QVERIFY(InvisibleAccessProvider::instance().killSwitch());
        QTRY_COMPARE(app.waitForItem(QStringLiteral("killSwitchCheckbox"))->property("checked"), true);
    }
};

QTEST_MAIN(TestE2eCliWindow)
#include "test_e2e_cli_window.moc"
