// Markers: grouping (against a plain transcription of the algorithm), group values, marker
// boxes and taps, and the marker layer following the viewer's matrix.

#include "map_test_support.h"
#include "veltrane_app/components/map/data/s_map_world.h"
#include "veltrane_log/logger.h"

#include <QJSEngine>
#include <QRandomGenerator>
#include <QSignalSpy>
#include <cmath>

using namespace veltrane;
using veltrane::test::node;

namespace {

// Checks how map positions are gathered into groups and single dots, in three stages. Bare points
// go through MapMarkers::group and are compared with fixed rows and with a slow reference on
// seeded random lists. MapPointDisplay, Circle and Label are then checked for boxes, parts and
// rendered pixels. Last, a VTMapMarker layer gets nodes and a TransformationController, and its
// markers are read back after matrix changes, taps and script input. The layer tests need no
// window and read results straight after each setter.
MapPoint point(double x, double y, const QString& id, const QString& label = {}) {
    MapPoint p;
    p.node = node(0, 0, label, id);
    p.x = x;
    p.y = y;
    p.label = label;
    return p;
}

// The grouping exactly as described: for each unvisited point, a cluster grown member by member,
// each member scanning the whole list in order. Quadratic; the reference for the fast one.
MapMarkers referenceGrouping(const std::vector<MapPoint>& points) {
    MapMarkers result;
    std::vector<bool> visited(points.size(), false);
    for (size_t i = 0; i < points.size(); ++i) {
        if (visited[i]) {
            continue;
        }
        // The cluster is also the work queue: the loop below reads it by index while appending to
        // its end. Members therefore stand in the order they were discovered, which the id
        // comparisons rely on.
        std::vector<size_t> cluster{i};
        // A point is marked when it is added, not when its own turn to scan comes, so no point can
        // enter the queue twice or end up in two clusters.
        visited[i] = true;
        // The size is read again on each pass because the body appends. An index is used since
        // push_back may move the vector's storage, which would invalidate an iterator.
        for (size_t k = 0; k < cluster.size(); ++k) {
            const MapPoint& member = points[cluster[k]];
            for (size_t j = 0; j < points.size(); ++j) {
                if (j == cluster[k] || visited[j]) {
                    continue;
                }
                const double dx = member.x - points[j].x;
                const double dy = member.y - points[j].y;
                // The limit is inclusive, so points exactly 17 apart join. With a NaN coordinate,
                // or two equal infinities whose difference is NaN, the comparison is false and the
                // points stay apart.
                if (std::sqrt(dx * dx + dy * dy) <= 17) {
                    cluster.push_back(j);
                    visited[j] = true;
                }
            }
        }
        // Seeds are taken in list order, so both result lists come out ordered by the first point
        // of each cluster.
        if (cluster.size() == 1) {
            result.points.push_back(points[i]);
        } else {
            std::vector<MapPoint> members;
            for (const size_t c : cluster) {
                members.push_back(points[c]);
            }
            // Position, label and count come from the group's own constructor. The reference is
            // thus independent only in who belongs together and in what order;
            // groupSitsAtTheAverage checks the averages against fixed numbers.
            result.groups.emplace_back(members);
        }
    }
    return result;
}

// List order is kept and nothing is sorted, so comparing two results also compares the order of
// their points.
QStringList idsOf(const std::vector<MapPoint>& points) {
    QStringList ids;
    for (const auto& p : points) {
        ids.append(p.node.id);
    }
    return ids;
}

// Groups as "a,b,c" texts and singles as ids, for comparisons.
QStringList groupIds(const MapMarkers& markers) {
    QStringList groups;
    for (const auto& g : markers.groups) {
        // The joined text is unambiguous only while ids contain no comma, which holds for the
        // letters and numbers used here.
        groups.append(idsOf(g.points).join(QLatin1Char(',')));
    }
    return groups;
}

using PointList = QList<QVariantList>; // each: x, y, id, label

// The first three columns must be present. The label is read with value(3), which yields an empty
// text for a row of three entries, where p[3] would be out of range.
std::vector<MapPoint> pointsOf(const PointList& list) {
    std::vector<MapPoint> points;
    for (const auto& p : list) {
        points.push_back(
            point(p[0].toDouble(), p[1].toDouble(), p[2].toString(), p.value(3).toString()));
    }
    return points;
}

} // namespace

