// The window on a screen smaller than its layout: the offscreen platform given one 1920 x 1080
// screen at a scale factor of 2 (960 x 540 logical pixels), where 600 x 720 does not fit.
// The window opens within the screen with its footer in view, and grows for the map only as far
// as the screen has room, to the left where the right has none. The rules themselves are
// checked on a table of screens.

#include "tests/support/app_harness.h"
#include "veltrane_app/providers/app_router_provider.h"
#include "veltrane_app/providers/invisible_access_provider.h"
#include "veltrane_app/utils/window_fit.h"

#include <QGuiApplication>
#include <QScreen>
#include <QTemporaryDir>
#include <QTest>

using namespace veltrane;
using veltrane::testing::AppHarness;

namespace {
constexpr QRect kScreen{0, 0, 960, 540}; // logical

// The item's box in window coordinates lies inside the window.
bool inWindow(const QQuickItem* item, const QQuickWindow* window) {
    if (!item || !window) {
        return false;
    }
    const QRectF box = item->mapRectToScene(QRectF(0, 0, item->width(), item->height()));
    return box.width() > 0 && box.left() >= 0 && box.top() >= 0 && box.right() <= window->width() &&
           box.bottom() <= window->height();
}
} // namespace

class TestWindowFit : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() {
        const QScreen* screen = QGuiApplication::primaryScreen();
        QVERIFY(screen);
        // The premise: the platform took the small screen and the scale.
        QCOMPARE(screen->availableGeometry(), kScreen);
        QCOMPARE(screen->devicePixelRatio(), 2.0);
    }

    void sizes_data() {
        QTest::addColumn<QRect>("area");
        QTest::addColumn<QSize>("start");
        QTest::addColumn<QSize>("minimum");
        QTest::addColumn<bool>("mapFits");
        QTest::newRow("large") << QRect(0, 0, 1920, 1050) << QSize(600, 720) << QSize(600, 560)
                               << true;
        // 1920 x 1080 at 1.5 with a 31 px panel: 1049 px high is 699 logical pixels.
        QTest::newRow("1080p at 1.5")
            << QRect(0, 0, 1280, 699) << QSize(600, 699) << QSize(600, 560) << true;
        QTest::newRow("1080p at 2")
            << QRect(0, 0, 960, 524) << QSize(600, 524) << QSize(600, 524) << true;
        QTest::newRow("1280 x 800 at 2")
            << QRect(0, 0, 640, 400) << QSize(600, 400) << QSize(600, 400) << false;
        QTest::newRow("narrow") << QRect(0, 0, 500, 900) << QSize(500, 720) << QSize(500, 560)
                                << false;
        QTest::newRow("no screen") << QRect() << QSize(600, 720) << QSize(600, 560) << true;
    }
    void sizes() {
        QFETCH(QRect, area);
        QFETCH(QSize, start);
        QFETCH(QSize, minimum);
        QFETCH(bool, mapFits);
        QCOMPARE(WindowFit::startSize(area), start);
        QCOMPARE(WindowFit::minimumSize(area), minimum);
        QCOMPARE(WindowFit::mapFits(area), mapFits);
    }

    void mapGeometry_data() {
        QTest::addColumn<QRect>("current");
        QTest::addColumn<bool>("showMap");
        QTest::addColumn<QRect>("area");
        QTest::addColumn<QRect>("expected");
        const QRect wayland1280(0, 0, 1280, 768); // 1280 x 800 with a panel
        QTest::newRow("room to the right") << QRect(20, 10, 600, 720) << true
                                           << QRect(0, 0, 1920, 1050) << QRect(20, 10, 1200, 720);
        QTest::newRow("grows to the left")
            << QRect(600, 20, 600, 720) << true << wayland1280 << QRect(80, 20, 1200, 720);
        QTest::newRow("as far as fits")
            << QRect(100, 0, 600, 524) << true << QRect(0, 0, 960, 524) << QRect(0, 0, 960, 524);
        QTest::newRow("area not at the origin")
            << QRect(1900, 40, 600, 720) << true << QRect(1920, 30, 1280, 768)
            << QRect(1920, 40, 1200, 720);
        QTest::newRow("back to the start width")
            << QRect(80, 20, 1200, 720) << false << wayland1280 << QRect(80, 20, 600, 720);
        QTest::newRow("no screen")
            << QRect(5, 5, 600, 720) << true << QRect() << QRect(5, 5, 1200, 720);
    }
    void mapGeometry() {
        QFETCH(QRect, current);
        QFETCH(bool, showMap);
        QFETCH(QRect, area);
        QFETCH(QRect, expected);
        QCOMPARE(WindowFit::mapGeometry(current, showMap, area), expected);
    }

    // On the small screen: the window and its smallest size fit, the sign-in screen's footer is
    // in view, and the map grows the window only as far as the screen allows.
    void windowFitsTheSmallScreen() {
        AppHarness app;
        QVERIFY2(app.start(), qPrintable(app.lastError()));
        QQuickWindow* window = app.window();
        QVERIFY(window);
        QVERIFY(app.waitForRoute(AppRouterProvider::signin));
        const QRect area = WindowFit::contentArea(*window);
        QVERIFY2(area.contains(QRect(area.topLeft(), window->size())),
                 qPrintable(QStringLiteral("%1x%2").arg(window->width()).arg(window->height())));
        QVERIFY(window->minimumHeight() <= area.height());
        QVERIFY(window->minimumWidth() <= area.width());
        QCOMPARE(window->width(), 600); // as wide as ever: there is room for that
        QVERIFY(inWindow(app.waitForItem(QStringLiteral("changeLanguageLink")), window));
        QVERIFY(inWindow(app.waitForItem(QStringLiteral("footerText")), window));
        app.screenshot(QStringLiteral("window_fit_signin"));
    }

    void mapStaysOnTheSmallScreen() {
        AppHarness app;
        QVERIFY2(app.start(), qPrintable(app.lastError()));
        QVERIFY(app.sim().command(QStringLiteral("signin pat@example.com")).startsWith("ok"));
        QQuickWindow* window = app.window();
        // Signed in before the window was built: it boots into the Access page.
        QVERIFY(app.waitForRoute(AppRouterProvider::invisibleAccess));
        const QRect area = WindowFit::contentArea(*window);
        window->setPosition(area.left() + 300, area.top());
        QVERIFY(InvisibleAccessProvider::instance().canToggleMap());
        QVERIFY(app.click(QStringLiteral("mapToggleButton")));
        QTRY_COMPARE(window->width(), area.width());
        QVERIFY2(area.contains(window->geometry()), qPrintable(QStringLiteral("%1,%2 %3x%4")
                                                                   .arg(window->x())
                                                                   .arg(window->y())
                                                                   .arg(window->width())
                                                                   .arg(window->height())));
        QVERIFY(app.waitForItem(QStringLiteral("invAccessMap")));
        app.screenshot(QStringLiteral("window_fit_map"));
        QVERIFY(app.click(QStringLiteral("mapToggleButton")));
        QTRY_COMPARE(window->width(), 600);
        QVERIFY(area.contains(window->geometry()));
    }
};

int main(int argc, char** argv) {
    // One 1920 x 1080 screen at scale 2, before the platform starts.
    QTemporaryDir dir;
    const QString config = dir.filePath(QStringLiteral("screens.json"));
    QFile file(config);
    if (!dir.isValid() || !file.open(QIODevice::WriteOnly)) {
        return 3;
    }
    file.write(R"({"screens": [{"name": "small", "x": 0, "y": 0, "width": 1920, "height": 1080,
                   "logicalDpi": 96}]})");
    file.close();
    qputenv("QT_QPA_PLATFORM", ("offscreen:configfile=" + config).toUtf8());
    qputenv("QT_SCALE_FACTOR", "2");
    QGuiApplication app(argc, argv);
    TestWindowFit test;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}

#include "test_window_fit.moc"
