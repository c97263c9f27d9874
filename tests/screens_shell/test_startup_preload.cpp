// What the program prepares on worker threads while it builds its first frame: the landing
// page's pictures (the size each request is decoded at, what the image provider hands out, the
// preload the first frame takes them from), the window icon and the fonts.

#include "veltrane_app/components/vt_icons.h"
#include "veltrane_app/screens/app_shell.h"
#include "veltrane_app/screens/auth/landing_pictures.h"
#include "veltrane_app/utils/font_warm_up.h"
#include "veltrane_app/utils/pictures.h"

#include <QFontDatabase>
#include <QFontInfo>

#include <QFile>
#include <QGuiApplication>
#include <QIcon>
#include <QSet>
#include <QTest>

using namespace veltrane;

class TestStartupPreload : public QObject {
    Q_OBJECT

private slots:
    void decodedSize_data() {
        QTest::addColumn<QString>("id");
        QTest::addColumn<QSize>("stored");
        QTest::addColumn<QSize>("requested");
        QTest::addColumn<QSize>("expected");

        const QSize background(1200, 520);
        const QSize logo(700, 200);
        QTest::newRow("jpeg: nothing asked") << "background" << background << QSize() << background;
        QTest::newRow("jpeg: the stored size") << "background" << background << background
                                               << background;
        QTest::newRow("jpeg: larger than stored")
            << "background" << background << QSize(2400, 1040) << background;
        QTest::newRow("jpeg: half") << "background" << background << QSize(600, 260)
                                    << QSize(600, 260);
        // A request not of the picture's shape asks for the picture fitted into it.
        QTest::newRow("jpeg: wider than its shape")
            << "background" << background << QSize(900, 260) << QSize(600, 260);
        // One pixel more than a half does not fit a half: the next step up is the stored size.
        QTest::newRow("jpeg: just over half")
            << "background" << background << QSize(601, 261) << background;
        QTest::newRow("jpeg: a quarter") << "background" << background << QSize(300, 100)
                                         << QSize(300, 130);
        QTest::newRow("jpeg: an eighth")
            << "background" << background << QSize(100, 10) << QSize(150, 65);
        QTest::newRow("jpeg: only the width asked")
            << "background" << background << QSize(290, 0) << QSize(300, 130);
        QTest::newRow("jpeg: only the height asked")
            << "background" << background << QSize(-1, 200) << QSize(600, 260);
        QTest::newRow("png: fitted, keeping its aspect")
            << "logo" << logo << QSize(350, 200) << QSize(350, 100);
        QTest::newRow("png: only the height asked") << "logo" << logo << QSize(0, 50)
                                                    << QSize(175, 50);
        QTest::newRow("png: never larger than stored")
            << "logo" << logo << QSize(1400, 400) << logo;
        QTest::newRow("an unreadable picture") << "logo" << QSize() << QSize(350, 100) << QSize();
    }

    void decodedSize() {
        QFETCH(QString, id);
        QFETCH(QSize, stored);
        QFETCH(QSize, requested);
        QFETCH(QSize, expected);
        QCOMPARE(LandingPictures::decodedSize(id, stored, requested), expected);
    }

    void backgroundSizeSteps() {
        QCOMPARE(LandingPictures::backgroundSize(0), QSize(600, 260));
        QCOMPARE(LandingPictures::backgroundSize(600), QSize(600, 260));
        QCOMPARE(LandingPictures::backgroundSize(601), QSize(1200, 520));
        QCOMPARE(LandingPictures::backgroundSize(1920), QSize(1200, 520));
    }

