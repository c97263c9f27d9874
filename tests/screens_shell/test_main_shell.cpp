// The window frame against veltraned-sim: top bar and account menu, sidebar and its guard,
// sign-out, maximising and the close sequence.

#include "shell_test_support.h"
#include "veltrane_app/providers/auth_provider.h"
#include "veltrane_app/providers/global_provider.h"
#include "veltrane_app/providers/invisible_access_provider.h"
#include "veltrane_app/screens/app_shell.h"
#include "veltrane_app/screens/main_page/tinted_image.h"
#include "veltrane_client/rpc_client.h"
#include "veltrane_i18n/locale_settings.h"

#include <QQuickItem>
#include <QSignalSpy>
#include <QTest>
#include <qcoro/qcorotask.h>
#include <set>

using namespace veltrane;
using veltrane::testing::AppHarness;
using veltrane::testing::UrlCatcher;

namespace {
const Translations& texts() {
    return LocaleSettings::instance().currentTranslations();
}

// Starts a privacy route through the service client, as the Access panel does, and waits until
// the route table holds it.
bool startPrivacyRoute() {
    QCoro::waitFor(RPCClient::instance().startPrivacyRoute(VeltraneRouteConstraint{}));
    return QTest::qWaitFor([] { return GlobalProvider::instance().getPrivacyRoute().has_value(); },
                           10000);
}

QRectF sceneRect(QQuickItem* item) {
    return item->mapRectToScene(QRectF(0, 0, item->width(), item->height()));
}
} // namespace

class TestMainShell : public QObject {
    Q_OBJECT

private slots:
    // A sidebar icon keeps only the coverage of its image: every pixel is the tint, at the
    // image's own opacity, also at the antialiased edges.
    void tintedIconIsOneColour() {
        const QImage source(QStringLiteral(":/assets/icons/icon_bulb.png"));
        QVERIFY(!source.isNull());
        const QColor accent(0xFF297DC8);
        const QImage icon = TintedImage::tinted(source, QSize(30, 30), accent)
                                .convertToFormat(QImage::Format_ARGB32);
        QCOMPARE(icon.size(), QSize(30, 30));
        int edges = 0;
        for (int y = 0; y < icon.height(); ++y) {
            for (int x = 0; x < icon.width(); ++x) {
                const QRgb pixel = icon.pixel(x, y);
                const int alpha = qAlpha(pixel);
                if (alpha == 0) {
                    continue;
                }
                edges += alpha < 255 ? 1 : 0;
                // Premultiplied storage rounds the colour of faint pixels: by up to 255 / alpha.
                const int tolerance = 2 + 255 / alpha;
                QVERIFY2(qAbs(qRed(pixel) - accent.red()) <= tolerance &&
                             qAbs(qGreen(pixel) - accent.green()) <= tolerance &&
                             qAbs(qBlue(pixel) - accent.blue()) <= tolerance,
                         qPrintable(QStringLiteral("pixel %1,%2 is %3")
                                        .arg(x)
                                        .arg(y)
                                        .arg(QColor::fromRgba(pixel).name(QColor::HexArgb))));
            }
        }
        QVERIFY(edges > 0);
    }

    void mainViewFrame() {
        AppHarness app;
        QVERIFY2(testing::startSignedIn(app, "pat@example.com"), qPrintable(app.lastError()));
        // The frame's slot for the Access page (the page itself has its own tests).
        QVERIFY(app.waitForItem("accessPageLoader"));

        // The top bar across the width; the sidebar 77 px wide below it; the page beside it.
        QQuickItem* topbar = app.item("topbar");
        QQuickItem* sidebar = app.item("sidebar");
        QVERIFY(topbar && sidebar);
        QCOMPARE(sceneRect(topbar), QRectF(0, 0, 600, topbar->height()));
        QCOMPARE(sceneRect(sidebar), QRectF(0, topbar->height(), 77, 720 - topbar->height()));

        QCOMPARE(app.text("accountButton"), QStringLiteral("Pat Password"));
        QCOMPARE(app.text("planLabel"),
                 texts().app.plan_plan({.plan = AuthProvider::instance().planDisplayName()}));
        QVERIFY(app.text("planLabel") !=
                texts().app.plan_plan({.plan = QStringLiteral("Unknown")}));

        // Access is selected: its bar shows, Services has none.
        QQuickItem* access = app.item("sidebar_invisibleAccess");
        QQuickItem* services = app.item("sidebar_invisibleServices");
        QVERIFY(access && services);
        QCOMPARE(access->property("selected").toBool(), true);
        QCOMPARE(services->property("selected").toBool(), false);
        QVERIFY(app.item("activityDot") == nullptr);
        // The page's own loading is not this test's business, but the picture looks better after.
        (void)QTest::qWaitFor([] { return InvisibleAccessProvider::instance().isReady(); }, 5000);
        testing::screenshot(app, QStringLiteral("main_view_access"));

        QVERIFY(app.click("sidebar_invisibleServices"));
        QVERIFY(app.waitForRoute(AppRouterProvider::invisibleServices));
        QVERIFY(app.waitForItem("invisibleServicesPage"));
        QTRY_COMPARE(app.item("sidebar_invisibleServices")->property("selected").toBool(), true);
        testing::screenshot(app, QStringLiteral("main_view_services"));

        // The selected entry again: nothing happens.
        QVERIFY(app.click("sidebar_invisibleServices"));
        QCOMPARE(AppRouterProvider::instance().currentRoute(),
                 AppRouterProvider::invisibleServices);
        QVERIFY(app.item("alertBar") == nullptr);
    }

