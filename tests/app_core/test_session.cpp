// Session and navigation: the version check, the guard, forced navigation.

#include "tests/support/app_harness.h"
#include "veltrane_app/components/alert_center.h"
#include "veltrane_app/providers/app_router_provider.h"
#include "veltrane_app/providers/auth_provider.h"
#include "veltrane_app/providers/global_provider.h"
#include "veltrane_app/providers/invisible_access_provider.h"
#include "veltrane_app/providers/invisible_service_provider.h"
#include "veltrane_app/screens/auth/auth_card_state.h"
#include "veltrane_app/screens/main_page/invisible_access/invisible_access_screen.h"
#include "veltrane_app/screens/main_page/logs_dialog_state.h"
#include "veltrane_app/screens/main_page/settings/settings_content_state.h"
#include "veltrane_client/async.h"
#include "veltrane_client/rpc_client.h"

#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTest>
#include <qcoro/qcorotask.h>

using namespace veltrane;
using veltrane::sim::testing::SimProcess;
using veltrane::testing::AppHarness;

namespace {
// small.json with another latest version.
QString scenarioWithLatestVersion(const QTemporaryDir& dir, const QString& version) {
    QFile in(SimProcess::scenario(QStringLiteral("small.json")));
    in.open(QIODevice::ReadOnly);
    QJsonObject scenario = QJsonDocument::fromJson(in.readAll()).object();
    QJsonObject service = scenario.value(QStringLiteral("service")).toObject();
    service.insert(QStringLiteral("latestVersion"), version);
    // The object taken out of the scenario above is a copy, as Qt's JSON objects are values.
    // Without putting it back, the new version would be missing from the written file and the row
    // would run with the one in small.json.
    scenario.insert(QStringLiteral("service"), service);
    // The version is part of the name, so rows with different versions never share a file: 1.2.10
    // gives scenario-1.2.10.json. Two rows use 1.2.10, and the second simply overwrites the file
    // with the same content.
    const QString path =
        dir.filePath(QStringLiteral("scenario-") + version + QStringLiteral(".json"));
    // The file is flushed and closed when this object goes at the end of the function, so the
    // content is on disk before the caller can hand the path to a harness.
    QFile out(path);
    out.open(QIODevice::WriteOnly);
    out.write(QJsonDocument(scenario).toJson());
    return path;
}
} // namespace

// Each test builds its own harness, but the providers are singletons shared by all tests of the
// process, so whatever a test sets on one has to be undone. The temporary directory is a member
// and keeps the scenario files for as long as the test object lives.
class TestSession : public QObject {
    Q_OBJECT
    QTemporaryDir _dir;

private slots:
    // Qt Test runs this after each test function and each data row, also when a check failed and
    // the function returned early. A version set by one row therefore can't leak into the tests
    // after it.
    void cleanup() { AuthProvider::instance().setCurrentVersionSource({}); }

