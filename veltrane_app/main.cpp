#include "veltrane_app/command_line.h"
#include "veltrane_config/config.h"

#include <QGuiApplication>
#include <QQmlApplicationEngine>
#include <QQmlExtensionPlugin>
#include <QQuickStyle>

Q_IMPORT_QML_PLUGIN(Veltrane_AppPlugin)

int main(int argc, char* argv[]) {
    {
        // Options that only print are answered before a window system is needed.
        QStringList arguments;
        for (int i = 0; i < argc; ++i) {
            arguments << QString::fromLocal8Bit(argv[i]);
        }
        const auto result = veltrane::parseCommandLine(arguments);
        if (result.exitCode) {
            return *result.exitCode;
        }
    }

    QGuiApplication app(argc, argv);
    QGuiApplication::setApplicationName(veltrane::Config::APP_NAME);
    QGuiApplication::setApplicationVersion(veltrane::Config::APP_VERSION);
    QGuiApplication::setOrganizationName(QStringLiteral("Veltrane"));
    QQuickStyle::setStyle(QStringLiteral("Basic"));

    QQmlApplicationEngine engine;
    QObject::connect(
        &engine, &QQmlApplicationEngine::objectCreationFailed, &app,
        [] { QCoreApplication::exit(1); }, Qt::QueuedConnection);
    engine.load(QUrl(QStringLiteral("qrc:/Veltrane/App/qml/Main.qml")));
    return QGuiApplication::exec();
}
