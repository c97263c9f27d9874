// The touch canvas: drawn shapes made tappable, topmost first, only the latest painting answers;
// and a tap on the real map reaching the country under it.

#include "map_test_support.h"
#include "veltrane_app/components/map/canvas/canvas_touch_detector.h"
#include "veltrane_app/components/map/canvas/touchy_canvas.h"
#include "veltrane_app/components/map/data/s_map_world.h"
#include "veltrane_log/logger.h"

#include <QQmlExtensionPlugin>
#include <QSignalSpy>

// Checks that shapes drawn through a TouchyCanvas can be tapped. drawPath passes the path on to a
// MapCanvas and records it with its callbacks; a CanvasTouchDetector above the painted item hands
// a tap to the latest recording, where the topmost shape containing the point answers. The smaller
// tests call the detector directly and need no window. The last one loads the QML map and clicks
// in a real window, for which the statically linked plugin has to be imported here.
Q_IMPORT_QML_PLUGIN(Veltrane_MapPlugin)

using namespace veltrane;

namespace {

// Nothing is rasterised, only counted, so hits in these tests can come only from the recorded
// paths.
struct CountingCanvas final : MapCanvas {
    int draws = 0;
    void drawPath(const QPainterPath&, const Paint&) override { ++draws; }
};

QPainterPath square(double x, double y, double size) {
    QPainterPath path;
    path.addRect(x, y, size, size);
    return path;
}

// A detector with a painted child as the touch canvases' context, and a log of callbacks.
struct Fixture {
    // The detector is declared before its child so that it is built first and destroyed last. In
    // the other order the parent would delete a child that is a member and not on the heap.
    CanvasTouchDetector detector;
    QQuickItem painted{&detector};
    CountingCanvas canvas;
    QStringList calls;

    // The callback holds a pointer to this fixture, so the fixture must stay in place while shapes
    // refer to it. The name is captured by value because callers pass temporaries.
    GestureCallbackMap callback(const QString& name) {
        return TouchCanvasUtil::getGestureCallbackMap(
            [this, name](const GestureDetail&) { calls.append(name); });
    }
};

// A detail type the touch utilities do not know. Its type name is the text expected in the error
// message.
class LongPressDetails final : public GestureDetail {
public:
    QString typeName() const override { return QStringLiteral("LongPressDetails"); }
};

} // namespace

class TestTouchCanvas : public QObject {
    Q_OBJECT
private slots:
    void tapsReachTheTopmostShapeOnly_data() {
        QTest::addColumn<QPointF>("tap");
        QTest::addColumn<QStringList>("expected");
        // "a" is a square at (0,0) size 10; "b" overlaps its lower-right quarter; "c" is drawn
        // twice with one path (like a country's fill and outline).
        QTest::newRow("outside every path") << QPointF(50, 50) << QStringList{};
        QTest::newRow("only under a") << QPointF(2, 2) << QStringList{"a"};
        // The point (7, 7) is inside both a, from 0 to 10, and b, from 5 to 15; the shape drawn
        // last wins and a is not called.
        QTest::newRow("overlap: the later shape") << QPointF(7, 7) << QStringList{"b"};
        QTest::newRow("same path twice: once, the later")
            << QPointF(32, 32) << QStringList{"c-outline"};
    }
    void tapsReachTheTopmostShapeOnly() {
        QFETCH(QPointF, tap);
        QFETCH(QStringList, expected);
        Fixture f;
        TouchyCanvas touchy(&f.painted, f.canvas);
        QVERIFY(touchy.isListening());
        Paint paint;
        touchy.drawPath(square(0, 0, 10), paint, f.callback(QStringLiteral("a")));
        touchy.drawPath(square(5, 5, 10), paint, f.callback(QStringLiteral("b")));
        touchy.drawPath(square(30, 30, 5), paint, f.callback(QStringLiteral("c-fill")));
        touchy.drawPath(square(30, 30, 5), paint, f.callback(QStringLiteral("c-outline")));
        QCOMPARE(f.canvas.draws, 4);
        // Both drawings of the same path are kept as separate shapes, which is why the tap has to
        // choose the later one.
        QCOMPARE(touchy.shapeHandler().shapes().size(), 4u);
        QVERIFY(touchy.shapeHandler().clipItems().empty());

        f.detector.tapUp(tap);
        QCOMPARE(f.calls, expected);
    }

