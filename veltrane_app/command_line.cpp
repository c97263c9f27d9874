#include "veltrane_app/command_line.h"

#include "veltrane_config/config.h"

#include <QCommandLineParser>
#include <QTextStream>
#include <cstdio>

namespace veltrane {

QString versionLine() {
    return QStringLiteral("%1 %2 (build %3)")
        .arg(Config::APP_NAME, Config::APP_VERSION, Config::CI_COMMIT_SHA);
}

namespace {
const char* const kEnvironmentHelp = R"(
Environment:
  VELTRANE_PIPE_DIR  Folder holding the service's sockets veltraned_tx and veltraned_rx.
                     Default: $XDG_RUNTIME_DIR, else /tmp/veltrane-<uid>.
  XDG_RUNTIME_DIR    Used for the sockets when VELTRANE_PIPE_DIR is not set.
  XDG_CONFIG_HOME    Folder of the preference file and of the start-at-login entry
                     (default ~/.config).
  LANG, LC_ALL       The system language, used until a language is chosen in the program.
  QT_QPA_PLATFORM    Qt's window system plug-in (e.g. offscreen, xcb, wayland).
)";
}

CommandLineResult parseCommandLine(const QStringList& arguments) {
    QCommandLineParser parser;
    parser.setApplicationDescription(
        QStringLiteral("%1: the desktop client of the Veltrane privacy network.")
            .arg(Config::APP_NAME));
    const QCommandLineOption help({QStringLiteral("h"), QStringLiteral("help")},
                                  QStringLiteral("Show this help and exit."));
    const QCommandLineOption version({QStringLiteral("v"), QStringLiteral("version")},
                                     QStringLiteral("Show the version and build and exit."));
    parser.addOption(help);
    parser.addOption(version);

    QTextStream out(stdout);
    QTextStream err(stderr);
    if (!parser.parse(arguments)) {
        err << parser.errorText() << "\n"
            << "Try '" << arguments.value(0, QStringLiteral("veltrane-ilvex")) << " --help'.\n";
        return {2};
    }
    if (parser.isSet(help)) {
        out << parser.helpText() << kEnvironmentHelp;
        return {0};
    }
    if (parser.isSet(version)) {
        out << versionLine() << "\n";
        return {0};
    }
    if (!parser.positionalArguments().isEmpty()) {
        err << "Unexpected argument: " << parser.positionalArguments().first() << "\n";
        return {2};
    }
    return {};
}

} // namespace veltrane
