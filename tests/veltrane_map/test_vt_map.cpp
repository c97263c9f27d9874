// The assembled map in a real (offscreen) window: viewer, countries and markers together.

#include "map_test_support.h"
#include "veltrane_app/components/theme_state.h"

#include <QDir>
#include <QNativeGestureEvent>
#include <QQmlExtensionPlugin>
#include <QScreen>
#include <QSignalSpy>
#include <cmath>

// Runs the whole map in an offscreen window and checks that viewer, countries and markers agree.
// test::MapWindow supplies the window and its parts; a test opens it, sets nodes where it needs
// markers, then sends mouse, wheel, touch or gesture events or calls the viewer. Results are read
// from the controller's matrix, the marker list, the area's counters or a grabbed picture.
// Painting is asynchronous and is awaited, and tests that drag stop a possible fling before
// measuring.
Q_IMPORT_QML_PLUGIN(Veltrane_MapPlugin)

using namespace veltrane;
using veltrane::test::node;

namespace {

// The two Frankfurt nodes are about 0.1 degree apart and share a group at the starting zoom, while
// the other four stay single. Tests here count on one group and four points.
QList<MapNode> europe() {
    return {node(48.8566, 2.3522, QStringLiteral("Pu1"), QStringLiteral("paris")),
            node(50.1109, 8.6821, QStringLiteral("Master"), QStringLiteral("frankfurt")),
            node(50.0, 8.7, QString(), QStringLiteral("frankfurt-2")),
            node(52.52, 13.405, QString(), QStringLiteral("berlin")),
            node(41.9028, 12.4964, QStringLiteral("Slave"), QStringLiteral("rome")),
            node(40.4168, -3.7038, QString(), QStringLiteral("madrid"))};
}

// The id is looked for in each marker's list of ids, so a node is found whether it stands alone or
// in a group. If there is none, the result is an empty map, which where() turns into (0, 0).
QVariantMap markerOf(VTMapMarker* layer, const QString& id) {
    for (const auto& m : layer->markerList()) {
        if (m.toMap().value(QStringLiteral("ids")).toStringList().contains(id)) {
            return m.toMap();
        }
    }
    return {};
}

QPointF where(const QVariantMap& marker) {
    return {marker.value(QStringLiteral("x")).toDouble(),
            marker.value(QStringLiteral("y")).toDouble()};
}

} // namespace

class TestVTMap : public QObject {
    Q_OBJECT
private slots:
    void drawsOnceAndTakesAScreenshot() {
        // open() must succeed before the other members are used; the QVERIFY after it returns from
        // the test otherwise.
        test::MapWindow w;
        QVERIFY(w.open());
        w.setNodes(europe());
        QTRY_COMPARE(w.area->property("paintCount").toInt(), 1);
        QTRY_VERIFY(w.area->property("ready").toBool());
        QCOMPARE(w.area->property("pathCount").toInt(), 2 * 176);
        QCOMPARE(w.area->property("paintError").toString(), QString());
        QCOMPARE(w.markers->groupCount(), 1);
        QCOMPARE(w.markers->pointCount(), 4);

        const QImage image = w.window->grabWindow();
        // Saving an image does not create missing folders. The directory macro must be a string
        // literal, since it is joined to the file names at compile time.
        QDir().mkpath(QStringLiteral(VELTRANE_SCREENSHOT_DIR));
        QVERIFY(image.save(QStringLiteral(VELTRANE_SCREENSHOT_DIR "/vt_map.png")));
        // The sea's colour shows (the Bay of Biscay at 45N 5W), and a marker's dot at Madrid.
        const QPointF sea = w.markers->mapPosition(45.0, -5.0);
        // Exact colours can be compared because the sampled points lie inside plain areas, away
        // from smoothed edges.
        QCOMPARE(image.pixel(sea.toPoint()), 0xFFADD8E6u);
        const QPointF madrid = where(markerOf(w.markers, QStringLiteral("madrid")));
        QCOMPARE(image.pixel(madrid.toPoint()), 0xFF13BEE5u);

        // Panning and zooming only move the drawn map: it is never painted again. At the
        // closest zoom (100x, over the Rhine at Basel) the outlines are still crisp geometry.
        w.viewer->zoomAround(QPointF(300, 300), 3.0);
        w.viewer->panBy(QPointF(-40, 25));
        // Grabbing renders a frame with the moved map, so a repaint caused by the move would show
        // up in the count at the end.
        w.window->grabWindow();
        const QPointF basel = w.markers->mapPosition(47.56, 7.59);
        w.viewer->zoomAround(basel, 100.0);
        // The view starts at 4 and has been zoomed by 3, so a further factor of 100 would give
        // 1200. The result shows the limit of 100 at work.
        QVERIFY(std::abs(w.controller->scale() - 100) < 1e-3);
        QVERIFY(w.window->grabWindow().save(
            QStringLiteral(VELTRANE_SCREENSHOT_DIR "/vt_map_zoom100.png")));
        QCOMPARE(w.area->property("paintCount").toInt(), 1);
    }