    void hitsUseTheFillRegionNotTheStroke() {
        Fixture f;
        TouchyCanvas touchy(&f.painted, f.canvas);
        Paint stroke{Qt::black, PaintingStyle::stroke, 8.0};
        touchy.drawPath(square(0, 0, 10), stroke, f.callback(QStringLiteral("a")));
        f.detector.tapUp(QPointF(11, 5)); // under the wide stroke, outside the path
        QVERIFY(f.calls.isEmpty());
        // The stroke reaches 4 inwards from each edge, so the centre is unpainted, yet it counts
        // as a hit because it lies within the path.
        f.detector.tapUp(QPointF(5, 5));
        QCOMPARE(f.calls, QStringList{QStringLiteral("a")});
    }

    void withoutADetectorShapesAreDrawnButNeverTapped() {
        // Without a parent item there is no detector to be found, so drawing goes on while
        // listening stays off.
        QQuickItem loose;
        CountingCanvas canvas;
        int calls = 0;
        TouchyCanvas touchy(&loose, canvas);
        QVERIFY(!touchy.isListening());
        Paint paint;
        touchy.drawPath(
            square(0, 0, 10), paint,
            TouchCanvasUtil::getGestureCallbackMap([&](const GestureDetail&) { ++calls; }));
        QCOMPARE(canvas.draws, 1);
        // A detector that is not above the painter hears nothing from it.
        CanvasTouchDetector elsewhere;
        QVERIFY(!elsewhere.hasListener());
        elsewhere.tapUp(QPointF(5, 5));
        QCOMPARE(calls, 0);
    }

    void hairlinePaintGetsARealWidth() {
        Fixture f;
        TouchyCanvas touchy(&f.painted, f.canvas);
        Paint hairline{Qt::black, PaintingStyle::stroke, 0.0};
        touchy.drawPath(square(0, 0, 10), hairline);
        // drawPath takes the paint by reference and raises a width of 0 in the caller's object
        // too, not just in the recorded shape. Widths above zero, such as 0.2 below, are left
        // alone.
        QCOMPARE(hairline.strokeWidth, 0.001);
        QCOMPARE(touchy.shapeHandler().shapes().front()->paint().strokeWidth, 0.001);
        Paint wide{Qt::black, PaintingStyle::stroke, 0.2};
        touchy.drawPath(square(0, 0, 10), wide);
        QCOMPARE(wide.strokeWidth, 0.2);
    }

    void onlyTheLatestPaintingAnswers() {
        Fixture f;
        Paint paint;
        {
            // This canvas is gone before the tap that follows, and its shapes still answer, so
            // what was recorded must outlive the canvas object.
            TouchyCanvas first(&f.painted, f.canvas);
            first.drawPath(square(0, 0, 10), paint, f.callback(QStringLiteral("old")));
        }
        f.detector.tapUp(QPointF(5, 5));
        QCOMPARE(f.calls, QStringList{QStringLiteral("old")});

        f.calls.clear();
        // A new canvas on the same item takes the place of the earlier one as listener; the old
        // shapes are dropped, not merged.
        TouchyCanvas second(&f.painted, f.canvas);
        second.drawPath(square(20, 0, 10), paint, f.callback(QStringLiteral("new")));
        f.detector.tapUp(QPointF(5, 5)); // only the old painting had a shape here
        QVERIFY(f.calls.isEmpty());
        f.detector.tapUp(QPointF(25, 5));
        QCOMPARE(f.calls, QStringList{QStringLiteral("new")});
    }

    void shapesWithoutTapCallbacksAreSkipped() {
        Fixture f;
        TouchyCanvas touchy(&f.painted, f.canvas);
        Paint paint;
        touchy.drawPath(square(0, 0, 10), paint, f.callback(QStringLiteral("below")));
        touchy.drawPath(square(0, 0, 10), paint, TouchCanvasUtil::getGestureCallbackMap({}));
        QVERIFY(touchy.shapeHandler().shapes().back()->registeredGestures().empty());
        // The top shape takes the tap (opaque) but has nothing to call.
        f.detector.tapUp(QPointF(5, 5));
        QVERIFY(f.calls.isEmpty());
    }

