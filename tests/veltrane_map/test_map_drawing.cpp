// Map drawing: projection numbers, the document's texts, the painter, and the embedded world map.

#include "veltrane_app/components/map/canvas/canvas_touch_detector.h"
#include "veltrane_app/components/map/data/s_map_world.h"
#include "veltrane_app/components/map/simple_map.h"

#include <QImage>
#include <QPainter>
#include <QRegularExpression>
#include <QSet>
#include <QTest>
#include <cmath>

using namespace veltrane;

namespace {

// Uses the same size and corners as the embedded world map, so pixel values carry over between
// tests. The sizes are written as 1009.0 and 651.0 because the reader refuses integers, and each
// corner text is longitude first.
MapJson documentWith(const MapJson& countries) {
    MapJson doc = {{"n", "Test"},
                   {"u", ""},
                   {"w", 1009.0},
                   {"h", 651.0},
                   {"g", {{"a", "-169.68,83.68"}, {"b", "190.3,-55.5"}}}};
    doc["i"] = countries;
    return doc;
}

MapJson country(const std::string& code, const std::vector<std::string>& commands) {
    return {{"n", ""}, {"u", code}, {"i", commands}};
}

// Records what a painter draws.
struct RecordingCanvas final : MapCanvas {
    struct Draw {
        QPainterPath path;
        Paint paint;
    };
    std::vector<Draw> draws;
    // Keeps copies in call order, so tests can compare draws after the painter is gone.
    void drawPath(const QPainterPath& path, const Paint& paint) override {
        draws.push_back({path, paint});
    }
};

const MapAttributes& world() {
    return SMapWorld::attributes();
}

} // namespace

class TestMapDrawing : public QObject {
    Q_OBJECT
private slots:
    // A y of -1 means the row checks x only. Longitudes are spread over the frame's 359.98
    // degrees: -175 counts as 185 and lands at about 994.1 of 1009, while -180 stays as it is and
    // lands at about -28.9, off the left edge.
    void latLongToPixels_data() {
        QTest::addColumn<double>("latitude");
        QTest::addColumn<double>("longitude");
        QTest::addColumn<double>("x");
        QTest::addColumn<double>("y");
        QTest::addColumn<double>("tolerance");
        // Here x is (51.632 + 169.68) / 359.98 * 1009, about 620.32. The expected values are
        // rounded to one decimal, hence the wider tolerance.
        QTest::newRow("Gulf point") << 24.288 << 51.632 << 620.3 << 393.8 << 0.05;
        QTest::newRow("top-left corner") << 83.68 << -169.68 << 0.0 << 0.0 << 1e-9;
        QTest::newRow("bottom-right corner") << -55.5 << 190.3 << 1009.0 << 651.0 << 1e-9;
        // Just east of the date line: drawn on the right end, as 185 degrees.
        QTest::newRow("-175 placed as 185")
            << 0.0 << -175.0 << (185.0 + 169.68) / 359.98 * 1009.0 << -1.0 << 1e-9;
        // -180 itself is not shifted: it lies left of the map.
        QTest::newRow("-180 not shifted")
            << 0.0 << -180.0 << (-180.0 + 169.68) / 359.98 * 1009.0 << -1.0 << 1e-9;
        QTest::newRow("south of the frame, not clamped")
            << -70.0 << 0.0 << 169.68 / 359.98 * 1009.0 << -1.0 << 1e-9;
    }
    void latLongToPixels() {
        QFETCH(double, latitude);
        QFETCH(double, longitude);
        QFETCH(double, x);
        QFETCH(double, y);
        QFETCH(double, tolerance);
        const QPointF p = world().latLongToPixels(LatLong{latitude, longitude}, 1009.0, 651.0);
        QVERIFY2(std::abs(p.x() - x) <= tolerance, qPrintable(QString::number(p.x(), 'g', 17)));
        if (y >= 0) {
            QVERIFY2(std::abs(p.y() - y) <= tolerance, qPrintable(QString::number(p.y(), 'g', 17)));
        }
    }