    void aNewAppearanceRecoloursSeaLandAndMarkers() {
        test::MapWindow w;
        QVERIFY(w.open());
        w.setNodes(europe());
        QTRY_VERIFY(w.area->property("ready").toBool());
        // The sample points are worked out once: nothing in this test moves the view, so they stay
        // valid for each later picture.
        const QPoint france = w.markers->mapPosition(46.5, 2.5).toPoint();
        const QPoint sea = w.markers->mapPosition(45.0, -5.0).toPoint();
        const QPointF madrid = where(markerOf(w.markers, QStringLiteral("madrid")));
        // Paris carries the label "Pu1", up and to the right of its dot.
        const QPointF paris = where(markerOf(w.markers, QStringLiteral("paris")));
        // A label starts 12 from the marker's left edge, which is 4.5 right of the dot's centre,
        // and ends 2.5 above that centre. The area from 4 to the right and 22 up therefore takes
        // in the label's start.
        const QRect labelArea(paris.toPoint() + QPoint(4, -22), QSize(40, 22));
        auto countIn = [](const QImage& image, const QRect& area, QRgb colour) {
            int n = 0;
            // QRect's bottom and right are the last row and column inside the rectangle, so the
            // loops include them.
            for (int y = area.top(); y <= area.bottom(); ++y) {
                for (int x = area.left(); x <= area.right(); ++x) {
                    n += image.pixel(x, y) == colour ? 1 : 0;
                }
            }
            return n;
        };
        auto dark = [](theme::Role role) {
            return theme::value(role, theme::Appearance::Dark);
        };
        const int paints = w.area->property("paintCount").toInt();
        // No pixel has the dark label colour beforehand, so those counted later must come from the
        // change of appearance.
        QCOMPARE(countIn(w.window->grabWindow(), labelArea, dark(theme::Role::MapLabel)), 0);

        ThemeState::instance().setAppearance(theme::Appearance::Dark);
        // One new painting is expected for the whole change, although several colours change
        // together.
        QTRY_COMPARE(w.area->property("paintCount").toInt(), paints + 1);
        // The paint count does not prove that the new picture has reached the window, so the grab
        // is repeated until the land has its new colour.
        QTRY_COMPARE(w.window->grabWindow().pixel(france), dark(theme::Role::MapLand));
        const QImage image = w.window->grabWindow();
        QVERIFY(image.save(QStringLiteral(VELTRANE_SCREENSHOT_DIR "/vt_map_dark.png")));
        QCOMPARE(image.pixel(sea), dark(theme::Role::MapSea));
        QCOMPARE(image.pixel(madrid.toPoint()), dark(theme::Role::MapMarker));
        // The marker pictures were drawn anew: the label's box in the dark label colour.
        const int darkLabel = countIn(image, labelArea, dark(theme::Role::MapLabel));
        // Only a lower bound is checked, since the letters and smoothed edges take an amount of
        // the box that depends on the font.
        QVERIFY2(darkLabel > 40, qPrintable(QString::number(darkLabel)));

        // The theme state is shared by the process, so the test goes back to the light appearance,
        // checking the return on the way.
        ThemeState::instance().setAppearance(theme::Appearance::Light);
        QTRY_COMPARE(w.window->grabWindow().pixel(france), theme::light(theme::Role::MapLand));
        QCOMPARE(countIn(w.window->grabWindow(), labelArea, dark(theme::Role::MapLabel)), 0);
    }

