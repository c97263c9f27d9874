// Start, boot and recovery of the real window against veltraned-sim.

#include "tests/support/app_harness.h"
#include "tests/support/recording_notifier.h"
#include "tools/veltraned_sim/testing/sim_line_client.h"
#include "veltrane_app/application.h"
#include "veltrane_app/providers/app_router_provider.h"
#include "veltrane_app/providers/auth_provider.h"
#include "veltrane_app/providers/global_provider.h"
#include "veltrane_client/async.h"
#include "veltrane_client/rpc_client.h"
#include "veltrane_config/config.h"
#include "veltrane_log/logger.h"

#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>
#include <QTimer>

using namespace veltrane;
using veltrane::sim::testing::SimProcess;
using veltrane::testing::AppHarness;

class TestBoot : public QObject {
    Q_OBJECT

    QStringList _errors;
    QStringList _infos;
    testing::RecordingNotifier _notifier;

    static QString lostConnectionText() {
        return QStringLiteral(
            "Lost connection to veltraned service (maybe it crashed).\nPlease relaunch the app.");
    }

private slots:
    void initTestCase() { QVERIFY(_notifier.install()); }
    void cleanupTestCase() { _notifier.uninstall(); }

    void init() {
        _errors.clear();
        _infos.clear();
        Logger::instance().setSink([this](LogLevel level, const QString& message) {
            // Pipe workers log from their own threads: keep the main thread's lines only.
            if (QThread::currentThread() != thread()) {
                return;
            }
            if (level == LogLevel::Error) {
                _errors << message;
            } else if (level == LogLevel::Info) {
                _infos << message;
            }
        });
    }
    void cleanup() {
        Logger::instance().setSink({});
        _notifier.clear();
    }

