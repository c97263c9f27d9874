// The service goes away in the middle of a connected session. The window says the connection
// was lost, closes what was open, keeps trying, and once the service is back boots again by
// itself; its route table then matches what the service has: nothing after a crash (a new
// service process), the same running route after a mere break of the link.

#include "e2e_support.h"
#include "veltrane_app/application.h"
#include "veltrane_app/providers/global_provider.h"

#include <QTemporaryDir>

using namespace veltrane;
using namespace veltrane::e2e;
using veltrane::sim::testing::SimProcess;

namespace {
QString preBootError(AppHarness& app) {
    QQuickItem* line = app.item(QStringLiteral("preBootError"));
    return line ? line->property("message").toString() : QString();
}

bool waitForStatus(AppHarness& app, const QString& word) {
    return QTest::qWaitFor(
        [&] {
            return app.text(QStringLiteral("accessStatusText")) ==
                   texts().status.status_status({.status = word});
        },
        kWait);
}

bool connectFromThePanel(AppHarness& app) {
    return app.waitForItem(QStringLiteral("accessConnectButton")) &&
           waitForStatus(app, texts().status.disconnected) &&
           app.click(QStringLiteral("accessConnectButton")) &&
           waitForStatus(app, texts().status.connected);
}

// The lost link as the user sees it: the loading screen with the lost-connection text, every
// dialog closed.
bool showsLostConnection(AppHarness& app) {
    const QString expected = texts().error.error_message(
        {.message = texts().error.lost_connection_to_veltraned_service_maybe_it_crashed_p});
    return app.waitForRoute(AppRouterProvider::loading) &&
           QTest::qWaitFor([&] { return preBootError(app) == expected; }, kWait) &&
           QTest::qWaitFor(
               [&] { return openDialogs() == 0 && !app.item(QStringLiteral("settingsContent")); },
               kWait);
}
} // namespace

class TestE2eRecovery : public QObject {
    Q_OBJECT

    QTemporaryDir _dir;
    QString _scenario;

private slots:
    void initTestCase() {
        // The small scenario with Pat signed in from the start, so that a service started
        // anew has the same user.
        QVERIFY(_dir.isValid());
        QFile source(SimProcess::scenario(QStringLiteral("small.json")));
        QVERIFY(source.open(QIODevice::ReadOnly));
        Json scenario = Json::parse(source.readAll().toStdString());
        scenario["startingUser"] = "pat@example.com";
        _scenario = _dir.filePath(QStringLiteral("signed_in.json"));
        QFile target(_scenario);
        QVERIFY(target.open(QIODevice::WriteOnly));
        target.write(QByteArray::fromStdString(scenario.dump()));
    }

    void serviceCrashesDuringASession() {
        AppHarness app(_scenario, {"--timing", "routeStartMs=200"});
        QVERIFY2(app.start(), qPrintable(app.lastError()));
        QVERIFY(app.waitForRoute(AppRouterProvider::invisibleAccess));
        QVERIFY(connectFromThePanel(app));
        QVERIFY(app.waitForItem(QStringLiteral("activityDot")));
        QVERIFY(openFromMenu(app, QStringLiteral("settings")));
        QVERIFY(app.waitForItem(QStringLiteral("settingsContent")));
        QCOMPARE(openDialogs(), 1);
        const int boots = VeltraneApplication::instance().bootCount();

        // The service process dies without a word.
        app.sim().process().kill();
        QVERIFY(app.sim().process().waitForFinished(5000));
        QVERIFY(showsLostConnection(app));
        testing::screenshot(app, QStringLiteral("e2e_recovery_lost_connection"));
        // It keeps trying while nobody answers, saying it cannot connect.
        QTRY_VERIFY_WITH_TIMEOUT(VeltraneApplication::instance().bootCount() >= boots + 2, kWait);
        QTRY_COMPARE_WITH_TIMEOUT(
            preBootError(app),
            texts().error.error_message({.message = VeltraneApplication::connectErrorText()}),
            kWait);
        QCOMPARE(AppRouterProvider::instance().currentRoute(), AppRouterProvider::loading);

        // A new service process: the next boot finds it; the old route died with the old
        // service, and the window shows none.
        app.sim().start();
        QTRY_VERIFY_WITH_TIMEOUT(app.sim().command(QStringLiteral("status")).startsWith("ok"),
                                 kWait);
        QVERIFY(app.waitForRoute(AppRouterProvider::invisibleAccess, 15000));
        QVERIFY(waitForStatus(app, texts().status.disconnected));
        QVERIFY(GlobalProvider::instance().routes().isEmpty());
        QVERIFY(!app.item(QStringLiteral("activityDot")));
        QVERIFY(!GlobalProvider::instance().hasPreBootError());
        const QStringList calls = testing::procedures(app.sim());
        QVERIFY(calls.contains(QStringLiteral("get_all_routes")));
        QCOMPARE(openDialogs(), 0);
    }