    void versionCheck_data() {
        QTest::addColumn<QString>("current");
        QTest::addColumn<QString>("latest");
        QTest::addColumn<bool>("signedIn");
        QTest::addColumn<int>("status");
        QTest::addColumn<int>("route");
        // Compared as text, 1.2.3 would rank above 1.2.10, because the character 3 is greater than
        // 1, and no upgrade would be asked for. Compared as numbers, 3 is less than 10 and the
        // program is too old.
        QTest::newRow("older patch, numbers not text")
            << "1.2.3"
            << "1.2.10" << false << int(AuthProvider::mustUpgrade)
            << int(AppRouterProvider::signin);
        QTest::newRow("equal") << "1.2.10"
                               << "1.2.10" << false << int(AuthProvider::loggedOut)
                               << int(AppRouterProvider::signin);
        // The first number decides before the others are looked at: 2 beats 1, however large the
        // 999s behind it are.
        QTest::newRow("newer") << "2.0.0"
                               << "1.999.999" << true << int(AuthProvider::loggedIn)
                               << int(AppRouterProvider::invisibleAccess);
        // The two unreadable cases go opposite ways. An own version that can't be read counts as
        // too old, even against 0.0.1, while an unreadable latest version, in the next row, blocks
        // nobody.
        QTest::newRow("own unreadable")
            << "1.x"
            << "0.0.1" << false << int(AuthProvider::mustUpgrade) << int(AppRouterProvider::signin);
        QTest::newRow("latest unreadable")
            << "1.0.0"
            << "soon" << false << int(AuthProvider::loggedOut) << int(AppRouterProvider::signin);
        // A user is fetched, but the program is too old: the main view, without a user.
        QTest::newRow("must upgrade with a user")
            << "1.0.0"
            << "1.0.1" << true << int(AuthProvider::mustUpgrade)
            << int(AppRouterProvider::invisibleAccess);
    }
    void versionCheck() {
        QFETCH(QString, current);
        QFETCH(QString, latest);
        QFETCH(bool, signedIn);
        QFETCH(int, status);
        QFETCH(int, route);
        // The provider keeps this function after the test has returned, until cleanup() replaces
        // it, so the text is captured by value. It is set before the window opens, so the check
        // made on the way to the first page already uses it.
        AuthProvider::instance().setCurrentVersionSource(
            [current] { return VeltraneVersion::fromVersionText(current); });
        AppHarness app(scenarioWithLatestVersion(_dir, latest));
        QVERIFY(app.sim().start());
        if (signedIn) {
            // Signing in at the service before the window opens makes the app start with a
            // session. The other rows have none and end on the sign-in page.
            QVERIFY(app.sim()
                        .command(QStringLiteral("signin pat@example.com"))
                        .startsWith(QLatin1String("ok")));
        }
        QVERIFY2(app.openWindow(), qPrintable(app.lastError()));
        QVERIFY(app.waitForRoute(route));
        QCOMPARE(int(AuthProvider::instance().status()), status);
        // The latest version is kept as the service sent it, readable or not: the row with "soon"
        // expects exactly that text here.
        QCOMPARE(AuthProvider::instance().latestVersionText(), latest);
        // This matters most for the row that is signed in at the service: the session there is
        // valid, yet the app must hold no user and fall back to the placeholder name and plan.
        if (status == AuthProvider::mustUpgrade) {
            QVERIFY(!AuthProvider::instance().hasUser());
            QCOMPARE(AuthProvider::instance().userName(), QStringLiteral("User"));
            QCOMPARE(AuthProvider::instance().planDisplayName(), QStringLiteral("Unknown"));
        }
    }

    void guardKeepsAPageWithARouteUp() {
        AppHarness app;
        QVERIFY(app.sim().start());
        QVERIFY(app.sim()
                    .command(QStringLiteral("signin pat@example.com"))
                    .startsWith(QLatin1String("ok")));
        QVERIFY2(app.openWindow(), qPrintable(app.lastError()));
        QVERIFY(app.waitForRoute(AppRouterProvider::invisibleAccess));
        auto& router = AppRouterProvider::instance();

        // Without a route the way is free, and coming back resets the Access page's readiness.
        router.navigateTo(AppRouterProvider::invisibleServices);
        // The readiness has to be true first, otherwise the check after coming back would pass
        // without any reset having happened.
        QCoro::waitFor(InvisibleAccessProvider::instance().fetchData());
        QVERIFY(InvisibleAccessProvider::instance().isReady());
        router.navigateTo(AppRouterProvider::invisibleAccess);
        QVERIFY(!InvisibleAccessProvider::instance().isReady());

        QCoro::waitFor(RPCClient::instance().startPrivacyRoute(VeltraneRouteConstraint()));
        // The answer to the start and the update of the route table arrive separately, so the test
        // waits for the table before it tries to leave the page.
        QTRY_VERIFY_WITH_TIMEOUT(GlobalProvider::instance().getPrivacyRoute(), 10000);
        int notified = 0;
        auto connection = connect(&router, &AppRouterProvider::changed, [&] { ++notified; });
        // A refusal is returned as text for the person and leaves the current page as it was. The
        // counter further down shows that it sends no change signal either.
        QCOMPARE(router.tryNavigateTo(AppRouterProvider::invisibleServices),
                 QStringLiteral("Please firstly disconnect"));
        QCOMPARE(router.currentRoute(), AppRouterProvider::invisibleAccess);
        router.navigateTo(AppRouterProvider::invisibleAccess); // the same route: nothing at all
        QCOMPARE(notified, 0);
        // The second argument forces the navigation past the guard while the route is still up.
        // This is the first real move since the counter was connected, so it goes from 0 to 1.
        router.navigateTo(AppRouterProvider::invisibleServices, true);
        QCOMPARE(router.currentRoute(), AppRouterProvider::invisibleServices);
        QCOMPARE(notified, 1);
        // The lambda refers to a local counter while the router outlives this function, and the
        // connection has no context object that would end it.
        disconnect(connection);

        // The same guard on the Services page, for a service route.
        QCoro::waitFor(RPCClient::instance().stopAllRoutes());
        // The privacy route must be gone from the table first, so that the refusal below can only
        // come from the service route. The forced move has left the router on the Services page,
        // which is where that guard is tried.
        QTRY_VERIFY_WITH_TIMEOUT(!GlobalProvider::instance().getPrivacyRoute(), 10000);
        const auto services = QCoro::waitFor(RPCClient::instance().getUserInvisibleServices());
        QVERIFY(!services.isEmpty());
        QCoro::waitFor(RPCClient::instance().startTunnelRoute(services.first()));
        QTRY_VERIFY_WITH_TIMEOUT(GlobalProvider::instance().isAnyServiceActive(), 10000);
        QCOMPARE(router.tryNavigateTo(AppRouterProvider::invisibleAccess),
                 QStringLiteral("Please firstly disconnect"));
    }