    void newColoursAndBorderWidthRepaintTheCountries() {
        test::MapWindow w;
        QVERIFY(w.open());
        QTRY_VERIFY(w.area->property("ready").toBool());
        auto count = [](const QImage& image, QRgb colour) {
            // Only exact matches are counted; pixels blended along an edge belong to neither
            // colour.
            int n = 0;
            for (int y = 0; y < image.height(); ++y) {
                for (int x = 0; x < image.width(); ++x) {
                    n += image.pixel(x, y) == colour ? 1 : 0;
                }
            }
            return n;
        };
        // Inside France, away from its borders.
        const QPoint france = w.markers->mapPosition(46.5, 2.5).toPoint();
        QImage image = w.window->grabWindow();
        QCOMPARE(image.pixel(france), 0xFFF8F8FFu);
        // There is no red before the change, so red pixels found later can only be borders.
        QCOMPARE(count(image, 0xFFFF0000u), 0);

        w.area->setProperty("countryColor", QColor(0xFF, 0xE0, 0xC0));
        w.area->setProperty("borderColor", QColor(Qt::red));
        w.area->setProperty("borderWidth", 1.5);
        // The three properties are set without returning to the event loop and should lead to one
        // further painting: a count of 2, not 4.
        QTRY_COMPARE(w.area->property("paintCount").toInt(), 2);
        QVERIFY(w.area->property("ready").toBool());
        image = w.window->grabWindow();
        QCOMPARE(image.pixel(france), 0xFFFFE0C0u);
        // This test sets no nodes on purpose of the count: a label's box has the same colour as
        // the old land and would spoil the zero.
        QCOMPARE(count(image, 0xFFF8F8FFu), 0);
        // Lines 1.5 map pixels wide at four times the natural size: solid red where they run.
        const int red = count(image, 0xFFFF0000u);
        QVERIFY2(red > 2000, qPrintable(QString::number(red)));
    }

    void startsZoomedOnEurope() {
        test::MapWindow w;
        QVERIFY(w.open());
        QMatrix4x4 expected;
        expected.scale(4, 4);
        expected.translate(-420, -225);
        QCOMPARE(w.controller->value(), expected);
        // The map point (420, 225) is the top left of the first view. At scale 4 the window of 600
        // x 720 shows 150 x 180 map pixels from there.
        QCOMPARE(w.controller->toViewport(QPointF(420, 225)), QPointF(0, 0));
        QCOMPARE(w.window->color().isValid(), true);
        QCOMPARE(w.map->property("color").value<QColor>().rgba(), 0xFFADD8E6u);
    }

    void dragPansMapAndMarkersTogether() {
        test::MapWindow w;
        QVERIFY(w.open());
        w.setNodes(europe());
        const QPointF before = where(markerOf(w.markers, QStringLiteral("madrid")));
        const QPointF mapBefore = w.controller->toViewport(QPointF(500, 300));
        // Start the drag away from markers.
        QTest::mousePress(w.window.get(), Qt::LeftButton, {}, QPoint(550, 650));
        // The pointer moves in steps, as a real drag does. The whole way from the press, -50 and
        // -30, must reach the map, so the distance needed to recognise a drag may not be lost.
        QTest::mouseMove(w.window.get(), QPoint(530, 640));
        QTest::mouseMove(w.window.get(), QPoint(500, 620));
        QTest::mouseRelease(w.window.get(), Qt::LeftButton, {}, QPoint(500, 620));
        // A release while moving may start a fling, which would go on shifting the map during the
        // measurements.
        w.viewer->stopFling();
        const QPointF moved = w.controller->toViewport(QPointF(500, 300)) - mapBefore;
        QVERIFY(std::abs(moved.x() + 50) < 0.01);
        QVERIFY(std::abs(moved.y() + 30) < 0.01);
        const QPointF after = where(markerOf(w.markers, QStringLiteral("madrid")));
        // The marker must have moved by the same amount as the map point; an offset between the
        // two would let dots drift away from their places.
        QVERIFY(std::abs((after - before).x() - moved.x()) < 0.01);
        QVERIFY(std::abs((after - before).y() - moved.y()) < 0.01);
    }

