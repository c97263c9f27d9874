// The top bar's background: the diagonal gradient from corner to corner, at any size.

#include "veltrane_app/screens/shell/topbar_background.h"

#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QTest>
#include <algorithm>
#include <cstdlib>

using namespace veltrane;

namespace {
// The colours' distance, per channel at most.
int distance(QRgb a, QRgb b) {
    return std::max({std::abs(qRed(a) - qRed(b)), std::abs(qGreen(a) - qGreen(b)),
                     std::abs(qBlue(a) - qBlue(b))});
}
} // namespace

class TestTopbarBackground : public QObject {
    Q_OBJECT

private slots:
    void gradientRunsCornerToCorner_data() {
        QTest::addColumn<QSize>("size");
        QTest::newRow("the default window") << QSize(600, 64);
        QTest::newRow("a wide window") << QSize(1400, 64);
        QTest::newRow("square") << QSize(64, 64);
    }

    void gradientRunsCornerToCorner() {
        QFETCH(QSize, size);
        TopbarBackground bar;
        bar.setSize(size);
        QImage image(size, QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::red);
        {
            QPainter painter(&image);
            bar.paint(&painter);
        }
        const QRgb start = qRgb(0x1A, 0x2A, 0x63);
        const QRgb end = qRgb(0x10, 0x10, 0x2A);
        const int w = size.width() - 1;
        const int h = size.height() - 1;
        QVERIFY(distance(image.pixel(0, 0), start) <= 1);
        QVERIFY(distance(image.pixel(w, h), end) <= 1);
        // Every pixel painted, none left red.
        for (int y = 0; y <= h; y += 7) {
            for (int x = 0; x <= w; x += 13) {
                QVERIFY2(qRed(image.pixel(x, y)) <= 0x1A,
                         qPrintable(QStringLiteral("%1,%2").arg(x).arg(y)));
            }
        }
        // Diagonal, not across nor down: in a square the other two corners are both halfway.
        if (size.width() == size.height()) {
            QVERIFY(distance(image.pixel(w, 0), qRgb(0x15, 0x1D, 0x46)) <= 2);
            QVERIFY(distance(image.pixel(0, h), qRgb(0x15, 0x1D, 0x46)) <= 2);
        }
        // Along the top, the colour goes from the start towards the end.
        QVERIFY(qBlue(image.pixel(0, 0)) > qBlue(image.pixel(w / 2, 0)));
        QVERIFY(qBlue(image.pixel(w / 2, 0)) > qBlue(image.pixel(w, h)));
    }
};

QTEST_MAIN(TestTopbarBackground)
#include "test_topbar_background.moc"
