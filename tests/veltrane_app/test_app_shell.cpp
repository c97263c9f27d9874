#include "veltrane_config/config.h"

#include <QProcess>
#include <QQmlApplicationEngine>
#include <QQmlExtensionPlugin>
#include <QQuickWindow>
#include <QRegularExpression>
#include <QTest>

Q_IMPORT_QML_PLUGIN(Veltrane_AppPlugin)

class TestAppShell : public QObject {
    Q_OBJECT
private slots:
    void versionOption()
    {
        QProcess p;
        p.start(QStringLiteral(VELTRANE_APP_BINARY), {QStringLiteral("--version")});
        QVERIFY(p.waitForFinished(30000));
        QCOMPARE(p.exitCode(), 0);
        const QString out = QString::fromUtf8(p.readAllStandardOutput()).trimmed();
        QCOMPARE(out, QStringLiteral("Veltrane Ilvex %1 (build %2)")
                          .arg(QStringLiteral(VELTRANE_APP_VERSION_FOR_TEST), QStringLiteral(VELTRANE_EXPECTED_SHA)));
        QVERIFY(QRegularExpression(QStringLiteral("^[0-9a-f]{6}$")).match(veltrane::Config::CI_COMMIT_SHA).hasMatch());
    }

    void helpListsOptionsAndEnvironment()
    {
        QProcess p;
        p.start(QStringLiteral(VELTRANE_APP_BINARY), {QStringLiteral("--help")});
        QVERIFY(p.waitForFinished(30000));
        QCOMPARE(p.exitCode(), 0);
        const QString out = QString::fromUtf8(p.readAllStandardOutput());
        for (const char* word : {"--version", "--help", "VELTRANE_PIPE_DIR", "XDG_CONFIG_HOME"}) {
            QVERIFY2(out.contains(QLatin1String(word)), word);
        }
    }

    void unknownOptionFails()
    {
        QProcess p;
        p.start(QStringLiteral(VELTRANE_APP_BINARY), {QStringLiteral("--frobnicate")});
        QVERIFY(p.waitForFinished(30000));
        QCOMPARE(p.exitCode(), 2);
        QVERIFY(p.readAllStandardError().contains("frobnicate"));
    }

    void windowOpensWithTitleAndSize()
    {
        QQmlApplicationEngine engine;
        engine.load(QUrl(QStringLiteral("qrc:/Veltrane/App/qml/Main.qml")));
        QCOMPARE(engine.rootObjects().size(), 1);
        auto* window = qobject_cast<QQuickWindow*>(engine.rootObjects().first());
        QVERIFY(window);
        QCOMPARE(window->title(), QStringLiteral("Veltrane Ilvex"));
        QCOMPARE(window->width(), 600);
        QCOMPARE(window->height(), 720);
        QVERIFY(window->findChild<QObject*>(QStringLiteral("loadingSpinner")));
    }
};

QTEST_MAIN(TestAppShell)
#include "test_app_shell.moc"