    void viewStaysInsideTheMap_data() {
        QTest::addColumn<QPointF>("drag");
        // At scale 4 the map is 4036 x 2604 pixels, so a drag of 100000 exceeds it in either
        // direction and has to be held at the edge.
        QTest::newRow("far right") << QPointF(100000, 0);
        QTest::newRow("far left") << QPointF(-100000, 0);
        QTest::newRow("far down") << QPointF(0, 100000);
        QTest::newRow("far up") << QPointF(0, -100000);
    }
    void viewStaysInsideTheMap() {
        QFETCH(QPointF, drag);
        test::MapWindow w;
        QVERIFY(w.open());
        w.viewer->panBy(drag);
        const QRectF shown = w.controller->value().mapRect(QRectF(0, 0, 1009, 651));
        // The mapped map must cover the whole window, so no empty strip can show on any side.
        QVERIFY(shown.contains(QRectF(0, 0, 600, 720)));
        // And it touches the edge it was pushed against.
        if (drag.x() > 0) {
            QCOMPARE(shown.left(), 0.0);
        } else if (drag.x() < 0) {
            QVERIFY(std::abs(shown.right() - 600) < 0.01);
        } else if (drag.y() > 0) {
            QCOMPARE(shown.top(), 0.0);
        } else {
            QVERIFY(std::abs(shown.bottom() - 720) < 0.01);
        }
    }

    void wheelZoomsAroundThePointerWithinLimits() {
        test::MapWindow w;
        QVERIFY(w.open());
        const QPoint pointer(200, 300);
        // The map point under the pointer is remembered in scene coordinates; zooming about the
        // pointer must leave it there.
        const QPointF under = w.controller->toScene(pointer);
        auto wheel = [&](int notches) {
            // One notch is 120 units of angle. The empty pixel delta is what marks this as a mouse
            // wheel and not a touchpad.
            QWheelEvent event(pointer, w.window->mapToGlobal(pointer), QPoint(),
                              QPoint(0, 120 * notches), Qt::NoButton, Qt::NoModifier,
                              Qt::NoScrollPhase, false);
            QCoreApplication::sendEvent(w.window.get(), &event);
        };
        wheel(3);
        // Each notch multiplies the scale by e^0.1, so three give 4 * e^0.3, about 5.4.
        QVERIFY(std::abs(w.controller->scale() - 4 * std::exp(0.3)) < 1e-3);
        const QPointF stillUnder = w.controller->toScene(pointer);
        QVERIFY(std::abs(stillUnder.x() - under.x()) < 0.01);
        QVERIFY(std::abs(stillUnder.y() - under.y()) < 0.01);

        // Sixty notches would multiply by e^6, about 403, far past the upper limit, so the scale
        // must stop at 100.
        for (int i = 0; i < 60; ++i) {
            wheel(1);
        }
        QVERIFY(std::abs(w.controller->scale() - 100) < 1e-3);
        for (int i = 0; i < 120; ++i) {
            wheel(-1);
        }
        // At least 1, and no less than what keeps the 600 x 720 view covered (720 / 651).
        QVERIFY(std::abs(w.controller->scale() - 720.0 / 651.0) < 1e-3);
        // Height decides the lower limit: 720 / 651 is about 1.11, while the width would need only
        // 600 / 1009, about 0.59.
        QVERIFY(w.controller->value()
                    .mapRect(QRectF(0, 0, 1009, 651))
                    .contains(QRectF(0, 0, 600, 720)));
    }

