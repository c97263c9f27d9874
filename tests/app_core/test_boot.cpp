// Start, boot and recovery of the real window against veltraned-sim.

#include "tests/support/app_harness.h"
#include "tools/veltraned_sim/testing/sim_line_client.h"
#include "veltrane_app/application.h"
#include "veltrane_app/providers/app_router_provider.h"
#include "veltrane_app/providers/auth_provider.h"
#include "veltrane_app/providers/global_provider.h"
#include "veltrane_config/config.h"
#include "veltrane_log/logger.h"

#include <QTest>
#include <QThread>

using namespace veltrane;
using veltrane::sim::testing::SimProcess;
using veltrane::testing::AppHarness;

class TestBoot : public QObject {
    Q_OBJECT

    QStringList _errors;

private slots:
    void init() {
        _errors.clear();
        Logger::instance().setSink([this](LogLevel level, const QString& message) {
            // Pipe workers log from their own threads: keep the main thread's lines only.
            if (QThread::currentThread() != thread()) {
                return;
            }
            if (level == LogLevel::Error) {
                _errors << message;
            }
        });
    }
    void cleanup() { Logger::instance().setSink({}); }

    void nobodySignedInGoesToSignIn() {
        AppHarness app;
        QVERIFY2(app.start(), qPrintable(app.lastError()));
        QVERIFY(app.waitForRoute(AppRouterProvider::signin));
        QCOMPARE(AuthProvider::instance().status(), AuthProvider::loggedOut);
        QVERIFY(!GlobalProvider::instance().hasPreBootError());
        // The refused user request is on record at error level.
        QVERIFY2(_errors.join('\n').contains(QLatin1String("ERR_AUTH_REQUIRED")),
                 qPrintable(_errors.join('\n')));
    }

    void buildMismatchStaysOnTheErrorCard() {
        AppHarness app(SimProcess::scenario(QStringLiteral("small.json")),
                       {"--fault", "build-mismatch abcdef"});
        QVERIFY2(app.start(), qPrintable(app.lastError()));
        QTRY_VERIFY_WITH_TIMEOUT(GlobalProvider::instance().hasPreBootError(), 10000);
        QCOMPARE(GlobalProvider::instance().preBootErrorText(),
                 QStringLiteral(
                     "The CI_COMMIT_SHA does not match\nValue of UI: %1\nValue of Service: abcdef\n"
                     "Hint: you may need to restart the veltraned service.")
                     .arg(Config::CI_COMMIT_SHA));
        const int boots = VeltraneApplication::instance().bootCount();
        QTest::qWait(600); // three reboot delays: nothing may retry
        QCOMPARE(VeltraneApplication::instance().bootCount(), boots);
        QCOMPARE(AppRouterProvider::instance().currentRoute(), AppRouterProvider::loading);
    }

    void servicePreBootErrorIsShownWithoutRetry() {
        AppHarness app(
            SimProcess::scenario(QStringLiteral("small.json")),
            {"--fault", "pre-boot-error The network driver is missing\\nReinstall Veltrane"});
        QVERIFY2(app.start(), qPrintable(app.lastError()));
        QTRY_VERIFY_WITH_TIMEOUT(GlobalProvider::instance().hasPreBootError(), 10000);
        QCOMPARE(GlobalProvider::instance().preBootErrorText(),
                 QStringLiteral("The network driver is missing\nReinstall Veltrane"));
        const int boots = VeltraneApplication::instance().bootCount();
        QTest::qWait(600);
        QCOMPARE(VeltraneApplication::instance().bootCount(), boots);
    }

    void tunnelRouteUpStartsOnServices() {
        AppHarness app;
        QVERIFY(app.sim().start());
        QVERIFY(app.sim()
                    .command(QStringLiteral("signin pat@example.com"))
                    .startsWith(QLatin1String("ok")));
        {
            // Another client starts a tunnel; the service keeps it running.
            veltrane::sim::testing::SimLineClient other;
            QVERIFY(other.connectTo(app.sim().pipeDir()));
            const auto services = other.call(QStringLiteral("get_user_services_accesses"));
            const auto started =
                other.call(QStringLiteral("do_route_start"),
                           {{"mode", "tunnel"}, {"service", services["data"]["list"][0]}});
            QVERIFY(started["data"].contains("routeId"));
        }
        QVERIFY2(app.openWindow(), qPrintable(app.lastError()));
        QVERIFY(app.waitForRoute(AppRouterProvider::invisibleServices));
    }

