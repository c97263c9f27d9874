// The route table kept by the service's events, and a desktop notification for each change of
// status while somebody is signed in. A recording notifier sits beside this test executable.

#include "tests/support/app_harness.h"
#include "tests/support/recording_notifier.h"
#include "veltrane_app/providers/app_router_provider.h"
#include "veltrane_app/providers/auth_provider.h"
#include "veltrane_app/providers/global_provider.h"
#include "veltrane_app/utils/burst_log.h"
#include "veltrane_client/rpc_client.h"
#include "veltrane_log/logger.h"
#include "veltrane_runtime/notification_desktop.h"

#include <QFile>
#include <QTest>
#include <qcoro/qcorotask.h>

using namespace veltrane;
using veltrane::testing::AppHarness;

class TestRouteTable : public QObject {
    Q_OBJECT

    testing::RecordingNotifier _notifier;

    QStringList notifications() const { return _notifier.messages(); }

    static std::optional<VeltraneRoute> route(qint64 id) {
        for (const auto& r : GlobalProvider::instance().routes()) {
            if (r.id == id) {
                return r;
            }
        }
        return std::nullopt;
    }

private slots:
    void initTestCase() { QVERIFY(_notifier.install()); }
    void cleanupTestCase() { _notifier.uninstall(); }
    void init() { _notifier.clear(); }

    void eventsAddReplaceAndRemoveWithANotificationPerChange() {
        AppHarness app;
        QVERIFY(app.sim().start());
        QVERIFY(app.sim()
                    .command(QStringLiteral("signin pat@example.com"))
                    .startsWith(QLatin1String("ok")));
        QVERIFY2(app.openWindow(), qPrintable(app.lastError()));
        QVERIFY(app.waitForRoute(AppRouterProvider::invisibleAccess));
        QCOMPARE(AuthProvider::instance().status(), AuthProvider::loggedIn);

        VeltraneSDKConnSettings settings;
        settings.autoReconnect = true;
        settings.killSwitch = true;
        QCoro::waitFor(RPCClient::instance().setConnectionSettings(settings));
        const auto started =
            QCoro::waitFor(RPCClient::instance().startPrivacyRoute(VeltraneRouteConstraint()));
        const qint64 id = started.routeId;
        QTRY_VERIFY_WITH_TIMEOUT(route(id) && route(id)->status == UserRouteStatus::ROUTE_ACTIVE,
                                 10000);
        QVERIFY(GlobalProvider::instance().getPrivacyRoute());
        QTRY_COMPARE_WITH_TIMEOUT(
            notifications(), (QStringList{"Status: Connecting...", "Status: Connected"}), 10000);

        // The kill switch is on at the service, so a reconnect is the kill-switch kind; both
        // read "Reconnecting...".
        QVERIFY(app.sim()
                    .command(QStringLiteral("route %1 reconnect").arg(id))
                    .startsWith(QLatin1String("ok")));
        QTRY_VERIFY_WITH_TIMEOUT(route(id)->status == UserRouteStatus::RECONNECTING_WITH_KILLSW,
                                 10000);
        QTRY_COMPARE_WITH_TIMEOUT(notifications().size(), 3, 10000);
        QCOMPARE(notifications().last(), QStringLiteral("Status: Reconnecting..."));

        QCoro::waitFor(RPCClient::instance().stopRoute(id));
        QTRY_VERIFY_WITH_TIMEOUT(!route(id), 10000);
        QVERIFY(!GlobalProvider::instance().getPrivacyRoute());
        // The route leaves with a second ROUTE_INACTIVE: the same text again, not raised again.
        QTRY_VERIFY_WITH_TIMEOUT(!PushNotification().isNotifierRunning(), 10000);
        QCOMPARE(notifications().mid(3),
                 (QStringList{"Status: Disconnecting...", "Status: Disconnected"}));
        // The desktop learns what kind of news each one is, whatever the language of the text.
        QCOMPARE(_notifier.categories(),
                 (QStringList{"network", "network.connected", "network.error", "network",
                              "network.disconnected"}));
    }

    void eventForAnUnknownRouteRemovesItButNotifiesNobodyWhileSignedOut() {
        AppHarness app;
        QVERIFY2(app.start(), qPrintable(app.lastError()));
        QVERIFY(app.waitForRoute(AppRouterProvider::signin));
        int changes = 0;
        auto connection =
            connect(&GlobalProvider::instance(), &GlobalProvider::changed, [&] { ++changes; });
        QCOMPARE(
            app.sim().command(QStringLiteral(
                "event {\"type\":\"UserRouteStatus\",\"routeId\":77,\"status\":\"ROUTE_ACTIVE\"}")),
            QStringLiteral("ok sent to 1 link(s)"));
        QTRY_VERIFY_WITH_TIMEOUT(changes > 0, 10000);
        disconnect(connection);
        QVERIFY(!route(77));
        QTest::qWait(300); // a notifier started by mistake would have written by now
        QCOMPARE(notifications(), QStringList());
    }

