#include "veltrane_app/command_line.h"
#include "veltrane_app/components/theme_state.h"
#include "veltrane_app/screens/app_shell.h"
#include "veltrane_app/screens/auth/landing_pictures.h"
#include "veltrane_app/utils/appearance_controller.h"
#include "veltrane_app/utils/font_warm_up.h"
#include "veltrane_client/termination_signals.h"
#include "veltrane_config/config.h"
#include "veltrane_i18n/locale_settings.h"
#include "veltrane_log/logger.h"
#include "veltrane_runtime/preferences.h"
#include "veltrane_runtime/run_on_boot_desktop.h"
#include "veltrane_runtime/session_bus.h"
#include "veltrane_runtime/single_instance.h"

#include <QGuiApplication>
#include <QQmlApplicationEngine>
#include <QQmlExtensionPlugin>
#include <cstdio>
#include <cstdlib>

Q_IMPORT_QML_PLUGIN(Veltrane_AppPlugin)
Q_IMPORT_QML_PLUGIN(Veltrane_I18nPlugin)
Q_IMPORT_QML_PLUGIN(Veltrane_ComponentsPlugin)
Q_IMPORT_QML_PLUGIN(Veltrane_MapPlugin)

int main(int argc, char* argv[]) {
    bool startHidden = false;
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
        startHidden = result.hidden;
        // Without a display Qt would abort with advice about reinstalling: say what is missing.
        const QString noDisplay =
            veltrane::missingDisplayMessage(arguments, QProcessEnvironment::systemEnvironment());
        if (!noDisplay.isEmpty()) {
            std::fprintf(stderr, "%s\n", noDisplay.toLocal8Bit().constData());
            return 1;
        }
    }

    // A second launch (the menu entry clicked while the program runs from the autostart entry)
    // shows the running window instead of opening a second one with a link of its own.
    switch (veltrane::SingleInstance::claim()) {
    case veltrane::SingleInstance::Outcome::HandedOver:
        return 0;
    case veltrane::SingleInstance::Outcome::NotAnswered:
        return 1;
    case veltrane::SingleInstance::Outcome::Primary:
        break;
    }

    QGuiApplication app(argc, argv);
    // The loading screen's pictures are decoded, and the fonts looked up, on worker threads
    // while the window is built.
    veltrane::LandingPictures::preload(app.devicePixelRatio());
    const veltrane::FontWarmUp fontWarmUp;
    if (veltrane::SingleInstance::primary().listen()) {
        QObject::connect(
            &veltrane::SingleInstance::primary(), &veltrane::SingleInstance::activationRequested,
            &app, [](const QString& token) { veltrane::AppShell::instance().showWindow(token); });
    }
    QGuiApplication::setApplicationName(veltrane::Config::APP_NAME);
    QGuiApplication::setApplicationVersion(veltrane::Config::APP_VERSION);
    QGuiApplication::setOrganizationName(QStringLiteral("Veltrane"));
    QGuiApplication::setDesktopFileName(QStringLiteral("veltrane-ilvex"));

    using namespace veltrane;
    VeltranePreferences::init();
    VeltranePreferences::setDeviceLanguageProvider(
        [] { return languageCode(AppLocaleUtils::instance().findDeviceLocale()); });
    LocaleSettings::instance().setLocaleRaw(VeltranePreferences::getLanguage());
    // Light or dark from the stored choice at once; the desktop's preference arrives from the
    // portal later, without holding the first frame.
    AppearanceController::instance().start();
    AppearanceController::instance().follow(&app, [](bool dark) {
        ThemeState::instance().setAppearance(dark ? theme::Appearance::Dark
                                                  : theme::Appearance::Light);
    });
    RunOnBoot::init();
    // An entry written by an earlier version, or for a program since moved, starts this one.
    RunOnBoot::refresh();
    AppShell::instance().setStartHidden(startHidden);
    // A logout or Ctrl+C closes the program as its window's close button does.
    handleTerminationSignals([] { AppShell::instance().closeWindow(); });

    QQmlApplicationEngine engine;
    // Our QML modules are compiled in under qrc:/<URI path>.
    engine.addImportPath(QStringLiteral("qrc:/"));
    QObject::connect(
        &engine, &QQmlApplicationEngine::objectCreationFailed, &app,
        [] {
            logger().error(QStringLiteral("The window could not be built"));
            QCoreApplication::exit(1);
        },
        Qt::QueuedConnection);
    engine.load(QUrl(QStringLiteral("qrc:/Veltrane/App/qml/Main.qml")));
    const int status = QGuiApplication::exec();
    if (session_bus::connectionPending()) {
        // A session bus that took the connection and never answered holds Qt's D-Bus thread,
        // and the exit would wait for it (libdbus gives up after 25 s). Everything of ours is
        // done: preferences are written through, the service link is closed.
        logger().info(QStringLiteral("The session bus never answered; ending without it"));
        std::fflush(nullptr);
        std::_Exit(status);
    }
    return status;
}