// Each private slot is run by QTest as a test. A slot whose name ends in _data fills a table
// first, and its partner then runs once for each row, fetching the columns by name.
class TestMapMarkers : public QObject {
    Q_OBJECT
private slots:
    // The labels column holds one entry for each expected group, so a group without any labelled
    // member needs a list with one empty text, not an empty list.
    void grouping_data() {
        QTest::addColumn<PointList>("points");
        QTest::addColumn<QStringList>("groups"); // ids per group, in cluster order
        QTest::addColumn<QStringList>("singles");
        QTest::addColumn<QStringList>("labels"); // per group
        QTest::newRow("no nodes") << PointList{} << QStringList{} << QStringList{} << QStringList{};
        QTest::newRow("17 apart: a group")
            << PointList{{0.0, 0.0, "a"}, {17.0, 0.0, "b"}} << QStringList{"a,b"} << QStringList{}
            << QStringList{""};
        QTest::newRow("17.01 apart: two dots")
            << PointList{{0.0, 0.0, "a"}, {17.01, 0.0, "b"}} << QStringList{}
            << QStringList{"a", "b"} << QStringList{};
        QTest::newRow("diagonal 12,12 (16.97) joins")
            << PointList{{100.0, 100.0, "a"}, {112.0, 112.0, "b"}} << QStringList{"a,b"}
            << QStringList{} << QStringList{""};
        // The outer two are 30 apart, beyond the limit, and belong together only through the
        // middle one: membership passes from neighbour to neighbour.
        QTest::newRow("three in a line, 15 apart")
            << PointList{{0.0, 0.0, "a"}, {15.0, 0.0, "b"}, {30.0, 0.0, "c"}}
            << QStringList{"a,b,c"} << QStringList{} << QStringList{""};
        // A at 0 reaches C at 16 but not B at 32; C then reaches B, 16 further on. Discovery order
        // gives A,C,B although the list order is A,B,C.
        QTest::newRow("A, C, B: reached through C")
            << PointList{{0.0, 0.0, "A"}, {32.0, 0.0, "B"}, {16.0, 0.0, "C"}}
            << QStringList{"A,C,B"} << QStringList{} << QStringList{""};
        QTest::newRow("identical coordinates")
            << PointList{{5.0, 5.0, "a"}, {5.0, 5.0, "b"}} << QStringList{"a,b"} << QStringList{}
            << QStringList{""};
        // The member without a label must not leave a separator behind: the result is "Pu1,
        // Master" and not "Pu1, , Master".
        QTest::newRow("labels joined, empty ones left out")
            << PointList{{0.0, 0.0, "p", "Pu1"}, {1.0, 0.0, "q", ""}, {2.0, 0.0, "r", "Master"}}
            << QStringList{"p,q,r"} << QStringList{} << QStringList{"Pu1, Master"};
        // The point x is listed first, so its group comes first even though a lies further left.
        // The late b still belongs to the second group, which a opened.
        QTest::newRow("clusters in the order of their first point")
            << PointList{{500.0, 0.0, "x"},
                         {0.0, 0.0, "a"},
                         {501.0, 0.0, "y"},
                         {200.0, 0.0, "s"},
                         {1.0, 0.0, "b"}}
            << QStringList{"x,y", "a,b"} << QStringList{"s"} << QStringList{"", ""};
        // i and j share the same infinite x, but infinity minus infinity is NaN, so even these two
        // do not count as near each other.
        QTest::newRow("undefined positions stay single")
            << PointList{{qQNaN(), 0.0, "n"}, {qInf(), 0.0, "i"}, {qInf(), 0.0, "j"}}
            << QStringList{} << QStringList{"n", "i", "j"} << QStringList{};
        // At 1e13 a double still resolves about 0.002, so the distance of 10 is exact. Dividing by
        // 17 gives roughly 5.9e11, too large for a 32-bit integer, so the row would catch a cell
        // index kept in too narrow a type.
        QTest::newRow("huge coordinates still group")
            << PointList{{1e13, 0.0, "a"}, {1e13 + 10, 0.0, "b"}, {0.0, 0.0, "c"}}
            << QStringList{"a,b"} << QStringList{"c"} << QStringList{""};
    }
    void grouping() {
        QFETCH(PointList, points);
        QFETCH(QStringList, groups);
        QFETCH(QStringList, singles);
        QFETCH(QStringList, labels);
        const MapMarkers markers = MapMarkers::group(pointsOf(points));
        QCOMPARE(groupIds(markers), groups);
        QCOMPARE(idsOf(markers.points), singles);
        QStringList groupLabels;
        for (const auto& g : markers.groups) {
            groupLabels.append(g.label);
            // The count is held as text, so the number of members is formatted before the
            // comparison.
            QCOMPARE(g.count, QString::number(g.points.size()));
        }
        QCOMPARE(groupLabels, labels);
    }