    // A load the service fails ends in an error the screen can show, never in a loading state
    // that stays until the screen is entered again.
    void aFailedLoadLeavesNoLoadingStateBehind_data() {
        QTest::addColumn<QString>("procedure");
        QTest::addColumn<QString>("holder");
        QTest::newRow("services list") << "get_user_services_accesses" << "services";
        QTest::newRow("node lists") << "get_nodes_list" << "nodes";
        QTest::newRow("settings") << "get_sdk_config" << "settings";
        QTest::newRow("service log") << "get_log" << "log";
        QTest::newRow("user after sign-in") << "get_platform_user_info" << "user";
    }

    void aFailedLoadLeavesNoLoadingStateBehind() {
        QFETCH(QString, procedure);
        QFETCH(QString, holder);
        // The user is fetched as part of signing in, so this row has to begin signed out and sign
        // in under the fault. The other rows need a session before their load can be tried.
        const bool signIn = holder == QLatin1String("user");
        AppHarness app;
        QVERIFY(app.sim().start());
        if (!signIn) {
            QVERIFY(app.sim()
                        .command(QStringLiteral("signin pat@example.com"))
                        .startsWith(QLatin1String("ok")));
        }
        QVERIFY2(app.openWindow(), qPrintable(app.lastError()));
        QVERIFY(app.waitForRoute(signIn ? AppRouterProvider::signin
                                        : AppRouterProvider::invisibleAccess));
        // The refusal is set only when the start page has been reached. Set earlier, it could hit
        // a request the start itself depends on, such as the user's data.
        QCOMPARE(app.sim().command(QStringLiteral("fault refuse %1 platform ERR_NETWORK")
                                       .arg(procedure)),
                 QStringLiteral("ok"));
        const QString networkError =
            QStringLiteral("Network error, please check your internet connection.");

        if (holder == QLatin1String("services")) {
            auto& services = InvisibleServiceProvider::instance();
            // The task ends normally although the service refused: the failure is read from
            // loadError(), and the provider stays not ready.
            QCoro::waitFor(services.fetchData());
            QVERIFY(!services.isReady());
            QCOMPARE(services.loadError(), networkError);
        } else if (holder == QLatin1String("nodes")) {
            // No load is called here. The screen, built after the fault is set, gets to its error
            // while the waiting macro runs the event loop.
            InvisibleAccessScreen screen;
            QTRY_VERIFY_WITH_TIMEOUT(screen.hasError(), 5000);
            QVERIFY(screen.errorText().contains(networkError));
        } else if (holder == QLatin1String("settings")) {
            SettingsContentState settings;
            // Unlike the awaited calls in the neighbouring branches, this one returns before the
            // outcome is known, so the error text is polled.
            settings.load();
            QTRY_VERIFY_WITH_TIMEOUT(!settings.loadError().isEmpty(), 5000);
            QVERIFY(!settings.loaded());
            QVERIFY(settings.loadError().contains(networkError));
        } else if (holder == QLatin1String("log")) {
            LogsDialogState logs;
            QCoro::waitFor(logs.fetchLog());
            QVERIFY(!logs.logLoaded());
            QVERIFY2(logs.errorMessage().contains(networkError), qPrintable(logs.errorMessage()));
        } else {
            AuthCardState card;
            card.setEmailText(QStringLiteral("pat@example.com"));
            card.setPasswordText(QStringLiteral("pat-secret-1"));
            // The credentials are accepted and only the user query after them is refused. The card
            // must then stop loading and stay on the sign-in page with an error, not move on
            // without a user.
            card.login();
            QTRY_VERIFY_WITH_TIMEOUT(!card.errorMessage().isEmpty(), 5000);
            QVERIFY(!card.isLoading());
            QCOMPARE(AppRouterProvider::instance().currentRoute(), AppRouterProvider::signin);
        }
    }