    // On a laptop: a two-finger touchpad scroll (pixel deltas) pans and a pinch (native zoom
    // gestures) zooms about the fingers, while a mouse wheel (angle deltas only) zooms.
    void touchpadScrollPansAndPinchZooms() {
        test::MapWindow w;
        QVERIFY(w.open());
        const QPoint pointer(300, 360);
        const double scale = w.controller->scale();
        const QPointF before = w.controller->toViewport(QPointF(500, 300));
        auto scroll = [&](QPoint pixels, Qt::KeyboardModifiers modifiers) {
            // libinput reports an angle beside the pixels; the pixels are what a touchpad moved.
            QWheelEvent event(pointer, w.window->mapToGlobal(pointer), pixels, pixels * 4,
                              Qt::NoButton, modifiers, Qt::ScrollUpdate, false);
            QCoreApplication::sendEvent(w.window.get(), &event);
        };
        scroll(QPoint(30, -40), Qt::NoModifier);
        // The scale must be unchanged, which tells panning from zooming even though the event also
        // carries an angle.
        QCOMPARE(w.controller->scale(), scale);
        const QPointF moved = w.controller->toViewport(QPointF(500, 300)) - before;
        QVERIFY2(std::abs(moved.x() - 30) < 0.01 && std::abs(moved.y() + 40) < 0.01,
                 qPrintable(QStringLiteral("%1, %2").arg(moved.x()).arg(moved.y())));
        // With Ctrl held the same scroll zooms, as it does in browsers.
        scroll(QPoint(0, 20), Qt::ControlModifier);
        QVERIFY(w.controller->scale() > scale);

        const double zoomed = w.controller->scale();
        const QPointF under = w.controller->toScene(pointer);
        // The value of a zoom gesture is a relative step: 0.25 multiplies the scale by 1.25 and
        // the following 0.2 by 1.2, together 1.5.
        auto gesture = [&](Qt::NativeGestureType type, double value) {
            QNativeGestureEvent event(type, QPointingDevice::primaryPointingDevice(), 2, pointer,
                                      pointer, w.window->mapToGlobal(pointer), value, QPointF());
            QCoreApplication::sendEvent(w.window.get(), &event);
        };
        // Begin and end carry no zoom of their own, so the expected factor comes from the two
        // steps between them.
        gesture(Qt::BeginNativeGesture, 0);
        gesture(Qt::ZoomNativeGesture, 0.25);
        gesture(Qt::ZoomNativeGesture, 0.2);
        gesture(Qt::EndNativeGesture, 0);
        QVERIFY(std::abs(w.controller->scale() - zoomed * 1.25 * 1.2) < 1e-3);
        const QPointF stillUnder = w.controller->toScene(pointer);
        QVERIFY(std::abs(stillUnder.x() - under.x()) < 0.01);
        QVERIFY(std::abs(stillUnder.y() - under.y()) < 0.01);
    }

    void flingSlowsDownAndStops() {
        test::MapWindow w;
        QVERIFY(w.open());
        const QPointF start = w.controller->toViewport(QPointF(500, 300));
        // The velocity is in pixels per second. A negative x moves the map to the left, so the
        // distance travelled below comes out positive.
        w.viewer->fling(QPointF(-1500, 0));
        QVERIFY(w.viewer->flinging());
        QTRY_VERIFY_WITH_TIMEOUT(!w.viewer->flinging(), 5000);
        const double travelled = start.x() - w.controller->toViewport(QPointF(500, 300)).x();
        // Speed falls by e^-11.2 per second: about 1500 / 11.2 = 134 pixels in all.
        QVERIFY2(travelled > 120 && travelled < 136, qPrintable(QString::number(travelled)));

        // Slow releases do not fling.
        w.viewer->fling(QPointF(30, 0));
        QVERIFY(!w.viewer->flinging());
        // A fling into an edge stops there.
        w.viewer->fling(QPointF(1e7, 0));
        QTRY_VERIFY_WITH_TIMEOUT(!w.viewer->flinging(), 5000);
        // The map was pushed to the right, so it ends with its left edge on the window's left
        // edge.
        QCOMPARE(w.controller->value().mapRect(QRectF(0, 0, 1009, 651)).left(), 0.0);
    }