    void withoutUserTheTopBarShowsPlaceholders() {
        // The program is too old, but a user is signed in at the service: the boot still goes to
        // the main view, and no user record is kept.
        AppHarness app(QStringLiteral(VELTRANE_TEST_DATA "/upgrade.json"));
        QVERIFY2(testing::startSignedIn(app, "pat@example.com"), qPrintable(app.lastError()));
        QCOMPARE(AuthProvider::instance().status(), AuthProvider::mustUpgrade);
        QCOMPARE(app.text("accountButton"), QStringLiteral("User"));
        QCOMPARE(app.text("planLabel"), texts().app.plan_plan({.plan = QStringLiteral("Unknown")}));
        QCOMPARE(app.text("planLabel"), QStringLiteral("Plan: Unknown"));
        testing::screenshot(app, QStringLiteral("main_view_without_user"));
    }

    void sidebarGuardKeepsThePageWhileARouteIsUp() {
        AppHarness app;
        QVERIFY2(testing::startSignedIn(app, "pat@example.com"), qPrintable(app.lastError()));
        QVERIFY(startPrivacyRoute());
        // The activity dot on Access.
        QQuickItem* dot = app.waitForItem("activityDot");
        QVERIFY(dot);
        QVERIFY(app.item("sidebar_invisibleAccess")->isAncestorOf(dot));

        QVERIFY(app.click("sidebar_invisibleServices"));
        QTRY_COMPARE(app.text("alertMessage"), texts().error.please_firstly_disconnect);
        QCOMPARE(AppRouterProvider::instance().currentRoute(), AppRouterProvider::invisibleAccess);
        QVERIFY(app.item("accessPageLoader"));
        testing::screenshot(app, QStringLiteral("main_guard_alert"));
    }

    void accountMenu() {
        UrlCatcher urls;
        AppHarness app;
        QVERIFY2(testing::startSignedIn(app, "pat@example.com"), qPrintable(app.lastError()));
        QVERIFY(app.click("accountButton"));
        QVERIFY(app.waitForItem("menu_myAccount"));

        // Five entries of 48 px, in order, under the right end of the bar.
        const QStringList entries{"myAccount", "settings", "changeLanguage", "reportBug",
                                  "signOut"};
        const QStringList labels{texts().app.my_account, texts().app.settings,
                                 texts().common.change_language, texts().app.report_a_bug,
                                 texts().app.sign_out};
        const qreal barBottom = app.item("topbar")->height();
        qreal previousTop = -1;
        for (int i = 0; i < entries.size(); ++i) {
            QQuickItem* entry = app.item(QStringLiteral("menu_") + entries[i]);
            QVERIFY2(entry, qPrintable(entries[i]));
            QCOMPARE(entry->property("text").toString(), labels[i]);
            const QRectF rect = sceneRect(entry);
            QCOMPARE(rect.height(), 48.0);
            QVERIFY(rect.top() > previousTop);
            previousTop = rect.top();
        }
        // The menu's frame: 20 px in from the bar's right edge, 5 px below it.
        QQuickItem* menuFrame = app.item("menu_myAccount")->parentItem()->parentItem();
        const QRectF frame = sceneRect(menuFrame);
        QCOMPARE(frame.right(), 600.0 - 20);
        QCOMPARE(frame.top(), barBottom + 5);
        testing::screenshot(app, QStringLiteral("main_account_menu"));

        // Escape dismisses it without a choice.
        testing::pressKey(app, Qt::Key_Escape);
        QTRY_VERIFY(app.item("menu_myAccount") == nullptr);
        QVERIFY(urls.urls.isEmpty());

        // A click outside only dismisses it, also on the Access panel's Connect button, which
        // lies right under the menu.
        QQuickItem* connectButton = app.waitForItem("accessConnectButton");
        QVERIFY(connectButton);
        QTRY_VERIFY(connectButton->isEnabled());
        QVERIFY(app.click("accountButton"));
        QVERIFY(app.waitForItem("menu_myAccount"));
        const QRectF menu = sceneRect(menuFrame);
        const QRectF button = sceneRect(connectButton);
        QVERIFY(menu.intersects(button));
        const QPointF outside(button.left() + 10, button.center().y());
        QVERIFY(!menu.contains(outside));
        QSignalSpy pressed(connectButton, SIGNAL(clicked()));
        QTest::mouseClick(app.window(), Qt::LeftButton, {}, outside.toPoint());
        QTRY_VERIFY(app.item("menu_myAccount") == nullptr);
        QCOMPARE(pressed.count(), 0);
        // The next click on it connects, and the service sees that one start only.
        QVERIFY(app.click("accessConnectButton"));
        QTRY_VERIFY(testing::procedures(app.sim()).contains("do_route_start"));
        QCOMPARE(testing::procedures(app.sim()).count("do_route_start"), 1);
        QCOMPARE(pressed.count(), 1);
        QTRY_VERIFY(GlobalProvider::instance().getPrivacyRoute().has_value());

        // The account's web pages.
        QVERIFY(app.click("accountButton"));
        QVERIFY(app.click("menu_myAccount"));
        QTRY_VERIFY(app.item("menu_myAccount") == nullptr);
        QVERIFY(app.click("planLabel"));
        QCOMPARE(urls.urls, (QList<QUrl>{QUrl(AppShell::instance().profileUrl()),
                                         QUrl(AppShell::instance().planUrl())}));
    }