    void groupSitsAtTheAverage() {
        // Neighbours are sqrt(15*15 + 3*3), about 15.3, apart and so form one chain. The expected
        // centre is 45 / 3 = 15 and 9 / 3 = 3.
        const MapMarkers markers =
            MapMarkers::group({point(0, 0, QStringLiteral("a")), point(15, 3, QStringLiteral("b")),
                               point(30, 6, QStringLiteral("c"))});
        QCOMPARE(markers.groups.size(), 1u);
        QCOMPARE(markers.groups[0].x, 15.0);
        QCOMPARE(markers.groups[0].y, 3.0);
        QCOMPARE(markers.groups[0].count, QStringLiteral("3"));
    }

    void averageValue_data() {
        QTest::addColumn<QList<double>>("values");
        QTest::addColumn<double>("average");
        QTest::newRow("one") << QList<double>{4.5} << 4.5;
        QTest::newRow("several") << QList<double>{1, 2, 3, 6} << 3.0;
        // Added in list order: (1e16 + 1) + 1 loses both ones.
        QTest::newRow("order of addition") << QList<double>{1e16, 1, 1} << 1e16 / 3;
    }
    void averageValue() {
        QFETCH(QList<double>, values);
        QFETCH(double, average);
        // The namespace is needed: inside this class the plain name finds the test slot and not
        // the free function.
        QCOMPARE(veltrane::averageValue(std::vector<double>(values.begin(), values.end())),
                 average);
    }

