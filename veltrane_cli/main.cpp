#include "veltrane_cli/cli_arguments.h"
#include "veltrane_cli/cli_runner.h"
#include "veltrane_client/termination_signals.h"
#include "veltrane_i18n/locale_settings.h"
#include "veltrane_log/logger.h"
#include "veltrane_runtime/preferences.h"

#include <QCoreApplication>
#include <QProcessEnvironment>
#include <QTimer>
#include <cstdio>
#include <cstdlib>
#include <optional>

namespace {

QCoro::Task<void> runAndQuit(veltrane::cli::CommandRunner* runner, int* status) {
    *status = co_await runner->run();
    QCoreApplication::exit(*status);
}

void write(std::FILE* stream, const QString& text) {
    const QByteArray bytes = text.toUtf8();
    std::fwrite(bytes.constData(), 1, static_cast<size_t>(bytes.size()), stream);
}

} // namespace

int main(int argc, char* argv[]) {
    using namespace veltrane;
    using namespace veltrane::cli;

    QStringList arguments;
    for (int i = 1; i < argc; ++i) {
        arguments << QString::fromLocal8Bit(argv[i]);
    }
    const ParseOutcome parsed = parseArguments(arguments);
    if (!parsed.request) {
        write(stderr, QStringLiteral("veltrane: %1\n").arg(parsed.error));
        return kExitUsage;
    }
    const Request& request = *parsed.request;
    // Help and version need neither the service nor the preferences.
    if (request.command == Command::Help) {
        write(stdout, request.helpTopic.isEmpty() ? programHelp() : commandHelp(request.helpTopic));
        return kExitOk;
    }
    if (request.command == Command::Version) {
        write(stdout, versionText() + QLatin1Char('\n'));
        return kExitOk;
    }

    // The program's log (requests and replies, secrets masked) only when asked for: standard
    // error carries the one sentence of a failure.
    logger().setConsole(request.verbose);

    // Qt's own event loops rather than GLib's, on this thread and the pipe threads: nothing here
    // needs GLib's, and they start and turn faster. Programs this one starts (a browser for
    // single sign-on) get the environment as it was.
    const QProcessEnvironment childEnvironment = QProcessEnvironment::systemEnvironment();
    if (!qEnvironmentVariableIsSet("QT_NO_GLIB")) {
        qputenv("QT_NO_GLIB", "1");
    }
    QCoreApplication app(argc, argv);
    // The pipes open on their worker threads while this thread reads the preferences.
    CommandRunner runner(request);
    runner.setChildEnvironment(childEnvironment);
    runner.beginLink();
    // The window's preference file and language choice.
    VeltranePreferences::init();
    VeltranePreferences::setDeviceLanguageProvider(
        [] { return languageCode(AppLocaleUtils::instance().findDeviceLocale()); });
    LocaleSettings::instance().setQtCataloguesWanted(false);
    LocaleSettings::instance().setLocaleRaw(VeltranePreferences::getLanguage());

    int status = kExitFailure;
    handleTerminationSignals([&runner, &status, &request] {
        if (!runner.interrupt()) {
            // Nothing waits: end here; a route asked for goes on as the service runs it.
            status = request.command == Command::Watch ? kExitOk : kExitInterrupted;
            QCoreApplication::exit(status);
        }
    });
    std::optional<QCoro::Task<void>> task;
    QTimer::singleShot(0, &app, [&] { task.emplace(runAndQuit(&runner, &status)); });
    QCoreApplication::exec();

    // The link's worker threads may still sit in a read: nothing is left to write (preferences
    // are written through), so the process ends without waiting for them.
    std::fflush(stdout);
    std::fflush(stderr);
    std::_Exit(status);
}