    void failingRouteQueryDropsTheEvent() {
        AppHarness app;
        QVERIFY(app.sim().start());
        QVERIFY(app.sim()
                    .command(QStringLiteral("signin pat@example.com"))
                    .startsWith(QLatin1String("ok")));
        QVERIFY2(app.openWindow(), qPrintable(app.lastError()));
        QVERIFY(app.waitForRoute(AppRouterProvider::invisibleAccess));
        QVERIFY(app.sim()
                    .command(QStringLiteral("fault refuse get_route generic"))
                    .startsWith(QLatin1String("ok")));
        int changes = 0;
        auto connection =
            connect(&GlobalProvider::instance(), &GlobalProvider::changed, [&] { ++changes; });
        QCOMPARE(
            app.sim().command(QStringLiteral(
                "event {\"type\":\"UserRouteStatus\",\"routeId\":5,\"status\":\"PENDING_START\"}")),
            QStringLiteral("ok sent to 1 link(s)"));
        // The sim answered the query with an error: wait until it has been asked.
        QTRY_VERIFY_WITH_TIMEOUT(
            [&] {
                for (const auto& line : app.sim().transcript()) {
                    if (line.value("procedure", "") == "get_route") {
                        return true;
                    }
                }
                return false;
            }(),
            10000);
        QTest::qWait(300);
        disconnect(connection);
        QCOMPARE(changes, 0);
        QCOMPARE(notifications(), QStringList());
    }

    // A flood of events for one route costs a handful of reads, not one each; the table and the
    // last notification end on the last status sent, and the user's own request that follows
    // is answered.
    void aFloodOfEventsIsReadAFewTimesAndEndsOnTheLastStatus() {
        AppHarness app;
        QVERIFY(app.sim().start());
        QVERIFY(app.sim()
                    .command(QStringLiteral("signin pat@example.com"))
                    .startsWith(QLatin1String("ok")));
        QVERIFY2(app.openWindow(), qPrintable(app.lastError()));
        QVERIFY(app.waitForRoute(AppRouterProvider::invisibleAccess));
        const qint64 id =
            QCoro::waitFor(RPCClient::instance().startPrivacyRoute(VeltraneRouteConstraint()))
                .routeId;
        QTRY_VERIFY_WITH_TIMEOUT(route(id) && route(id)->status == UserRouteStatus::ROUTE_ACTIVE,
                                 10000);
        QTRY_COMPARE_WITH_TIMEOUT(notifications().size(), 2, 10000);
        const auto reads = [&app] {
            int count = 0;
            for (const auto& line : app.sim().transcript()) {
                count += line.value("procedure", "") == "get_route";
            }
            return count;
        };
        const int readsBefore = reads();

        // 1,000 events alternating, the last one RECONNECTING.
        QVERIFY(app.sim()
                    .command(QStringLiteral("flood 1000 %1 ROUTE_ACTIVE,RECONNECTING").arg(id))
                    .startsWith(QLatin1String("ok")));
        QTRY_VERIFY_WITH_TIMEOUT(route(id)->status == UserRouteStatus::RECONNECTING, 20000);
        QTRY_COMPARE_WITH_TIMEOUT(notifications().last(), QStringLiteral("Status: Reconnecting..."),
                                  10000);
        QTest::qWait(300); // reads still under way would be sent by now
        const int floodReads = reads() - readsBefore;
        QVERIFY2(floodReads >= 1 && floodReads <= 10, qPrintable(QString::number(floodReads)));
        QCOMPARE(route(id)->status, UserRouteStatus::RECONNECTING);
        QCOMPARE(notifications().last(), QStringLiteral("Status: Reconnecting..."));

        QCoro::waitFor(RPCClient::instance().stopRoute(id));
        QTRY_VERIFY_WITH_TIMEOUT(!route(id), 10000);
    }

    // Failures of one cause that come together (every read under way when the link drops)
    // are one line with their count; another cause keeps its own line.
    void aBurstOfOneFailureIsOneLineWithItsCount() {
        QStringList lines;
        Logger::instance().setSink([&lines](LogLevel level, const QString& message) {
            if (level == LogLevel::Error) {
                lines.append(message);
            }
        });
        {
            BurstLog burst(std::chrono::milliseconds(100));
            for (int i = 0; i < 745; ++i) {
                burst.error(QStringLiteral("Route status event failed: link ended"));
            }
            burst.error(QStringLiteral("Route status event failed: unreadable route"));
            QCOMPARE(lines, QStringList());
            QTRY_COMPARE(lines.size(), 2);
            burst.error(QStringLiteral("Route status event failed: link ended"));
        } // a burst still open is written when the log goes
        Logger::instance().setSink({});
        QCOMPARE(lines, (QStringList{
                            "Route status event failed: link ended (745 times)",
                            "Route status event failed: unreadable route",
                            "Route status event failed: link ended",
                        }));
    }
};

QTEST_MAIN(TestRouteTable)
#include "test_route_table.moc"