    // The grid-based grouping gives exactly the plain algorithm's groups, order and positions.
    void groupingMatchesThePlainAlgorithm() {
        // A fixed seed yields the same points on each run, so a failing round can be reproduced.
        QRandomGenerator random(20240611);
        for (int round = 0; round < 300; ++round) {
            // The upper bound is exclusive, giving 1 to 399 points. The empty list has its own row
            // in grouping_data.
            const int count = static_cast<int>(random.bounded(1, 400));
            // Clumps of varying density, some points on an integer grid (exact 17s), some
            // repeated.
            const double spread = std::pow(10.0, 1.0 + random.bounded(2.5));
            std::vector<MapPoint> points;
            for (int i = 0; i < count; ++i) {
                // Spreads run from 10, where all points lie within reach of each other, to about
                // 3162, where many stand alone. Centring on zero brings in negative coordinates,
                // for which rounding down and rounding towards zero give different grid cells.
                double x = random.bounded(spread) - spread / 2;
                double y = random.bounded(spread) - spread / 2;
                const int kind = static_cast<int>(random.bounded(10));
                // The first point has nothing to copy, so it keeps its random place when this kind
                // is drawn.
                if (kind == 0 && !points.empty()) {
                    // The coordinates are copied out before push_back below, which may move the
                    // vector and end the life of this reference.
                    const MapPoint& other =
                        points[random.bounded(static_cast<quint32>(points.size()))];
                    x = other.x;
                    y = other.y;
                } else if (kind == 1) {
                    x = std::round(x / 17) * 17;
                    y = std::round(y / 17) * 17;
                }
                // The index serves as id, so ids are unique within a round and a mismatch names
                // the points concerned.
                points.push_back(point(x, y, QString::number(i)));
            }
            const MapMarkers fast = MapMarkers::group(points);
            const MapMarkers plain = referenceGrouping(points);
            // The ids are compared before the positions. A difference in the number of groups
            // leaves the test here, so the loop below cannot index past the end of plain.groups.
            QCOMPARE(groupIds(fast), groupIds(plain));
            QCOMPARE(idsOf(fast.points), idsOf(plain.points));
            for (size_t g = 0; g < fast.groups.size(); ++g) {
                QCOMPARE(fast.groups[g].x, plain.groups[g].x);
                QCOMPARE(fast.groups[g].y, plain.groups[g].y);
            }
        }
    }

    void markerBoxesAndParts() {
        const MapPoint single = point(100, 50, QStringLiteral("n1"), QStringLiteral("Pu1"));
        const MapPointDisplay dot(&single, nullptr);
        // The box is 15 wide and centred on the point: 100 - 7.5 = 92.5 and 50 - 7.5 = 42.5.
        QCOMPARE(dot.box(), QRectF(92.5, 42.5, 15, 15));
        auto parts = dot.parts();
        // The size is checked before any indexing, because a failed QCOMPARE returns from the test
        // and so protects the reads below.
        QCOMPARE(parts.size(), 2u);
        QVERIFY(parts[0].circle);
        QCOMPARE(parts[0].circle->radius, 7.5);
        QCOMPARE(parts[0].circle->color.rgba(), 0xFF13BEE5u);
        QCOMPARE(parts[0].rect, QRectF(92.5, 42.5, 15, 15));
        QVERIFY(parts[1].label);
        // The label's box: 12 from the marker's left, its lower edge 10 above the marker's.
        const QRectF labelBox = parts[1].rect.marginsRemoved(Label::shadowReach());
        QCOMPARE(labelBox.left(), 92.5 + 12);
        QCOMPARE(labelBox.bottom(), 57.5 - 10);

        const MapPointGroup group(
            std::vector<MapPoint>{point(0, 0, QStringLiteral("a"), QStringLiteral("Pu1")),
                                  point(10, 0, QStringLiteral("b"))});
        const MapPointDisplay groupMarker(nullptr, &group);
        // The members average to (5, 0); half of 40 on each side gives the corner (-15, -20).
        QCOMPARE(groupMarker.box(), QRectF(-15, -20, 40, 40));
        parts = groupMarker.parts();
        QCOMPARE(parts.size(), 3u); // label under the two circles
        QVERIFY(parts[0].label);
        const QRectF groupLabel = parts[0].rect.marginsRemoved(Label::shadowReach());
        // A group's label sits at other offsets than a dot's: 40 from the left edge, and its lower
        // edge 30 above the marker's, here 20 - 30 = -10.
        QCOMPARE(groupLabel.left(), -15.0 + 40);
        QCOMPARE(groupLabel.bottom(), 20.0 - 30);
        QCOMPARE(parts[1].circle->radius, 20.0);
        // An 8-bit alpha cannot be exactly one half: 127 / 255 is 0.498 and 128 / 255 is 0.502,
        // hence the tolerance.
        QVERIFY(std::abs(parts[1].circle->color.alphaF() - 0.5f) < 0.01f);
        QCOMPARE(parts[2].circle->radius, 14.0);
        QCOMPARE(parts[2].circle->text, QStringLiteral("2"));
        QCOMPARE(parts[2].circle->fontSize, 18.6);

        // No label without text.
        const MapPoint bare = point(0, 0, QStringLiteral("n2"));
        QCOMPARE(MapPointDisplay(&bare, nullptr).parts().size(), 1u);
    }