    void lostLinkRecoversByItself() {
        AppHarness app;
        QVERIFY(app.sim().start());
        QVERIFY(app.sim()
                    .command(QStringLiteral("signin pat@example.com"))
                    .startsWith(QLatin1String("ok")));
        QVERIFY2(app.openWindow(), qPrintable(app.lastError()));
        QVERIFY(app.waitForRoute(AppRouterProvider::invisibleAccess));
        const int boots = VeltraneApplication::instance().bootCount();

        QVERIFY(app.sim().command(QStringLiteral("drop")).startsWith(QLatin1String("ok")));
        QVERIFY(app.waitForRoute(AppRouterProvider::loading));
        QCOMPARE(GlobalProvider::instance().preBootErrorText(),
                 QStringLiteral("Lost connection to veltraned service (maybe it crashed).\nPlease "
                                "relaunch the app."));
        // After the delay a new boot finds the service again and the same user.
        QVERIFY(app.waitForRoute(AppRouterProvider::invisibleAccess));
        QCOMPARE(VeltraneApplication::instance().bootCount(), boots + 1);
        QVERIFY(!GlobalProvider::instance().hasPreBootError());
    }

    void serviceDownThenUpRecoversByItself() {
        AppHarness app;
        QVERIFY2(app.start(false), qPrintable(app.lastError()));
        QTRY_COMPARE_WITH_TIMEOUT(GlobalProvider::instance().preBootErrorText(),
                                  VeltraneApplication::connectErrorText(), 10000);
        QCOMPARE(VeltraneApplication::connectErrorText(),
                 QStringLiteral(
                     "Cannot connect to veltraned service\n\n"
                     "Please open Windows Service and verify if Veltrane service is running"));
        const int boots = VeltraneApplication::instance().bootCount();
        QTRY_VERIFY_WITH_TIMEOUT(VeltraneApplication::instance().bootCount() > boots, 5000);
        QVERIFY(app.sim().start());
        QVERIFY(app.waitForRoute(AppRouterProvider::signin, 15000));
        QVERIFY(!GlobalProvider::instance().hasPreBootError());
    }

    // Once the window is closed, a retry that was waiting starts no boot, even when the service
    // comes up: it would otherwise keep a link to a service nobody looks at.
    void closedWindowEndsTheRetries() {
        AppHarness app;
        QVERIFY2(app.start(false), qPrintable(app.lastError()));
        QTRY_COMPARE_WITH_TIMEOUT(GlobalProvider::instance().preBootErrorText(),
                                  VeltraneApplication::connectErrorText(), 10000);
        // The next retry waits a minute: closing must end that wait at once, not leave it
        // suspended until the process exits.
        auto& application = VeltraneApplication::instance();
        const auto pause = application.rebootDelay();
        application.setRebootDelay(std::chrono::minutes(1));
        const int firstBoots = application.bootCount();
        QTRY_VERIFY_WITH_TIMEOUT(application.bootCount() > firstBoots, 5000);
        QTRY_COMPARE(application.pendingReboots(), 1);
        app.closeWindow();
        QTRY_COMPARE_WITH_TIMEOUT(application.pendingReboots(), 0, 2000);
        application.setRebootDelay(pause);

        const int boots = application.bootCount();
        QVERIFY(app.sim().start());
        QTest::qWait(static_cast<int>(4 * pause.count()));
        QCOMPARE(application.bootCount(), boots);
        QCOMPARE(app.sim().state().value("links", nlohmann::ordered_json::array()).size(), 0u);
    }
};

QTEST_MAIN(TestBoot)
#include "test_boot.moc"