    // Whatever the person has open when the link goes (a dialog, a dialog over a dialog, the
    // account menu, a dialog opened from the Access panel) is gone with the main view, and
    // the window is fully usable after the new boot.
    void whateverIsOpenCloses_data() {
        QTest::addColumn<QStringList>("steps"); // items clicked, in order
        QTest::addColumn<QString>("shown");     // what must be on screen before the loss
        QTest::addColumn<int>("dialogs");       // dialogs open then

        QTest::newRow("settings") << QStringList{"accountButton", "menu_settings"}
                                  << "settingsContent" << 1;
        QTest::newRow("report") << QStringList{"accountButton", "menu_reportBug"} << "logsContent"
                                << 1;
        QTest::newRow("language") << QStringList{"accountButton", "menu_changeLanguage"}
                                  << "selectList" << 1;
        QTest::newRow("account menu") << QStringList{"accountButton"} << "menu_settings" << 0;
        QTest::newRow("restart question over settings")
            << QStringList{"accountButton", "menu_settings", "debugLogCheck"} << "restartQuestion"
            << 2;
        QTest::newRow("node choice from the Access panel")
            << QStringList{"customizeNodesButton", "nodeRoleButton0"} << "selectList" << 1;
    }

    void whateverIsOpenCloses() {
        QFETCH(QStringList, steps);
        QFETCH(QString, shown);
        QFETCH(int, dialogs);

        AppHarness app(_scenario);
        QVERIFY2(app.start(), qPrintable(app.lastError()));
        QVERIFY(app.waitForRoute(AppRouterProvider::invisibleAccess));
        QVERIFY(app.waitForItem(QStringLiteral("accessConnectButton")));
        for (const QString& step : steps) {
            QVERIFY2(clickInView(app, step), qPrintable(step));
        }
        QVERIFY(app.waitForItem(shown));
        QTRY_COMPARE(openDialogs(), dialogs);

        // A longer pause before the new boot shows that the loss itself takes them away.
        VeltraneApplication::instance().setRebootDelay(std::chrono::milliseconds(1000));
        QVERIFY(app.sim().command(QStringLiteral("drop")).startsWith(QLatin1String("ok")));
        QVERIFY(showsLostConnection(app));
        QTRY_VERIFY(!app.item(shown));
        QCOMPARE(AppRouterProvider::instance().currentRoute(), AppRouterProvider::loading);
        QVERIFY(app.waitForRoute(AppRouterProvider::invisibleAccess));
        QVERIFY(app.waitForItem(QStringLiteral("accessConnectButton")));
        QVERIFY(!app.item(shown));
        QCOMPARE(openDialogs(), 0);

        // Usable again: a dialog opens and closes as ever, and nothing is left behind.
        QVERIFY(openFromMenu(app, QStringLiteral("reportBug")));
        QVERIFY(app.waitForItem(QStringLiteral("logsContent")));
        QTRY_COMPARE(openDialogs(), 1);
        testing::pressKey(app, Qt::Key_Escape);
        QTRY_COMPARE(openDialogs(), 0);
        QVERIFY(app.click(QStringLiteral("accessConnectButton")));
        QVERIFY(waitForStatus(app, texts().status.connected));
    }

    void linkBreaksWhileTheRouteRuns() {
        AppHarness app(_scenario, {"--timing", "routeStartMs=200"});
        QVERIFY2(app.start(), qPrintable(app.lastError()));
        QVERIFY(app.waitForRoute(AppRouterProvider::invisibleAccess));
        QVERIFY(connectFromThePanel(app));
        const qint64 route = GlobalProvider::instance().getPrivacyRoute()->id;
        QVERIFY(openFromMenu(app, QStringLiteral("reportBug")));
        QVERIFY(app.waitForItem(QStringLiteral("logsContent")));

        // The service closes the link but keeps running, and keeps the route.
        QVERIFY(app.sim().command(QStringLiteral("drop")).startsWith(QLatin1String("ok")));
        QVERIFY(showsLostConnection(app));
        QVERIFY(!app.item(QStringLiteral("logsContent")));
        QVERIFY(app.waitForRoute(AppRouterProvider::invisibleAccess));

        // The new boot reads the routes anew: the same route, still up, and it can be stopped.
        QVERIFY(waitForStatus(app, texts().status.connected));
        QCOMPARE(GlobalProvider::instance().getPrivacyRoute()->id, route);
        QVERIFY(app.waitForItem(QStringLiteral("activityDot")));
        testing::screenshot(app, QStringLiteral("e2e_recovery_back_connected"));
        QTRY_COMPARE(app.sim().state()["links"].size(), size_t(1));
        QVERIFY(app.click(QStringLiteral("accessConnectButton")));
        QVERIFY(waitForStatus(app, texts().status.disconnected));
        const auto stops = testing::payloads(app.sim(), "do_route_stop");
        QCOMPARE(stops.size(), size_t(1));
        QCOMPARE(stops[0]["routeId"].get<qint64>(), route);
    }
};

QTEST_MAIN(TestE2eRecovery)
#include "test_e2e_recovery.moc"