    void markerNeedsExactlyOneOfPointAndGroup() {
        const MapPoint single = point(0, 0, QStringLiteral("a"));
        const MapPointGroup group(std::vector<MapPoint>{point(0, 0, QStringLiteral("a")),
                                                        point(1, 0, QStringLiteral("b"))});
        try {
            MapPointDisplay(&single, &group);
            // Reached only if the constructor accepted both pointers. The explicit try block is
            // there to compare the message; the case with neither pointer checks the type alone.
            QFAIL("expected an error");
        } catch (const std::invalid_argument& e) {
            QCOMPARE(QString::fromUtf8(e.what()),
                     QStringLiteral("Either point or group can be specified, but not both"));
        }
        QVERIFY_THROWS_EXCEPTION(std::invalid_argument, MapPointDisplay(nullptr, nullptr));
    }

    void markerPicturesAreDrawn() {
        // The dot, the group's count and the label's box and shadow really reach the picture.
        const QImage dot = Circle{7.5, 0, {}, QColor::fromRgba(0xFF13BEE5)}.render(2.0);
        // The diameter of 15 times the pixel ratio of 2 gives 30 pixels a side.
        QCOMPARE(dot.size(), QSize(30, 30));
        QCOMPARE(dot.pixel(15, 15), 0xFF13BEE5u);
        QCOMPARE(qAlpha(dot.pixel(0, 0)), 0);
        const QImage count =
            Circle{14, 18.6, QStringLiteral("8"), QColor::fromRgba(0xFF13BEE5)}.render(1.0);
        bool white = false;
        // The scan covers the middle of the 28 pixel picture, since the glyph's exact place
        // depends on the font. The fill has a red value of only 0x13, so a pixel with all channels
        // above 200 must come from the text.
        for (int x = 8; x < 20 && !white; ++x) {
            for (int y = 6; y < 22 && !white; ++y) {
                white = qRed(count.pixel(x, y)) > 200 && qBlue(count.pixel(x, y)) > 200 &&
                        qGreen(count.pixel(x, y)) > 200;
            }
        }
        QVERIFY(white);
        const Label label{12, 10, QStringLiteral("Master")};
        const QImage picture = label.render(1.0);
        const QMarginsF reach = Label::shadowReach();
        const QRectF box = label.boxIn({15, 15});
        const QSizeF logical = box.size().grownBy(reach);
        // The picture covers the box plus the shadow on all sides, rounded up so that a fractional
        // size is not cut off.
        QCOMPARE(picture.size(),
                 QSize(int(std::ceil(logical.width())), int(std::ceil(logical.height()))));
        // Box colour just inside the left padding, shadow below the box.
        QCOMPARE(picture.pixel(int(reach.left()) + 3, int(reach.top() + box.height() / 2)),
                 0xFFF8F8FFu);
        const int belowBox = int(reach.top() + box.height()) + 2;
        QVERIFY(qAlpha(picture.pixel(picture.width() / 2, belowBox)) > 0);
        const Label empty{0, 0, {}};
        QVERIFY(empty.boxIn({15, 15}).isNull());
    }

    void mapNodeEqualityIgnoresLabelAndId() {
        const MapNode a = node(48.85, 2.35, QStringLiteral("Pu1"), QStringLiteral("x"));
        const MapNode b = node(48.85, 2.35, QString(), QStringLiteral("y"));
        // Label and id match those of a, so the inequality below can come only from the longitude.
        const MapNode c = node(48.85, 2.36, QStringLiteral("Pu1"), QStringLiteral("x"));
        QVERIFY(a == b);
        QVERIFY(!(a == c));
        // Equal nodes need equal hashes, or hash-based containers would treat them as different
        // keys.
        QCOMPARE(qHash(a), qHash(b));
    }