    // The service ends the session on its side: whichever request hears of it first takes the
    // person to the sign-in screen, once, with the session-expired text and the e-mail filled
    // in, and no alert repeats it.
    void sessionEndedAtTheServiceLeadsToSignInOnce() {
        AppHarness app;
        QVERIFY(app.sim().start());
        QVERIFY(app.sim()
                    .command(QStringLiteral("signin pat@example.com"))
                    .startsWith(QLatin1String("ok")));
        QVERIFY2(app.openWindow(), qPrintable(app.lastError()));
        QVERIFY(app.waitForRoute(AppRouterProvider::invisibleAccess));
        // The button is clicked after the session has ended, so it must be on screen before that.
        QVERIFY(app.waitForItem(QStringLiteral("accessConnectButton")));
        QStringList alerts;
        connect(&AlertCenter::instance(), &AlertCenter::alertRequested, this,
                [&alerts](const QString& message) { alerts.append(message); });
        // Connected before the session ends so that no change is missed. The comparison adds 1 for
        // a change that lands on the sign-in page and 0 for any other.
        int signInShown = 0;
        connect(&AppRouterProvider::instance(), &AppRouterProvider::changed, this, [&] {
            signInShown +=
                AppRouterProvider::instance().currentRoute() == AppRouterProvider::signin;
        });

        QCOMPARE(app.sim().command(QStringLiteral("signout")), QStringLiteral("ok"));
        // Three requests refused together, one of them the Connect button's start.
        runDetached(InvisibleServiceProvider::instance().fetchData());
        // Both loads are started without waiting. Waiting for the first would let its refusal move
        // the app to the sign-in page before the other requests were made, and the test would no
        // longer cover several refusals at once.
        runDetached(InvisibleAccessProvider::instance().fetchData());
        QVERIFY(app.click(QStringLiteral("accessConnectButton")));

        QVERIFY(app.waitForRoute(AppRouterProvider::signin));
        QTRY_COMPARE_WITH_TIMEOUT(app.text(QStringLiteral("authError")),
                                  QStringLiteral("Session expired, please login again."), 5000);
        QCOMPARE(app.text(QStringLiteral("emailInput")), QStringLiteral("pat@example.com"));
        QCOMPARE(AuthProvider::instance().status(), AuthProvider::loggedOut);
        QTest::qWait(300); // the other refusals arrive meanwhile
        QCOMPARE(signInShown, 1);
        QCOMPARE(alerts, QStringList());

        // Signing in again works from there.
        QVERIFY(app.type(QStringLiteral("passwordInput"), QStringLiteral("pat-secret-1")));
        // Only the password was typed: the e-mail left in the field when the session expired is
        // enough to sign in.
        QVERIFY(app.click(QStringLiteral("loginButton")));
        QVERIFY(app.waitForRoute(AppRouterProvider::invisibleAccess));
        QCOMPARE(AuthProvider::instance().status(), AuthProvider::loggedIn);
    }
};

// The class with Q_OBJECT is defined in this source file, not in a header, so its generated moc
// code has to be included below or the program would not link.
QTEST_MAIN(TestSession)
#include "test_session.moc"