    void clicksOnMarkersReportNodes() {
        test::MapWindow w;
        QVERIFY(w.open());
        w.setNodes(europe());
        QSignalSpy points(w.map, SIGNAL(pointTap(QString)));
        QSignalSpy groups(w.map, SIGNAL(groupTap(QVariant)));
        auto* simpleMap = w.window->findChild<QQuickItem*>(QStringLiteral("vtMapSimpleMap"));
        QVERIFY(simpleMap);
        QSignalSpy countries(simpleMap, SIGNAL(countryTapped(QString, QString, QPointF)));

        const QPointF rome = where(markerOf(w.markers, QStringLiteral("rome")));
        // The offset (6, -6) is about 8.5 from the centre, outside the circle of radius 7.5 but
        // inside its 15 x 15 box. The box is what counts for a tap.
        QTest::mouseClick(w.window.get(), Qt::LeftButton, {}, (rome + QPointF(6, -6)).toPoint());
        QCOMPARE(points.size(), 1);
        QCOMPARE(points.at(0).at(0).toString(), QStringLiteral("rome"));

        const QPointF group = where(markerOf(w.markers, QStringLiteral("frankfurt")));
        // The same holds for a group: (-18, 18) is about 25.5 from the centre, beyond the radius
        // of 20 but within the 40 x 40 box.
        QTest::mouseClick(w.window.get(), Qt::LeftButton, {}, (group + QPointF(-18, 18)).toPoint());
        QCOMPARE(groups.size(), 1);
        QCOMPARE(groups.at(0).at(0).toStringList(),
                 (QStringList{QStringLiteral("frankfurt"), QStringLiteral("frankfurt-2")}));

        // Marker taps do not reach the country below; a tap beside the markers does.
        QCOMPARE(countries.size(), 0);
        const QPointF vienna = w.markers->mapPosition(48.2082, 16.3738);
        QTest::mouseClick(w.window.get(), Qt::LeftButton, {}, vienna.toPoint());
        QCOMPARE(countries.size(), 1);
        QCOMPARE(countries.at(0).at(0).toString(), QStringLiteral("at"));

        // A drag that starts on a marker pans, and taps nothing.
        const QMatrix4x4 before = w.controller->value();
        QTest::mousePress(w.window.get(), Qt::LeftButton, {}, rome.toPoint());
        // The first step goes 20 pixels, enough to turn the press into a drag, so the release must
        // not count as a tap.
        QTest::mouseMove(w.window.get(), (rome + QPointF(20, 0)).toPoint());
        QTest::mouseMove(w.window.get(), (rome + QPointF(60, 0)).toPoint());
        QTest::mouseRelease(w.window.get(), Qt::LeftButton, {}, (rome + QPointF(60, 0)).toPoint());
        w.viewer->stopFling();
        QVERIFY(w.controller->value() != before);
        // The counts are still those of the two clicks above, so the drag added no tap.
        QCOMPARE(points.size(), 1);
        QCOMPARE(groups.size(), 1);
    }

    void touchPansPinchesAndTaps() {
        test::MapWindow w;
        QVERIFY(w.open());
        w.setNodes(europe());
        QPointingDevice* screen = QTest::createTouchDevice();
        QSignalSpy points(w.map, SIGNAL(pointTap(QString)));

        // Two fingers spreading from 100 to 200 apart around (300, 400): twice the zoom, the
        // point between them stays put.
        const QPointF centre(300, 400);
        const QPointF under = w.controller->toScene(centre);
        const double scale = w.controller->scale();
        // The sequence is sent when the temporary object ends with the statement, so both fingers
        // arrive in one event.
        QTest::touchEvent(w.window.get(), screen)
            .press(0, QPoint(250, 400))
            .press(1, QPoint(350, 400));
        QTest::touchEvent(w.window.get(), screen)
            .move(0, QPoint(225, 400))
            .move(1, QPoint(375, 400));
        QTest::touchEvent(w.window.get(), screen)
            .move(0, QPoint(200, 400))
            .move(1, QPoint(400, 400));
        QTest::touchEvent(w.window.get(), screen)
            .release(0, QPoint(200, 400))
            .release(1, QPoint(400, 400));
        w.viewer->stopFling();
        // The factor is the ratio of the distances, 200 / 100. It counts from the press, not from
        // the moment the pinch was recognised.
        QVERIFY(std::abs(w.controller->scale() - 2 * scale) < 1e-3);
        const QPointF stillUnder = w.controller->toScene(centre);
        QVERIFY(std::abs(stillUnder.x() - under.x()) < 0.01);
        QVERIFY(std::abs(stillUnder.y() - under.y()) < 0.01);
        QCOMPARE(points.size(), 0);

        // A pinch that changes fingers on the way (a third finger lands, the second lifts) goes
        // on from where the new pair is: no jump of zoom or place.
        const QMatrix4x4 matrix = w.controller->value();
        QTest::touchEvent(w.window.get(), screen)
            .press(0, QPoint(250, 400))
            .press(1, QPoint(350, 400));
        QTest::touchEvent(w.window.get(), screen)
            .move(0, QPoint(250, 400))
            .move(1, QPoint(350, 400))
            .press(2, QPoint(450, 500));
        // The new pair is about 224 apart against 100 for the old one. Without a fresh starting
        // distance the zoom would jump by a factor of 2.24 although no finger moved.
        QTest::touchEvent(w.window.get(), screen)
            .move(0, QPoint(250, 400))
            .release(1, QPoint(350, 400))
            .move(2, QPoint(450, 500));
        QCOMPARE(w.controller->value(), matrix);
        QTest::touchEvent(w.window.get(), screen)
            .release(0, QPoint(250, 400))
            .release(2, QPoint(450, 500));
        w.viewer->stopFling();

        // One finger drags the map.
        const QPointF before = w.controller->toViewport(QPointF(500, 300));
        QTest::touchEvent(w.window.get(), screen).press(0, QPoint(500, 600));
        QTest::touchEvent(w.window.get(), screen).move(0, QPoint(480, 600));
        QTest::touchEvent(w.window.get(), screen).move(0, QPoint(440, 600));
        QTest::touchEvent(w.window.get(), screen).release(0, QPoint(440, 600));
        w.viewer->stopFling();
        // The finger went from 500 to 440, so the map point must have moved by -60, and adding 60
        // brings the difference to zero.
        QVERIFY(std::abs(w.controller->toViewport(QPointF(500, 300)).x() - before.x() + 60) < 0.01);

        // A touch on a dot taps it.
        const QPoint rome = where(markerOf(w.markers, QStringLiteral("rome"))).toPoint();
        // Press and release at the same place, without a move between them, make a tap.
        QTest::touchEvent(w.window.get(), screen).press(0, rome);
        QTest::touchEvent(w.window.get(), screen).release(0, rome);
        QCOMPARE(points.size(), 1);
        QCOMPARE(points.at(0).at(0).toString(), QStringLiteral("rome"));
    }