    // The layer, driven by a controller without a window: positions follow the matrix.
    void layerFollowsTheMatrix() {
        TransformationController controller;
        QMatrix4x4 initial;
        // Each QMatrix4x4 call multiplies from the right, so a point is first translated and then
        // scaled: (x - 420) * 4, as in the expected value further down.
        initial.scale(4, 4);
        initial.translate(-420, -225);
        controller.setValue(initial);
        VTMapMarker layer;
        layer.setTransformationController(&controller);
        const MapNode paris = node(48.8566, 2.3522, QStringLiteral("Pu1"), QStringLiteral("paris"));
        layer.setNodeList({paris});

        const QPointF onMap = SMapWorld::attributes().latLongToPixels(
            LatLong{paris.latitude, paris.longitude}, 1009, 651);
        const QPointF expected = (onMap - QPointF(420, 225)) * 4;
        QVERIFY(std::abs(layer.mapPosition(LatLong{paris.latitude, paris.longitude}).x() -
                         expected.x()) < 1e-3);
        QCOMPARE(layer.pointCount(), 1);
        QVERIFY(std::abs(layer.markers().points[0].x - expected.x()) < 1e-3);
        QVERIFY(std::abs(layer.markers().points[0].y - expected.y()) < 1e-3);

        QMatrix4x4 moved;
        moved.translate(10, -5);
        // With the move on the left it is applied last, in viewport pixels. The markers shift by
        // 10 and -5, not by four times that.
        controller.setValue(moved * initial);
        QVERIFY(std::abs(layer.markers().points[0].x - (expected.x() + 10)) < 1e-3);
        QVERIFY(std::abs(layer.markers().points[0].y - (expected.y() - 5)) < 1e-3);
    }

    void zoomingSplitsAGroupAndIdenticalNodesNever() {
        TransformationController controller;
        VTMapMarker layer;
        layer.setTransformationController(&controller);
        // Frankfurt and a node 0.1 degree away, plus two nodes at one place.
        layer.setNodeList({node(50.11, 8.68, {}, QStringLiteral("f1")),
                           node(50.01, 8.68, {}, QStringLiteral("f2")),
                           node(40.0, -3.7, {}, QStringLiteral("m1")),
                           node(40.0, -3.7, {}, QStringLiteral("m2"))});
        // The first pair is still within 17 here. For it to part at scale 100, its nodes must be
        // more than 17 / 100 = 0.17 map pixels apart, while the distance of the second pair stays
        // zero at any scale.
        QCOMPARE(layer.groupCount(), 2);
        QMatrix4x4 zoomed;
        zoomed.scale(100, 100);
        controller.setValue(zoomed);
        QCOMPARE(layer.groupCount(), 1);
        QCOMPARE(layer.pointCount(), 2);
        QCOMPARE(idsOf(layer.markers().groups[0].points),
                 (QStringList{QStringLiteral("m1"), QStringLiteral("m2")}));
    }