    // The frame runs from 83.68 down to -55.5, so -70 must fall below the bottom edge and 85 above
    // the top one. Points outside keep their true place and are not pulled to the border.
    void latitudesOutsideTheFrameAreNotClamped() {
        QVERIFY(world().latLongToPixels(LatLong{-70.0, 0.0}, 1009.0, 651.0).y() > 651.0);
        QVERIFY(world().latLongToPixels(LatLong{85.0, 0.0}, 1009.0, 651.0).y() < 0.0);
        // The equator's ordinate is 0, and the projection is odd.
        QCOMPARE(mercatorYProject(0.0), 0.0);
        QVERIFY(std::abs(mercatorYProject(45.0) + mercatorYProject(-45.0)) < 1e-15);
        // Mercator's ln(tan(45° + latitude / 2)): half of 45 degrees is pi/8. The argument is
        // therefore in degrees, and the result is about 0.881.
        QVERIFY(std::abs(mercatorYProject(45.0) - std::log(std::tan(M_PI / 4 + M_PI / 8))) < 1e-15);
    }

    // The text holds longitude before latitude, while the columns and LatLong itself put latitude
    // first.
    void latLongFromString_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<double>("latitude");
        QTest::addColumn<double>("longitude");
        QTest::addColumn<QString>("failing"); // the piece that cannot be read, if any
        // A null QString marks a row that must succeed. The literal "" in the last row gives an
        // empty but non-null string, which means that an empty piece must be reported.
        QTest::newRow("frame corner a") << "-169.68,83.68" << 83.68 << -169.68 << QString();
        QTest::newRow("frame corner b") << "190.3,-55.5" << -55.5 << 190.3 << QString();
        QTest::newRow("extra pieces ignored") << "1,2,zzz" << 2.0 << 1.0 << QString();
        QTest::newRow("bad longitude") << "abc,1" << 0.0 << 0.0 << "abc";
        // With no comma there is no second piece, and the error must name an empty text as its
        // source.
        QTest::newRow("missing latitude") << "12.5" << 0.0 << 0.0 << "";
    }
    void latLongFromString() {
        QFETCH(QString, text);
        QFETCH(double, latitude);
        QFETCH(double, longitude);
        QFETCH(QString, failing);
        try {
            const LatLong ll = LatLong::fromString(text);
            // Reached only when parsing did not throw, so a row that names a failing piece fails
            // here.
            QVERIFY2(failing.isNull(), "expected a number-format error");
            QCOMPARE(ll.latitude, latitude);
            QCOMPARE(ll.longitude, longitude);
        } catch (const NumberFormatError& e) {
            QVERIFY2(!failing.isNull(), e.what());
            QCOMPARE(e.message(), QStringLiteral("Invalid double"));
            QCOMPARE(e.source(), failing);
        }
    }

    void latLongEqualityAndText() {
        // The extra parentheses keep the commas inside the braces from splitting the macro's
        // argument.
        QVERIFY((LatLong{83.68, -169.68} == LatLong{83.68, -169.68}));
        QVERIFY(!(LatLong{83.68, -169.68} == LatLong{-169.68, 83.68}));
        QCOMPARE(LatLong::fromString(QStringLiteral("-169.68,83.68")), (LatLong{83.68, -169.68}));
        QCOMPARE((LatLong{83.68, -169.68}).toString(),
                 QStringLiteral("LatLong(latitude: 83.68, longitude: -169.68)"));
        // Whole numbers must still print with ".0".
        QCOMPARE((LatLong{0, 12}).toString(),
                 QStringLiteral("LatLong(latitude: 0.0, longitude: 12.0)"));
    }

    // The ratio is height over width: 651 / 1009 = 0.645193...
    void mapAttributesOfTheWorld() {
        QCOMPARE(world().toString(),
                 QStringLiteral("MapAttributes(mapWidth: 1009.0, mapHeight: 651.0, "
                                "topLeft: LatLong(latitude: 83.68, longitude: -169.68), "
                                "bottomRight: LatLong(latitude: -55.5, longitude: 190.3), "
                                "aspectRatio: 0.645193260654113)"));
    }

    // Two kinds of failure are kept apart. A missing or wrongly typed field gives MapDataError,
    // while a corner that is present but holds an unreadable number gives NumberFormatError. The
    // width 1009 without a decimal point counts as wrongly typed.
    void mapAttributesRejectBrokenDocuments_data() {
        QTest::addColumn<QByteArray>("json");
        QTest::addColumn<bool>("numberError");
        QTest::newRow("integer width")
            << QByteArray("{\"w\":1009,\"h\":651.0,\"g\":{\"a\":\"0,0\",\"b\":\"1,1\"}}") << false;
        QTest::newRow("text height")
            << QByteArray("{\"w\":1009.0,\"h\":\"651.0\",\"g\":{\"a\":\"0,0\",\"b\":\"1,1\"}}")
            << false;
        QTest::newRow("no frame") << QByteArray("{\"w\":1009.0,\"h\":651.0}") << false;
        QTest::newRow("one corner")
            << QByteArray("{\"w\":1009.0,\"h\":651.0,\"g\":{\"a\":\"0,0\"}}") << false;
        QTest::newRow("garbled corner")
            << QByteArray("{\"w\":1009.0,\"h\":651.0,\"g\":{\"a\":\"x,0\",\"b\":\"1,1\"}}") << true;
        QTest::newRow("not an object") << QByteArray("[1009.0]") << false;
    }
    void mapAttributesRejectBrokenDocuments() {
        QFETCH(QByteArray, json);
        QFETCH(bool, numberError);
        // Each row is valid JSON, so the errors under test come from fromJson and not from the
        // parser.
        const MapJson doc = MapJson::parse(json.toStdString());
        bool threwNumber = false;
        bool threwData = false;
        try {
            MapAttributes::fromJson(doc);
        } catch (const NumberFormatError&) {
            threwNumber = true;
        } catch (const MapDataError&) {
            threwData = true;
        }
        // A document that is accepted leaves both flags false, and one of these two compares then
        // fails.
        QCOMPARE(threwNumber, numberError);
        QCOMPARE(threwData, !numberError);
    }

    void cornerToCornerHalfSquare() {
        // Coordinates are fractions of the canvas, so the triangle has its corners at (0,0),
        // (1009,0) and (1009,651). Its long side is the canvas diagonal.
        const auto doc = std::make_shared<MapJson>(
            documentWith(MapJson::array({country("aa", {"m0,0", "l1,0", "l1,1", "c"})})));
        QImage image(1009, 651, QImage::Format_ARGB32);
        image.fill(Qt::white);
        {
            // The inner scope ends the painter before the pixels are read.
            QPainter p(&image);
            QPainterCanvas canvas(p);
            SimpleMapPainter(doc, QColor::fromRgba(0xFFF8F8FF), nullptr, {},
                             CountryBorder{QColor::fromRgba(0xFF708090), 0.2})
                .paint(canvas, QSizeF(1009, 651));
        }
        // Upper-right half filled, lower-left half untouched.
        QCOMPARE(image.pixel(900, 60), 0xFFF8F8FFu);
        // Close to the diagonal, which at x = 1000 lies at y = 645; 600 is above it and so filled.
        // At x = 100 the diagonal is at y = 65, which leaves the next point well outside.
        QCOMPARE(image.pixel(1000, 600), 0xFFF8F8FFu);
        QCOMPARE(image.pixel(100, 600), 0xFFFFFFFFu);
        QCOMPARE(image.pixel(20, 600), 0xFFFFFFFFu);
    }

    void eachCountryIsFilledThenOutlined() {
        const auto doc = std::make_shared<MapJson>(
            documentWith(MapJson::array({country("aa", {"m0,0", "l1,0", "l1,1", "c"}),
                                         country("bb", {"m0,0", "l0.5,1", "l0,1", "c"})})));
        RecordingCanvas canvas;
        SimpleMapPainter(doc, QColor::fromRgba(0xFFF8F8FF), nullptr, {},
                         CountryBorder{QColor::fromRgba(0xFF708090), 0.2})
            .paint(canvas, QSizeF(1009, 651));
        QCOMPARE(canvas.draws.size(), 4u);
        // Draws come in pairs, fill then outline of the same path, so even indexes are fills and
        // index 2 starts the second country.
        for (size_t i = 0; i < 4; i += 2) {
            QCOMPARE(canvas.draws[i].paint.style, PaintingStyle::fill);
            QCOMPARE(canvas.draws[i].paint.color.rgba(), 0xFFF8F8FFu);
            QCOMPARE(canvas.draws[i + 1].paint.style, PaintingStyle::stroke);
            QCOMPARE(canvas.draws[i + 1].paint.color.rgba(), 0xFF708090u);
            QCOMPARE(canvas.draws[i + 1].paint.strokeWidth, 0.2);
            QCOMPARE(canvas.draws[i].path, canvas.draws[i + 1].path);
        }
        // The second triangle reaches x = 0.5 and y = 1, which scales to 504.5 by 651.
        QCOMPARE(canvas.draws[2].path.boundingRect(), QRectF(0, 0, 504.5, 651));
        // QPainterPath defaults to odd-even filling, so the painter has to choose winding itself.
        QCOMPARE(canvas.draws[0].path.fillRule(), Qt::WindingFill);
    }

    // Letters other than m, l and c add nothing to the path, but their numbers are still read and
    // can still fail.
    void commands_data() {
        QTest::addColumn<QStringList>("commands");
        QTest::addColumn<int>("elements");    // elements of the resulting path
        QTest::addColumn<QString>("failing"); // the text that cannot be read, if any
        QTest::newRow("other command draws nothing") << QStringList{"x0.5,0.5"} << 0 << QString();
        // One move and two lines give three elements. Closing adds a fourth, the line back to the
        // start, because the last point differs from the first.
        QTest::newRow("other command between lines")
            << QStringList{"m0,0", "x0.5,0.5", "l1,0", "l1,1", "c"} << 4 << QString();
        QTest::newRow("extra pieces ignored") << QStringList{"m0,0,9", "l1,1"} << 2 << QString();
        // The letter is cut off before parsing, so the reported source is "abc" and not "labc".
        QTest::newRow("bad number") << QStringList{"labc,0.1"} << 0 << "abc";
        QTest::newRow("bad number in other command") << QStringList{"x0.5,y"} << 0 << "y";
        QTest::newRow("missing y") << QStringList{"m0.5"} << 0 << "";
        // An empty command has no letter to cut off; it must end in the number error too, with an
        // empty source.
        QTest::newRow("empty command") << QStringList{""} << 0 << "";
    }
    void commands() {
        QFETCH(QStringList, commands);
        QFETCH(int, elements);
        QFETCH(QString, failing);
        std::vector<std::string> texts;
        for (const auto& c : commands) {
            texts.push_back(c.toStdString());
        }
        // A good country first: it stays drawn when the second one fails.
        const auto doc = std::make_shared<MapJson>(documentWith(
            MapJson::array({country("aa", {"m0,0", "l1,0", "l1,1", "c"}), country("bb", texts)})));
        RecordingCanvas canvas;
        try {
            SimpleMapPainter(doc, Qt::white, nullptr, {}, CountryBorder{Qt::black, 0.2})
                .paint(canvas, QSizeF(1009, 651));
            QVERIFY2(failing.isNull(), "expected a number-format error");
            // A country whose path is empty is still filled and outlined, so the count is four in
            // each successful row.
            QCOMPARE(canvas.draws.size(), 4u);
            const QPainterPath& drawn = canvas.draws[2].path;
            // QPainterPath also calls a path empty when it holds a single starting move, so such a
            // path counts as 0 elements here.
            QCOMPARE(drawn.isEmpty() ? 0 : drawn.elementCount(), elements);
        } catch (const NumberFormatError& e) {
            QVERIFY2(!failing.isNull(), e.what());
            QCOMPARE(e.message(), QStringLiteral("Invalid double"));
            QCOMPARE(e.source(), failing);
            // Only the first country's fill and outline are there. The second fails while its path
            // is being built, before it draws.
            QCOMPARE(canvas.draws.size(), 2u);
        }
    }

    // Unlike an unreadable number, a wrongly shaped country stops the painter before any draw,
    // even though a good country comes first. All country objects are therefore read before
    // painting starts, and their command numbers only as each one is drawn.
    void brokenCountryObjectStopsBeforeDrawing_data() {
        QTest::addColumn<QByteArray>("json");
        QTest::newRow("no code") << QByteArray("{\"n\":\"\",\"i\":[\"m0,0\"]}");
        QTest::newRow("code not text") << QByteArray("{\"n\":\"\",\"u\":7,\"i\":[\"m0,0\"]}");
        QTest::newRow("commands not a list")
            << QByteArray("{\"n\":\"\",\"u\":\"aa\",\"i\":\"m0,0\"}");
        QTest::newRow("command not text") << QByteArray("{\"n\":\"\",\"u\":\"aa\",\"i\":[1]}");
        QTest::newRow("not an object") << QByteArray("\"aa\"");
    }
    void brokenCountryObjectStopsBeforeDrawing() {
        QFETCH(QByteArray, json);
        const auto doc = std::make_shared<MapJson>(documentWith(MapJson::array(
            {country("aa", {"m0,0", "l1,0", "l1,1", "c"}), MapJson::parse(json.toStdString())})));
        RecordingCanvas canvas;
        QVERIFY_THROWS_EXCEPTION(MapDataError, SimpleMapPainter(doc, Qt::white, nullptr, {},
                                                                CountryBorder{Qt::black, 0.2})
                                                   .paint(canvas, QSizeF(100, 100)));
        QCOMPARE(canvas.draws.size(), 0u);
    }

    // The two painters differ in fill color and border, and the answer is still no. Code that
    // changes these must not count on shouldRepaint to notice.
    void painterNeverAsksToRepaint() {
        const auto doc = SMapWorld::instructionsMercatorJSON();
        const SimpleMapPainter a(doc, Qt::white, nullptr, {}, CountryBorder{Qt::black, 0.2});
        const SimpleMapPainter b(doc, Qt::red, nullptr, {}, CountryBorder{Qt::blue, 1.0});
        QVERIFY(!a.shouldRepaint(a));
        QVERIFY(!b.shouldRepaint(a));
    }

    void worldDocumentInvariants() {
        const auto doc = SMapWorld::instructionsMercatorJSON();
        // Compares the pointers, not the contents: both calls must return the same object.
        QVERIFY(doc == SMapWorld::instructionsMercatorJSON()); // decoded once, shared
        QCOMPARE(doc->at("n").get<std::string>(), std::string("World Map"));
        // An integer here would make MapAttributes reject the document.
        QVERIFY(doc->at("w").is_number_float());
        QCOMPARE(doc->at("w").get<double>(), 1009.0);
        QCOMPARE(doc->at("h").get<double>(), 651.0);
        QCOMPARE(doc->at("g").at("a").get<std::string>(), std::string("-169.68,83.68"));
        QCOMPARE(doc->at("g").at("b").get<std::string>(), std::string("190.3,-55.5"));

        const auto& countries = doc->at("i");
        QCOMPARE(countries.size(), 176u);
        QSet<QString> codes;
        const QRegularExpression codeForm(QStringLiteral("^[a-z]{2}$"));
        size_t total = 0;
        for (const auto& object : countries) {
            const SimpleMapInstruction c = SimpleMapInstruction::fromJson(object);
            QVERIFY2(codeForm.match(c.u).hasMatch(), qPrintable(c.u));
            QVERIFY2(!codes.contains(c.u), qPrintable(c.u));
            codes.insert(c.u);
            QVERIFY(c.n.isEmpty());
            // Each outline starts with a move and has a single close, as its last command. Further
            // moves in between are not ruled out by these checks.
            QVERIFY2(c.i.first().startsWith(QLatin1Char('m')), qPrintable(c.u));
            QCOMPARE(c.i.last(), QStringLiteral("c"));
            QCOMPARE(c.i.count(QStringLiteral("c")), 1);
            // Stops one short of the end, because the final "c" carries no coordinates.
            for (qsizetype k = 0; k + 1 < c.i.size(); ++k) {
                const QStringList xy = c.i[k].mid(1).split(QLatin1Char(','));
                QCOMPARE(xy.size(), 2);
                const double x = parseMapDouble(xy[0]);
                const double y = parseMapDouble(xy[1]);
                // Coordinates are fractions of the map's width and height, so a value outside 0 to
                // 1 would draw beyond the canvas.
                QVERIFY2(x >= 0 && x <= 1 && y >= 0 && y <= 1, qPrintable(c.u + ' ' + c.i[k]));
            }
            total += static_cast<size_t>(c.i.size());
        }
        // Counts commands over all countries, closes included. A range is used so that small edits
        // to the outlines pass while a truncated or doubled document does not.
        QVERIFY2(total >= 9000 && total <= 11000, qPrintable(QString::number(total)));
        for (const char* code : {"xk", "sg", "hk", "cy", "so", "ru", "us"}) {
            QVERIFY2(codes.contains(QLatin1String(code)), code);
        }
        QVERIFY(!codes.contains(QStringLiteral("aq"))); // no Antarctica
    }

    // Ties the projection to the outlines: a known place has to fall inside the shape that carries
    // its country code. A shift in either one shows up here.
    void capitalsLieInTheirCountry_data() {
        QTest::addColumn<QString>("code");
        QTest::addColumn<double>("latitude");
        QTest::addColumn<double>("longitude");
        QTest::newRow("Paris") << "fr" << 48.8566 << 2.3522;
        QTest::newRow("Berlin") << "de" << 52.52 << 13.405;
        QTest::newRow("Madrid") << "es" << 40.4168 << -3.7038;
        QTest::newRow("Moscow") << "ru" << 55.7558 << 37.6173;
        QTest::newRow("Brasilia") << "br" << -15.7939 << -47.8828;
        QTest::newRow("Canberra") << "au" << -35.2809 << 149.13;
        QTest::newRow("Ottawa") << "ca" << 45.4215 << -75.6972;
        QTest::newRow("Beijing") << "cn" << 39.9042 << 116.4074;
        QTest::newRow("Nairobi") << "ke" << -1.2921 << 36.8219;
        QTest::newRow("New Delhi") << "in" << 28.6139 << 77.209;
        QTest::newRow("Pristina") << "xk" << 42.6629 << 21.1655;
        QTest::newRow("Nicosia") << "cy" << 35.1856 << 33.3823;
        QTest::newRow("Hargeisa (merged into Somalia)") << "so" << 9.56 << 44.065;
        QTest::newRow("Singapore") << "sg" << 1.3521 << 103.8198;
        QTest::newRow("Anadyr (east of 180)") << "ru" << 64.7337 << 177.4968;
        // -172 counts as 188 and lands at x of about 1002.6, so this part of Russia is found at
        // the right end of the map, beside Anadyr.
        QTest::newRow("Chukotka west of 180") << "ru" << 66.0 << -172.0;
    }
    void capitalsLieInTheirCountry() {
        QFETCH(QString, code);
        QFETCH(double, latitude);
        QFETCH(double, longitude);
        // The point and the path below must use the same size, or their pixel coordinates would
        // not be comparable.
        const QPointF at = world().latLongToPixels(LatLong{latitude, longitude}, 1009.0, 651.0);
        const auto& countries = SMapWorld::instructionsMercatorJSON()->at("i");
        for (const auto& object : countries) {
            const SimpleMapInstruction c = SimpleMapInstruction::fromJson(object);
            if (c.u == code) {
                // The path is built by the painter's own function, so the test checks the shape
                // that is really drawn.
                QVERIFY(SimpleMapPainter::pathOf(c, QSizeF(1009, 651)).contains(at));
                return;
            }
        }
        // Reached only if no country had the code, so a mistyped row fails instead of passing
        // unchecked.
        QFAIL("no such country");
    }
};

QTEST_MAIN(TestMapDrawing)
#include "test_map_drawing.moc"
