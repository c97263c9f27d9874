// Invisible Services as a person uses it: go to Services, connect two tunnels, open one in the
// browser through its local address, stop the other; the first stays up and Access stays out
// of reach until every tunnel is down. The transcript shows one start per tunnel with the
// service as listed and one stop for the route that was stopped.

#include "e2e_support.h"
#include "veltrane_app/providers/global_provider.h"
#include "veltrane_app/providers/invisible_service_provider.h"

using namespace veltrane;
using namespace veltrane::e2e;
using veltrane::sim::testing::SimProcess;
using veltrane::testing::UrlCatcher;

namespace {
qint64 routeIdOf(const QString& serviceId) {
    const auto route = InvisibleServiceProvider::serviceRoute(serviceId);
    return route ? route->id : -1;
}

bool waitForCard(AppHarness& app, const QString& id, const QString& status) {
    return QTest::qWaitFor(
        [&] { return app.text(QStringLiteral("serviceStatus_") + id) == status; }, kWait);
}

bool enabled(AppHarness& app, const QString& name) {
    QQuickItem* found = app.item(name);
    return found && found->isEnabled();
}
} // namespace

class TestE2eServices : public QObject {
    Q_OBJECT

private slots:
    void twoTunnelsOpenOneStopTheOther() {
        UrlCatcher urls;
        AppHarness app(SimProcess::scenario(QStringLiteral("small.json")),
                       {"--timing", "routeStartMs=300", "--timing", "routeStopMs=200"});
        QVERIFY2(testing::startSignedIn(app, QStringLiteral("pat@example.com")),
                 qPrintable(app.lastError()));
        QVERIFY(app.click(QStringLiteral("sidebar_invisibleServices")));
        QVERIFY(app.waitForRoute(AppRouterProvider::invisibleServices));
        QVERIFY(app.waitForItem(QStringLiteral("serviceCard_s-wiki")));
        QCOMPARE(app.text(QStringLiteral("serviceStatus_s-wiki")), texts().status.disconnected);

        const QString wiki = QStringLiteral("s-wiki");
        const QString files = QStringLiteral("s-files");
        for (const QString& id : {wiki, files}) {
            QVERIFY(app.click(QStringLiteral("tunnelButton_") + id));
            QVERIFY(waitForCard(app, id, texts().status.connecting));
            QVERIFY(!enabled(app, QStringLiteral("openButton_") + id));
        }
        for (const QString& id : {wiki, files}) {
            QVERIFY(waitForCard(app, id, texts().status.connected));
            QCOMPARE(app.text(QStringLiteral("tunnelButton_") + id), texts().common.disconnect);
            QVERIFY(enabled(app, QStringLiteral("openButton_") + id));
        }
        // The service received each listed service as it stands, as a tunnel.
        const auto starts = testing::payloads(app.sim(), "do_route_start");
        QCOMPARE(starts.size(), size_t(2));
        QCOMPARE(str(starts[0]["mode"]), QStringLiteral("tunnel"));
        QCOMPARE(str(starts[0]["service"]["_id"]), wiki);
        QCOMPARE(str(starts[1]["service"]["_id"]), files);
        QCOMPARE(str(starts[0]["service"]["localURIs"][0]["host"]),
                 QStringLiteral("wiki.corp.example"));
        QVERIFY(app.waitForItem(QStringLiteral("activityDot")));
        QVERIFY(app.item(QStringLiteral("sidebar_invisibleServices"))
                    ->isAncestorOf(app.item(QStringLiteral("activityDot"))));
        QTest::mouseMove(app.window(), QPoint(2, 2));
        testing::screenshot(app, QStringLiteral("e2e_services_two_tunnels"));

        // "Open" hands the wiki's local address to the browser.
        QVERIFY(app.click(QStringLiteral("openButton_s-wiki")));
        QTRY_COMPARE(urls.urls.size(), 1);
        QCOMPARE(urls.urls[0].scheme(), QStringLiteral("http"));
        QCOMPARE(urls.urls[0].host(), QStringLiteral("wiki.corp.example"));
        QCOMPARE(urls.urls[0].port(), 8080);

        // While tunnels run, Access is out of reach.
        QVERIFY(app.click(QStringLiteral("sidebar_invisibleAccess")));
        QTRY_COMPARE(alertText(app), texts().error.please_firstly_disconnect);
        QCOMPARE(AppRouterProvider::instance().currentRoute(),
                 AppRouterProvider::invisibleServices);
        QVERIFY(app.click(QStringLiteral("alertOkButton")));

        // Stop the files tunnel: only its route is stopped; the wiki stays up.
        const qint64 wikiRoute = routeIdOf(wiki);
        const qint64 filesRoute = routeIdOf(files);
        QVERIFY(app.click(QStringLiteral("tunnelButton_s-files")));
        QVERIFY(waitForCard(app, files, texts().status.disconnected));
        QTRY_COMPARE(routeIdOf(files), qint64(-1));
        const auto stops = testing::payloads(app.sim(), "do_route_stop");
        QCOMPARE(stops.size(), size_t(1));
        QCOMPARE(stops[0]["routeId"].get<qint64>(), filesRoute);
        QCOMPARE(app.text(QStringLiteral("serviceStatus_s-wiki")), texts().status.connected);
        QCOMPARE(routeIdOf(wiki), wikiRoute);
        QVERIFY(enabled(app, QStringLiteral("openButton_s-wiki")));
        QVERIFY(!enabled(app, QStringLiteral("openButton_s-files")));
        // The service agrees: one route left, the wiki's, active.
        const Json routes = app.sim().state()["routes"];
        QCOMPARE(routes.size(), size_t(1));
        QCOMPARE(routes[0]["id"].get<qint64>(), wikiRoute);
        QCOMPARE(str(routes[0]["status"]), QStringLiteral("ROUTE_ACTIVE"));
        QVERIFY(app.item(QStringLiteral("activityDot")));
        testing::screenshot(app, QStringLiteral("e2e_services_one_stopped"));
    }

