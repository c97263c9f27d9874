// The assembled map: viewer, countries and markers in a real (offscreen) window.

#include "map_test_support.h"

#include <QDir>
#include <QQmlExtensionPlugin>
#include <QSignalSpy>

Q_IMPORT_QML_PLUGIN(Veltrane_MapPlugin)

using namespace veltrane;
using veltrane::test::node;

class TestVTMap : public QObject {
    Q_OBJECT
private slots:
    void screenshot() {
        test::MapWindow w;
        QVERIFY(w.open());
        w.setNodes({node(48.8566, 2.3522, QStringLiteral("Pu1"), QStringLiteral("paris")),
                    node(50.1109, 8.6821, QStringLiteral("Master"), QStringLiteral("frankfurt")),
                    node(50.0, 8.7, QString(), QStringLiteral("frankfurt-2")),
                    node(52.52, 13.405, QString(), QStringLiteral("berlin")),
                    node(41.9028, 12.4964, QStringLiteral("Slave"), QStringLiteral("rome")),
                    node(40.4168, -3.7038, QString(), QStringLiteral("madrid"))});
        QTRY_VERIFY(w.area->property("paintCount").toInt() >= 1);
        const QImage image = w.window->grabWindow();
        QDir().mkpath(QStringLiteral(VELTRANE_SCREENSHOT_DIR));
        QVERIFY(image.save(QStringLiteral(VELTRANE_SCREENSHOT_DIR "/vt_map.png")));
    }
};

QTEST_MAIN(TestVTMap)
#include "test_vt_map.moc"