    void tapsHitTheTopmostMarkerBox() {
        TransformationController controller; // identity: map pixels are screen pixels
        VTMapMarker layer;
        layer.setTransformationController(&controller);
        // The layer gets the same attributes the helper below inverts, so the nodes land on the
        // intended pixels.
        layer.setMapAttributes(SMapWorld::attributes());
        // A group of three (ids in cluster order a, c, b) and a single dot over its edge.
        const MapAttributes& attributes = SMapWorld::attributes();
        auto at = [&](double x, double y, const QString& id) {
            // The node whose map position is (x, y): invert the projection numerically.
            const double lon =
                attributes.topLeft.longitude +
                x / 1009.0 * (attributes.bottomRight.longitude - attributes.topLeft.longitude);
            double lo = -85;
            double hi = 85;
            // Each pass halves the interval of 170 degrees, and 200 passes go far beyond the
            // precision of a double, so no stopping test is needed.
            for (int i = 0; i < 200; ++i) {
                // Screen y grows southwards. A result below the wanted y means mid is too far
                // south, so the lower bound rises to it; otherwise the upper bound drops.
                const double mid = (lo + hi) / 2;
                (attributes.latLongToPixels(LatLong{mid, lon}, 1009, 651).y() > y ? lo : hi) = mid;
            }
            return node((lo + hi) / 2, lon, {}, id);
        };
        // a and b are 32 apart and are linked by c halfway, which gives the order a, c, b. The dot
        // is sqrt(8*8 + 30*30), about 31, from b and stays single.
        layer.setNodeList({at(500, 300, QStringLiteral("a")), at(532, 300, QStringLiteral("b")),
                           at(516, 300, QStringLiteral("c")), at(540, 330, QStringLiteral("dot"))});
        QCOMPARE(layer.groupCount(), 1);
        QCOMPARE(layer.pointCount(), 1);
        QSignalSpy points(&layer, &VTMapMarker::pointTap);
        QSignalSpy groups(&layer, &VTMapMarker::groupTap);

        QVERIFY(layer.tapAt(QPointF(516, 300))); // the group's centre
        QCOMPARE(groups.size(), 1);
        QCOMPARE(groups.at(0).at(0).toStringList(),
                 (QStringList{QStringLiteral("a"), QStringLiteral("c"), QStringLiteral("b")}));
        QVERIFY(layer.tapAt(QPointF(534, 324))); // in both boxes: the dot lies on top
        QCOMPARE(points.size(), 1);
        QCOMPARE(points.at(0).at(0).toString(), QStringLiteral("dot"));
        // A miss returns false and emits neither signal, so the total below is still 2.
        QVERIFY(!layer.tapAt(QPointF(600, 300)));
        QCOMPARE(points.size() + groups.size(), 2);
    }

    void nodesFromScriptObjects() {
        QJSEngine engine;
        // Entry 1 has a text for its latitude and entry 2 is no object. Each is dropped with one
        // error, while the entries around them are kept.
        const QJSValue nodes = engine.evaluate(
            QStringLiteral("[{latitude: 48.85, longitude: 2.35, label: 'Pu1', id: 'paris'},"
                           " {latitude: 'north', longitude: 2, id: 'broken'},"
                           " 7,"
                           " {latitude: 52.52, longitude: 13.4, id: 'berlin'}]"));
        QStringList errors;
        Logger::instance().setSink([&](LogLevel level, const QString& message) {
            if (level == LogLevel::Error) {
                errors.append(message);
            }
        });
        VTMapMarker layer;
        layer.setNodes(QVariant::fromValue(nodes));
        // The sink refers to the local error list, so it is removed before any check. A check
        // failing earlier would return and leave the shared logger calling into a dead variable.
        Logger::instance().setSink({});
        QCOMPARE(layer.nodeList().size(), 2);
        QCOMPARE(layer.nodeList()[0].label, QStringLiteral("Pu1"));
        // Kept nodes close up: the script's entry 3 becomes index 1, whereas the error text counts
        // by the script's own positions.
        QCOMPARE(layer.nodeList()[1].id, QStringLiteral("berlin"));
        QCOMPARE(errors.size(), 2);
        QVERIFY(errors[0].contains(QStringLiteral("node 1")));

        layer.setNodes(QVariant::fromValue(QList<MapNode>{node(1, 2, {}, QStringLiteral("x"))}));
        QCOMPARE(layer.nodeList().size(), 1);
        // An invalid value clears the list, and the markers go with it.
        layer.setNodes(QVariant());
        QCOMPARE(layer.nodeList().size(), 0);
        QCOMPARE(layer.groupCount() + layer.pointCount(), 0);
    }
};

QTEST_MAIN(TestMapMarkers)
#include "test_map_markers.moc"