    // Moved to a screen of another pixel density, the window draws the marker pictures anew at
    // that density instead of stretching the old ones. Needs two screens: ctest runs this with
    // an offscreen platform of two screens (see CMakeLists.txt).
    void markersFollowThePixelDensityOfTheScreen() {
        QScreen* standard = nullptr;
        QScreen* dense = nullptr;
        // Screens are sorted by pixel ratio: 1.0 counts as standard and any other value as dense.
        // A pointer left null means that kind is absent and the test is skipped.
        for (QScreen* screen : QGuiApplication::screens()) {
            (screen->devicePixelRatio() == 1.0 ? standard : dense) = screen;
        }
        if (!standard || !dense) {
            QSKIP("needs the two-screen platform of test_vt_map_two_screens");
        }
        QCOMPARE(dense->devicePixelRatio(), 2.0);
        // The hardware path (textures), on the graphics backend that needs no GPU; this run
        // makes no other window before.
        QQuickWindow::setGraphicsApi(QSGRendererInterface::Null);
        test::MapWindow w;
        QVERIFY(w.open());
        // The window is put on the standard screen explicitly, so the starting ratio of 1 does not
        // depend on where the platform opens it.
        w.window->setScreen(standard);
        w.setNodes(europe());
        QTRY_COMPARE(w.markers->imageRatio(), 1.0);
        QTRY_COMPARE(w.markers->textureRatio(), 1.0);

        w.window->setScreen(dense);
        // The window's own ratio is awaited first, so a failure further down points to the markers
        // and not to the change of screen.
        QTRY_COMPARE(w.window->effectiveDevicePixelRatio(), 2.0);
        QTRY_COMPARE(w.markers->imageRatio(), 2.0);
        QTRY_COMPARE(w.markers->textureRatio(), 2.0);
    }

    void newNodesKeepZoomAndPosition() {
        test::MapWindow w;
        QVERIFY(w.open());
        w.setNodes(europe());
        // The view is moved away from its starting place first; otherwise a reset caused by new
        // nodes would go unnoticed.
        w.viewer->zoomAround(QPointF(100, 100), 2.0);
        const QMatrix4x4 view = w.controller->value();
        w.setNodes(europe().mid(0, 2));
        QCOMPARE(w.controller->value(), view);
        // The first two nodes, Paris and Frankfurt, are left. Groups and points are added up, so
        // the check says how many markers there are, not of which kind.
        QCOMPARE(w.markers->groupCount() + w.markers->pointCount(), 2);
        // An empty list must remove the last markers too, not leave the earlier ones standing.
        w.setNodes({});
        QCOMPARE(w.markers->groupCount() + w.markers->pointCount(), 0);
    }
};

QTEST_MAIN(TestVTMap)
#include "test_vt_map.moc"