    // The provider gives each picture at the size asked for, with the same pixels a plain read
    // scaled to that size gives.
    void providerDecodesAtTheRequestedSize_data() {
        QTest::addColumn<QString>("id");
        QTest::addColumn<QSize>("requested");
        QTest::addColumn<QSize>("expected");
        QTest::newRow("background, default window") << "background" << QSize(600, 260)
                                                    << QSize(600, 260);
        QTest::newRow("background, wide window") << "background" << QSize(1200, 520)
                                                 << QSize(1200, 520);
        QTest::newRow("logo at ratio 1") << "logo" << QSize(350, 100) << QSize(350, 100);
        QTest::newRow("logo at ratio 2") << "logo" << QSize(700, 200) << QSize(700, 200);
        QTest::newRow("logo, nothing asked") << "logo" << QSize() << QSize(700, 200);
        QTest::newRow("dark background") << "backgroundDark" << QSize(600, 260)
                                         << QSize(600, 260);
    }

    // The hills' dark counterpart: the white of the page goes, the drawing stays as one tone
    // lighter than the dark page, as strong as it was dark.
    void darkBackgroundKeepsTheDrawingWithoutTheWhite() {
        const QImage light = LandingPictures::picture(QStringLiteral("background"), QSize(600, 260));
        const QImage dark =
            LandingPictures::picture(QStringLiteral("backgroundDark"), QSize(600, 260));
        QCOMPARE(dark.size(), light.size());
        QVERIFY(dark.hasAlphaChannel());
        int whiteSeen = 0;
        int darkSeen = 0;
        for (int y = 0; y < light.height(); y += 4) {
            for (int x = 0; x < light.width(); x += 4) {
                const int lightness = qGray(light.pixel(x, y));
                const int alpha = qAlpha(dark.pixel(x, y));
                if (lightness > 250) {
                    ++whiteSeen;
                    QVERIFY2(alpha < 16, qPrintable(QStringLiteral("%1,%2").arg(x).arg(y)));
                } else if (lightness < 80) {
                    ++darkSeen;
                    QCOMPARE(alpha, 255);
                }
            }
        }
        // The picture has both: a white field above and the dark band at the bottom.
        QVERIFY(whiteSeen > 100);
        QVERIFY(darkSeen > 100);
    }

    void providerDecodesAtTheRequestedSize() {
        QFETCH(QString, id);
        QFETCH(QSize, requested);
        QFETCH(QSize, expected);
        LandingImageProvider provider;
        QSize size;
        const QImage image = provider.requestImage(id, &size, requested);
        QCOMPARE(image.size(), expected);
        QCOMPARE(size, expected);
        QVERIFY(!image.isNull());
        // The picture itself, not a blank one: many colours across it.
        QSet<QRgb> colours;
        for (int y = 0; y < image.height(); y += image.height() / 8) {
            for (int x = 0; x < image.width(); x += image.width() / 8) {
                colours.insert(image.pixel(x, y));
            }
        }
        QVERIFY2(colours.size() > 4, qPrintable(QString::number(colours.size())));
    }

    void unknownPictureIsAnErrorNotACrash() {
        QString error;
        QVERIFY(LandingPictures::picture(QStringLiteral("../veltrane_logo"), QSize(10, 10), &error)
                    .isNull());
        QVERIFY2(error.contains(QStringLiteral("../veltrane_logo")), qPrintable(error));
        LandingImageProvider provider;
        QSize size(5, 5);
        QVERIFY(provider.requestImage(QStringLiteral("nothing"), &size, QSize()).isNull());
        QVERIFY(size.isEmpty());
    }