    void unknownGestureDetailIsAnError() {
        const LongPressDetails detail;
        try {
            TouchCanvasUtil::getPointFromGestureDetail(detail);
            QFAIL("expected an error");
        } catch (const TouchCanvasError& e) {
            QCOMPARE(e.message(),
                     QStringLiteral(
                         "gestureDetail.runTimeType = LongPressDetails is not recognized ! "));
        }
        QCOMPARE(TouchCanvasUtil::getPointFromGestureDetail(TapUpDetails(QPointF(3, 4))),
                 QPointF(3, 4));

        // Through the detector: logged, nothing called, nothing thrown at the event loop.
        Fixture f;
        TouchyCanvas touchy(&f.painted, f.canvas);
        Paint paint;
        touchy.drawPath(square(0, 0, 10), paint, f.callback(QStringLiteral("a")));
        QStringList errors;
        Logger::instance().setSink([&](LogLevel level, const QString& message) {
            if (level == LogLevel::Error) {
                errors.append(message);
            }
        });
        // The gesture is handed in directly because tapUp would build a detail of the known kind.
        f.detector.addGesture(Gesture{GestureType::onTapUp, std::make_shared<LongPressDetails>()});
        Logger::instance().setSink({});
        QVERIFY(f.calls.isEmpty());
        QCOMPARE(errors.size(), 1);
        QVERIFY(errors.first().contains(QStringLiteral("LongPressDetails is not recognized")));
    }

    void callbackMapHoldsOnlyGivenCallbacks() {
        // An empty function adds no entry, so a shape without a handler has an empty map and not a
        // callable that would throw.
        QCOMPARE(TouchCanvasUtil::getGestureCallbackMap({}).size(), 0u);
        const auto map = TouchCanvasUtil::getGestureCallbackMap([](const GestureDetail&) {});
        QCOMPARE(map.size(), 1u);
        QVERIFY(map.contains(GestureType::onTapUp));
    }

    // The real map: a click on a country reports its code, also when the map is fitted into a
    // smaller box (contain: scaled, centred).
    void tapOnTheMapReportsTheCountry_data() {
        QTest::addColumn<QSize>("box");
        QTest::newRow("natural size") << QSize(0, 0);
        // Contain scales by 504 / 1009, about 0.5, so the map is some 325 high and sits about 163
        // below the top of the box.
        QTest::newRow("fitted into a narrow box") << QSize(504, 651);
    }
    void tapOnTheMapReportsTheCountry() {
        QFETCH(QSize, box);
        QQmlEngine engine;
        engine.addImportPath(QStringLiteral("qrc:/"));
        QQmlComponent component(&engine);
        const QString size =
            box.isEmpty()
                ? QString()
                : QStringLiteral("width: %1; height: %2").arg(box.width()).arg(box.height());
        component.setData(QStringLiteral("import QtQuick\nimport Veltrane.Map\n"
                                         "Window { width: 1009; height: 651; visible: true\n"
                                         "  SimpleMap { objectName: \"map\"; %1 } }\n")
                              .arg(size)
                              .toUtf8(),
                          QUrl());
        // The window is declared after the engine and the component, so it is destroyed before
        // them.
        std::unique_ptr<QQuickWindow> window(qobject_cast<QQuickWindow*>(component.create()));
        QVERIFY2(window, qPrintable(component.errorString()));
        QVERIFY(QTest::qWaitForWindowExposed(window.get()));
        auto* map = window->findChild<QQuickItem*>(QStringLiteral("map"));
        auto* area = window->findChild<QQuickItem*>(QStringLiteral("simpleMapArea"));
        QVERIFY(map && area);
        // Painting happens once the window renders, so the count has to be awaited before any
        // click.
        QTRY_COMPARE(area->property("paintCount").toInt(), 1);
        QCOMPARE(area->property("pathCount").toInt(), 2 * 176);
        if (box.isEmpty()) {
            QCOMPARE(map->width(), 1009.0);
            QCOMPARE(map->height(), 651.0);
        }

        // The signal is declared in QML and has no C++ member to point to, hence the text form.
        QSignalSpy tapped(map, SIGNAL(countryTapped(QString, QString, QPointF)));
        auto click = [&](double latitude, double longitude) {
            // The position is computed in the map's natural size. mapToScene then applies any
            // scaling and centring of the area, so the same code serves both rows.
            const QPointF onMap = SMapWorld::attributes().latLongToPixels(
                LatLong{latitude, longitude}, 1009.0, 651.0);
            QTest::mouseClick(window.get(), Qt::LeftButton, {}, area->mapToScene(onMap).toPoint());
        };
        click(48.8566, 2.3522); // Paris
        QTRY_COMPARE(tapped.size(), 1);
        QCOMPARE(tapped.at(0).at(0).toString(), QStringLiteral("fr"));
        click(-15.7939, -47.8828); // Brasilia
        QTRY_COMPARE(tapped.size(), 2);
        QCOMPARE(tapped.at(1).at(0).toString(), QStringLiteral("br"));
        click(0.0, -30.0); // the Atlantic
        QCOMPARE(tapped.size(), 2);
    }
};

QTEST_MAIN(TestTouchCanvas)
#include "test_touch_canvas.moc"