    // Signing out with a tunnel up on the Services page: the tunnel is stopped, the sign-in
    // screen comes, and the next person starts on Access with nothing of the first one left.
    void signOutWithATunnelUpThenAnotherPerson() {
        UrlCatcher urls;
        AppHarness app(SimProcess::scenario(QStringLiteral("small.json")),
                       {"--timing", "routeStopMs=300"});
        QVERIFY2(testing::startSignedIn(app, QStringLiteral("pat@example.com")),
                 qPrintable(app.lastError()));
        QVERIFY(app.click(QStringLiteral("sidebar_invisibleServices")));
        QVERIFY(app.waitForItem(QStringLiteral("serviceCard_s-wiki")));
        QVERIFY(app.click(QStringLiteral("tunnelButton_s-wiki")));
        QVERIFY(waitForCard(app, QStringLiteral("s-wiki"), texts().status.connected));
        const qint64 tunnel = routeIdOf(QStringLiteral("s-wiki"));

        QVERIFY(openFromMenu(app, QStringLiteral("signOut")));
        QVERIFY(app.waitForRoute(AppRouterProvider::signin));
        QVERIFY(app.waitForItem(QStringLiteral("passwordForm")));
        const QStringList calls = testing::procedures(app.sim());
        QVERIFY(calls.lastIndexOf("do_route_stop") >= 0);
        QTRY_VERIFY(testing::procedures(app.sim()).contains("do_platform_user_logout"));
        QCOMPARE(testing::payloads(app.sim(), "do_route_stop").back()["routeId"].get<qint64>(),
                 tunnel);
        QTRY_VERIFY(app.sim().state()["signedIn"].is_null());
        QTRY_VERIFY(app.sim().state()["routes"].empty());
        QTRY_VERIFY(GlobalProvider::instance().routes().isEmpty());

        QVERIFY(app.type(QStringLiteral("emailInput"), QStringLiteral("max@example.com")));
        QVERIFY(app.type(QStringLiteral("passwordInput"), QStringLiteral("max-secret-2")));
        QVERIFY(app.click(QStringLiteral("loginButton")));
        QVERIFY(app.waitForItem(QStringLiteral("mfaCodeInput")));
        QVERIFY(app.type(QStringLiteral("mfaCodeInput"), QStringLiteral("246810")));
        QVERIFY(app.click(QStringLiteral("mfaOkButton")));
        QVERIFY(app.waitForRoute(AppRouterProvider::invisibleAccess));
        QTRY_COMPARE(app.text(QStringLiteral("accountButton")), QStringLiteral("Max Factor"));
        QVERIFY(app.waitForItem(QStringLiteral("accessConnectButton")));
        QCOMPARE(app.text(QStringLiteral("accessStatusText")),
                 texts().status.status_status({.status = texts().status.disconnected}));
        QVERIFY(!app.item(QStringLiteral("activityDot")));
        // Services lists afresh for this person, every tunnel down.
        QVERIFY(app.click(QStringLiteral("sidebar_invisibleServices")));
        QVERIFY(app.waitForItem(QStringLiteral("serviceCard_s-wiki")));
        QCOMPARE(app.text(QStringLiteral("serviceStatus_s-wiki")), texts().status.disconnected);
        testing::screenshot(app, QStringLiteral("e2e_services_after_another_sign_in"));
    }
};

QTEST_MAIN(TestE2eServices)
#include "test_e2e_services.moc"