    // The preload decodes what the default window asks for; the first request takes it, and
    // it is the same picture a decode on the spot gives. A later request decodes anew, and a
    // request of another size never gets the preloaded one.
    void preloadServesTheFirstMatchingRequest() {
        const QImage direct = LandingPictures::picture(QStringLiteral("background"), {600, 260});
        const QImage directLogo = LandingPictures::picture(QStringLiteral("logo"), {700, 200});

        LandingPictures::preload(2.0);
        QCOMPARE(LandingPictures::picture(QStringLiteral("logo"), {350, 100}).size(),
                 QSize(350, 100));
        const QImage background =
            LandingPictures::picture(QStringLiteral("background"), {1200, 520});
        QCOMPARE(background.size(), QSize(1200, 520));
        const QImage logo = LandingPictures::picture(QStringLiteral("logo"), {700, 200});
        QCOMPARE(logo, directLogo);
        // Taken once: the second request is a fresh decode, equal in pixels but not shared.
        const QImage again = LandingPictures::picture(QStringLiteral("logo"), {700, 200});
        QCOMPARE(again, logo);
        QVERIFY(again.constBits() != logo.constBits());

        // A second preload does nothing: the first one has run.
        LandingPictures::preload(1.0);
        QCOMPARE(LandingPictures::picture(QStringLiteral("background"), {600, 260}), direct);
    }

    // The compiled-in window icon: a picture at each stored size, a larger one scaled down to a
    // size between them, never one larger than asked.
    void windowIconGivesEachSize() {
        if (!QIcon::fromTheme(QStringLiteral("veltrane-ilvex")).isNull()) {
            QSKIP("an installed icon theme has the program's icon");
        }
        const QIcon icon = AppShell::windowIcon();
        QVERIFY(!icon.isNull());
        QCOMPARE(icon.availableSizes(),
                 (QList<QSize>{{16, 16}, {32, 32}, {64, 64}, {256, 256}}));
        for (int size : {16, 32, 64, 256}) {
            const QImage stored =
                readPicture(QStringLiteral(":/icons/veltrane-ilvex-%1.png").arg(size), "png");
            QVERIFY(!stored.isNull());
            QCOMPARE(icon.pixmap(QSize(size, size)).toImage(),
                     stored.convertToFormat(QImage::Format_ARGB32_Premultiplied));
        }
        QCOMPARE(icon.pixmap(QSize(48, 48)).size(), QSize(48, 48));
        QCOMPARE(icon.actualSize(QSize(48, 48)), QSize(48, 48));
        QCOMPARE(icon.pixmap(QSize(24, 24)).size(), QSize(24, 24));
        QCOMPARE(icon.actualSize(QSize(512, 512)), QSize(256, 256));
        QCOMPARE(icon.pixmap(QSize(512, 512)).size(), QSize(256, 256));
    }

    // Reading the pictures the program shows at start opens no picture plug-in but the one of
    // the pictures' own formats: a reader left to guess loads them all (SVG with its library).
    void picturesOpenOnlyTheirOwnFormatsPlugIn() {
        QVERIFY(!LandingPictures::picture(QStringLiteral("background"), {600, 260}).isNull());
        QVERIFY(!LandingPictures::picture(QStringLiteral("logo"), {350, 100}).isNull());
        QVERIFY(!AppShell::windowIcon().pixmap(QSize(32, 32)).isNull());
        QFile maps(QStringLiteral("/proc/self/maps"));
        QVERIFY(maps.open(QIODevice::ReadOnly));
        const QByteArray mapped = maps.readAll();
        for (const char* plugin : {"libqgif", "libqico", "libqsvg", "libqtiff", "libqwebp"}) {
            QVERIFY2(!mapped.contains(plugin), plugin);
        }
    }

    // The warm-up and the first icon, on two threads at once, add the icon font once; the
    // window's family and the icons' are then found.
    void fontWarmUpAddsTheIconFontOnce() {
        QString family;
        {
            const FontWarmUp warmUp;
            family = VTIcons::loadFont();
        }
        QVERIFY(!family.isEmpty());
        QCOMPARE(VTIcons::loadFont(), family);
        QCOMPARE(QFontDatabase::families().count(family), 1);
        QCOMPARE(QFontInfo(QFont(family)).family(), family);
        QCOMPARE(QFontInfo(QFont(QStringLiteral("Manrope"))).family(), QStringLiteral("Manrope"));
    }
};

QTEST_MAIN(TestStartupPreload)
#include "test_startup_preload.moc"