    void nobodySignedInGoesToSignIn() {
        AppHarness app;
        QVERIFY2(app.start(), qPrintable(app.lastError()));
        QVERIFY(app.waitForRoute(AppRouterProvider::signin));
        QCOMPARE(AuthProvider::instance().status(), AuthProvider::loggedOut);
        QVERIFY(!GlobalProvider::instance().hasPreBootError());
        // The refused user request is on record, as the ordinary state it is: at info level,
        // with no error line at all.
        QVERIFY2(_infos.join('\n').contains(QLatin1String("ERR_AUTH_REQUIRED")),
                 qPrintable(_infos.join('\n')));
        QVERIFY2(_errors.isEmpty(), qPrintable(_errors.join('\n')));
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

    // The service's own error stays on the card; a text far too long to lay out at once is cut
    // for the card, and the log has it (up to the log's quote limit).
    void servicePreBootErrorIsShownWithoutRetry_data() {
        QTest::addColumn<QString>("fault");
        QTest::addColumn<QString>("shown");
        QTest::newRow("two lines") << "The network driver is missing\\nReinstall Veltrane"
                                   << "The network driver is missing\nReinstall Veltrane";
        const QString endless(100000, QLatin1Char('E'));
        QTest::newRow("100 000 characters without a blank")
            << endless << endless.left(2000) + QChar(0x2026);
    }
    void servicePreBootErrorIsShownWithoutRetry() {
        QFETCH(QString, fault);
        QFETCH(QString, shown);
        AppHarness app(SimProcess::scenario(QStringLiteral("small.json")),
                       {"--fault", "pre-boot-error " + fault});
        QVERIFY2(app.start(), qPrintable(app.lastError()));
        QTRY_VERIFY_WITH_TIMEOUT(GlobalProvider::instance().hasPreBootError(), 10000);
        QCOMPARE(GlobalProvider::instance().preBootErrorText(), shown);
        const QString logged =
            _errors.filter(QStringLiteral("The veltraned service reports: ")).value(0);
        QVERIFY2(logged.startsWith("The veltraned service reports: " +
                                   shown.left(std::min<qsizetype>(shown.size(), 2000))
                                       .replace(QLatin1Char('\n'), QLatin1String("\\n"))),
                 qPrintable(logged.left(200)));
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

    // The link ends while the boot waits for the reply to its Nth request. The crash handling
    // owns the way back from there: the lost-connection text stays, one reboot waits at a time,
    // the service's absence costs one attempt per pause, and once it is back one boot leaves
    // one route-status handler and one notification per event.
    void linkLostDuringBootLeavesOneBootChain_data() {
        QTest::addColumn<int>("request");
        QTest::addColumn<QString>("procedure");
        // A status of its own per row: a text equal to the last one raised is not raised again.
        QTest::addColumn<QString>("status");
        QTest::addColumn<QString>("notification");
        QTest::newRow("identity") << 1 << "get_service_info" << "ROUTE_ACTIVE"
                                  << "Status: Connected";
        QTest::newRow("route table load") << 2 << "get_all_routes" << "PENDING_START"
                                          << "Status: Connecting...";
        QTest::newRow("user request") << 3 << "get_platform_user_info" << "PENDING_STOP"
                                      << "Status: Disconnecting...";
        QTest::newRow("version check") << 4 << "get_latest_version" << "RECONNECTING"
                                       << "Status: Reconnecting...";
    }
    void linkLostDuringBootLeavesOneBootChain() {
        QFETCH(int, request);
        QFETCH(QString, procedure);
        QFETCH(QString, status);
        QFETCH(QString, notification);
        QTemporaryDir folder;
        AppHarness app(SimProcess::signedInScenario(
            QStringLiteral("small.json"), QStringLiteral("pat@example.com"), folder.path()));
        QVERIFY(app.sim().start());
        QCOMPARE(app.sim().command(QStringLiteral("fault drop-after %1").arg(request)),
                 QStringLiteral("ok"));

        // Every text the loading screen is given, and the most reboots ever waiting at once.
        auto& global = GlobalProvider::instance();
        auto& application = VeltraneApplication::instance();
        QStringList shown;
        const auto noteText = [&] {
            if (global.hasPreBootError() &&
                (shown.isEmpty() || shown.constLast() != global.preBootErrorText())) {
                shown << global.preBootErrorText();
            }
        };
        // The watchers go with this scope, however the test ends.
        QObject scope;
        connect(&global, &GlobalProvider::changed, &scope, noteText);
        connect(&AppRouterProvider::instance(), &AppRouterProvider::changed, &scope, noteText);
        int mostWaiting = 0;
        QTimer sampler;
        connect(&sampler, &QTimer::timeout, &scope,
                [&] { mostWaiting = std::max(mostWaiting, application.pendingReboots()); });
        sampler.start(2);

        const int firstBoot = application.bootCount() + 1;
        const std::chrono::milliseconds pause(500);
        QVERIFY2(app.openWindow(), qPrintable(app.lastError()));
        application.setRebootDelay(pause);
        QTRY_VERIFY_WITH_TIMEOUT(shown.contains(lostConnectionText()), 10000);
        bool dropped = false;
        for (const auto& line : app.sim().transcript()) {
            dropped =
                dropped || (line.value("reply", std::string()) == "dropped" &&
                            line.value("procedure", std::string()) == procedure.toStdString());
        }
        QVERIFY2(dropped, "the link was not cut at the intended request");
        // The failing boot does not overwrite the lost-connection text.
        QTest::qWait(100);
        QCOMPARE(global.preBootErrorText(), lostConnectionText());

        // (a) The service stays down: one attempt per pause.
        QVERIFY(app.sim().stop());
        QElapsedTimer down;
        down.start();
        QTRY_VERIFY_WITH_TIMEOUT(shown.contains(VeltraneApplication::connectErrorText()), 5000);
        QTest::qWait(int(6 * pause.count()));
        // The first retry may still have waited the harness's shorter pause: one attempt of
        // slack for it; two chains would make about twice the attempts.
        const int attempts = application.bootCount() - firstBoot;
        QVERIFY2(attempts <= down.elapsed() / pause.count() + 2,
                 qPrintable(QStringLiteral("%1 boots in %2 ms").arg(attempts).arg(down.elapsed())));
        QCOMPARE(mostWaiting, 1);

        // (b) The service is back: one boot finds it, with one handler of route events.
        QVERIFY(app.sim().start());
        QVERIFY(app.waitForRoute(AppRouterProvider::invisibleAccess, 15000));
        const int boots = application.bootCount();
        QTest::qWait(int(3 * pause.count()));
        QCOMPARE(application.bootCount(), boots);
        QCOMPARE(RPCClient::instance().routeStatusHandlerCount(), qsizetype(1));
        QCOMPARE(mostWaiting, 1);
        QVERIFY(app.sim()
                    .command(QStringLiteral("event {\"type\":\"UserRouteStatus\",\"routeId\":77,"
                                            "\"status\":\"%1\"}")
                                 .arg(status))
                    .startsWith(QLatin1String("ok")));
        QTRY_COMPARE_WITH_TIMEOUT(_notifier.messages(), QStringList{notification}, 5000);
        QTest::qWait(300); // a second handler's notification would have come by now
        QCOMPARE(_notifier.messages(), QStringList{notification});

        application.setRebootDelay(std::chrono::milliseconds(200));
    }

    // A service that accepts the link and then answers nothing: while a request waits, a link
    // silent for the link timeout counts as lost, as if the service had closed it.
    void silentServiceCountsAsLostLink_data() {
        QTest::addColumn<bool>("atBoot");
        QTest::newRow("at boot") << true;
        QTest::newRow("mid-session") << false;
    }
    void silentServiceCountsAsLostLink() {
        QFETCH(bool, atBoot);
        QTemporaryDir folder;
        AppHarness app(SimProcess::signedInScenario(
            QStringLiteral("small.json"), QStringLiteral("pat@example.com"), folder.path()));
        auto& client = RPCClient::instance();
        const auto timeout = client.linkTimeout();
        client.setLinkTimeout(std::chrono::milliseconds(300));
        QVERIFY(app.sim().start());
        if (atBoot) {
            QCOMPARE(app.sim().command(QStringLiteral("fault silent")), QStringLiteral("ok"));
            QVERIFY2(app.openWindow(), qPrintable(app.lastError()));
        } else {
            QVERIFY2(app.openWindow(), qPrintable(app.lastError()));
            QVERIFY(app.waitForRoute(AppRouterProvider::invisibleAccess));
            QCOMPARE(app.sim().command(QStringLiteral("fault silent")), QStringLiteral("ok"));
            // What the settings dialog asks first.
            runDetached(
                [](RPCClient& c) -> QCoro::Task<void> {
                    co_await c.getSDKConfig();
                }(client),
                QStringLiteral("Settings"));
        }
        QTRY_COMPARE_WITH_TIMEOUT(GlobalProvider::instance().preBootErrorText(),
                                  lostConnectionText(), 5000);
        QCOMPARE(AppRouterProvider::instance().currentRoute(), AppRouterProvider::loading);
        // The service answers again: the reboot finds it.
        QCOMPARE(app.sim().command(QStringLiteral("clear all")), QStringLiteral("ok"));
        QVERIFY(app.waitForRoute(AppRouterProvider::invisibleAccess, 10000));
        client.setLinkTimeout(timeout);
    }

    // A long reply at the pipe's pace keeps bytes coming: the link lives, however long the
    // whole line takes.
    void slowButLivingLinkIsNotCut() {
        QTemporaryDir folder;
        AppHarness app(SimProcess::signedInScenario(QStringLiteral("small.json"),
                                                    QStringLiteral("pat@example.com"),
                                                    folder.path()),
                       {"--fault", "huge 150000"});
        QVERIFY2(app.start(), qPrintable(app.lastError()));
        QVERIFY(app.waitForRoute(AppRouterProvider::invisibleAccess));
        auto& client = RPCClient::instance();
        const auto timeout = client.linkTimeout();
        client.setLinkTimeout(std::chrono::milliseconds(300));
        const int boots = VeltraneApplication::instance().bootCount();
        qsizetype length = -1;
        runDetached(
            [](RPCClient& c, qsizetype& out) -> QCoro::Task<void> {
                out = (co_await c.getServiceLog()).content.size();
            }(client, length),
            QStringLiteral("Report"));
        QTRY_VERIFY_WITH_TIMEOUT(length >= 0, 60000);
        QCOMPARE(length, qsizetype(150000));
        QVERIFY(!GlobalProvider::instance().hasPreBootError());
        QCOMPARE(VeltraneApplication::instance().bootCount(), boots);
        client.setLinkTimeout(timeout);
    }

    void serviceDownThenUpRecoversByItself() {
        AppHarness app;
        QVERIFY2(app.start(false), qPrintable(app.lastError()));
        QTRY_COMPARE_WITH_TIMEOUT(GlobalProvider::instance().preBootErrorText(),
                                  VeltraneApplication::connectErrorText(), 10000);
        QCOMPARE(VeltraneApplication::connectErrorText(),
                 QStringLiteral(
                     "Cannot connect to veltraned service\n\n"
                     "Please check that the veltraned service is running (systemctl status "
                     "veltraned)"));
        // The footer names the program's own version, which needs no service.
        QTRY_COMPARE(app.text(QStringLiteral("footerText")),
                     QStringLiteral("Version %1   |   ").arg(Config::APP_VERSION));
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