    void signOutStopsRoutesThenLeaves_data() {
        QTest::addColumn<QString>("unreadable"); // how the service breaks a second route, if at all
        QTest::newRow("one route") << QString();
        // A route the client cannot read whole (a status it does not know, a broken service
        // record) beside the good one: every route is still stopped by its id.
        QTest::newRow("beside a route of an unknown status") << QStringLiteral("status");
        QTest::newRow("beside a route with a broken service") << QStringLiteral("service");
    }
    void signOutStopsRoutesThenLeaves() {
        QFETCH(QString, unreadable);
        AppHarness app;
        QVERIFY2(testing::startSignedIn(app, "pat@example.com"), qPrintable(app.lastError()));
        QVERIFY(startPrivacyRoute());
        std::set<qint64> routes{GlobalProvider::instance().getPrivacyRoute()->id};
        if (!unreadable.isEmpty()) {
            const QString answer =
                app.sim().command(QStringLiteral("fault unreadable-route ") + unreadable);
            QVERIFY2(answer.startsWith(QStringLiteral("ok route ")), qPrintable(answer));
            routes.insert(answer.section(u' ', 2).toLongLong());
        }
        QVERIFY(app.click("accountButton"));
        QVERIFY(app.click("menu_signOut"));

        // Even with the stopped route still in the table, the sign-in screen comes.
        QVERIFY(app.waitForRoute(AppRouterProvider::signin));
        QVERIFY(app.waitForItem("authCard"));
        QTRY_VERIFY(testing::procedures(app.sim()).contains("do_platform_user_logout"));
        const QStringList calls = testing::procedures(app.sim());
        QVERIFY(calls.lastIndexOf("do_route_stop") >= 0);
        QVERIFY(calls.lastIndexOf("do_route_stop") < calls.lastIndexOf("do_platform_user_logout"));
        std::set<qint64> stopped;
        for (const auto& payload : testing::payloads(app.sim(), "do_route_stop")) {
            stopped.insert(payload["routeId"].get<qint64>());
        }
        QVERIFY(stopped == routes);
        QTRY_VERIFY(app.sim().state()["signedIn"].is_null());
        QCOMPARE(AuthProvider::instance().status(), AuthProvider::loggedOut);
    }

    void maximisingLocksTheMapToggle() {
        AppHarness app;
        QVERIFY2(testing::startSignedIn(app, "pat@example.com"), qPrintable(app.lastError()));
        QVERIFY(InvisibleAccessProvider::instance().canToggleMap());
        app.window()->showMaximized();
        QTRY_VERIFY(!InvisibleAccessProvider::instance().canToggleMap());
        app.window()->showNormal();
        QTRY_VERIFY(InvisibleAccessProvider::instance().canToggleMap());
    }

    void closingStopsRoutesThenEnds() {
        AppHarness app;
        QVERIFY2(testing::startSignedIn(app, "pat@example.com"), qPrintable(app.lastError()));
        QVERIFY(startPrivacyRoute());
        const qint64 routeId = GlobalProvider::instance().getPrivacyRoute()->id;
        AppShell::instance().setClosePause(std::chrono::milliseconds(200));

        app.window()->close();
        // Hidden at once; the process ends with status 0 after the pause.
        QVERIFY(!app.window()->isVisible());
        QTRY_COMPARE(app.exitCode(), 0);

        // The stop reached the service while the link was up, then the link was closed.
        const auto stops = testing::payloads(app.sim(), "do_route_stop");
        QCOMPARE(stops.size(), size_t(1));
        QCOMPARE(stops[0]["routeId"].get<qint64>(), routeId);
        QTRY_VERIFY(app.sim().state()["links"].empty());
    }
};

QTEST_MAIN(TestMainShell)
#include "test_main_shell.moc"
