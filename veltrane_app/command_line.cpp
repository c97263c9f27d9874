/*
 * Reads the command line and decides whether the program prints something and ends, or starts,
 * possibly hidden. parseCommandLine() first passes the arguments through
 * withoutWindowSystemOptions(), because its parser knows just the options added here and would
 * reject Qt's own. missingDisplayMessage() is a separate check that needs the unfiltered
 * arguments, since it looks for the -platform option that the filter removes.
 */
#include "veltrane_app/command_line.h"

#include "veltrane_config/config.h"

#include <QCommandLineParser>
#include <QFileInfo>
#include <QTextStream>
#include <cstdio>

namespace veltrane {

QString versionLine() {
    // The arg() overload with several strings replaces all markers in one pass, so a "%2" inside
    // an inserted value would stay as it is.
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

// Keeps the program name, plain arguments and unknown options, the last so that the parser can
// report them. The list "app", "-platform", "xcb", "--hidden" becomes "app", "--hidden".
QStringList withoutWindowSystemOptions(const QStringList& arguments) {
    // Qt's own options (qguiapplication and the X11 ones), read by QGuiApplication itself.
    static const QStringList withValue{QStringLiteral("platform"),
                                       QStringLiteral("platformpluginpath"),
                                       QStringLiteral("platformtheme"),
                                       QStringLiteral("plugin"),
                                       QStringLiteral("qwindowgeometry"),
                                       QStringLiteral("qwindowicon"),
                                       QStringLiteral("qwindowtitle"),
                                       QStringLiteral("session"),
                                       QStringLiteral("display"),
                                       QStringLiteral("geometry"),
                                       QStringLiteral("name"),
                                       QStringLiteral("title"),
                                       QStringLiteral("visual")};
    static const QStringList flags{QStringLiteral("reverse"), QStringLiteral("nograb"),
                                   QStringLiteral("dograb"), QStringLiteral("sync")};
    QStringList kept;
    for (qsizetype i = 0; i < arguments.size(); ++i) {
        const QString& argument = arguments[i];
        if (i == 0 || !argument.startsWith(QLatin1Char('-'))) {
            kept << argument;
            continue;
        }
        // Qt takes its options with one dash or two, so either form is stripped before the name is
        // looked up.
        QString name = argument.mid(argument.startsWith(QLatin1String("--")) ? 2 : 1);
        // This option carries its value behind the equals sign, so the argument after it must not
        // be skipped.
        if (name.startsWith(QLatin1String("qmljsdebugger="))) {
            continue;
        }
        if (withValue.contains(name)) {
            // If the option comes last and has no value, this moves i past the end and the loop
            // simply stops.
            ++i; // its value
            continue;
        }
        if (!flags.contains(name)) {
            kept << argument;
        }
    }
    return kept;
}

// Uses parse() and not process(), which would print and exit the process itself; here the caller
// receives a result instead. A usage error returns {2} and a printed help or version {0}. On an
// ordinary start only hidden is assigned, and the other members keep their defaults.
CommandLineResult parseCommandLine(const QStringList& arguments) {
    QCommandLineParser parser;
    parser.setApplicationDescription(
        QStringLiteral("%1: the desktop client of the Veltrane privacy network.")
            .arg(Config::APP_NAME));
    const QCommandLineOption help({QStringLiteral("h"), QStringLiteral("help")},
                                  QStringLiteral("Show this help and exit."));
    const QCommandLineOption version({QStringLiteral("v"), QStringLiteral("version")},
                                     QStringLiteral("Show the version and build and exit."));
    const QCommandLineOption hidden(
        QStringLiteral("hidden"),
        QStringLiteral("Start in the desktop's panel with the window hidden, as the start at login "
                       "does. The panel icon's \"Show window\", a click on it or starting the "
                       "program again shows it. Where no panel shows the icon within a few "
                       "seconds, the window is shown."));
    parser.addOption(help);
    parser.addOption(version);
    parser.addOption(hidden);

    QTextStream out(stdout);
    QTextStream err(stderr);
    if (!parser.parse(withoutWindowSystemOptions(arguments))) {
        err << parser.errorText() << "\n"
            << "Try '" << arguments.value(0, QStringLiteral("veltrane-ilvex")) << " --help'.\n";
        return {2};
    }
    // Help is tested before the version and before stray arguments, so "--help --version extra"
    // prints the help and returns {0}.
    if (parser.isSet(help)) {
        // Without an application object Qt names the program "<executable_name>": name it by
        // the name it was started with.
        QString text = parser.helpText();
        // Only the file name is shown: "/usr/bin/app" gives "app". An empty argument list gives an
        // empty name, and the fixed one takes its place.
        const QString program = QFileInfo(arguments.value(0)).fileName();
        text.replace(QLatin1String("<executable_name>"),
                     program.isEmpty() ? QStringLiteral("veltrane-ilvex") : program);
        out << text << kEnvironmentHelp;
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
    CommandLineResult result;
    result.hidden = parser.isSet(hidden);
    return result;
}

// Returns an empty string when at least one candidate platform can be tried, otherwise the message
// to show. With "wayland;xcb" and only DISPLAY set, the first pass leaves reachable false and the
// second makes it true, so the result is empty.
QString missingDisplayMessage(const QStringList& arguments,
                              const QProcessEnvironment& environment) {
    QString platform = environment.value(QStringLiteral("QT_QPA_PLATFORM"));
    // The command line wins over the environment, as in Qt.
    for (qsizetype i = 1; i + 1 < arguments.size(); ++i) {
        // The loop stops one short of the end, so reading i + 1 stays in range and a trailing
        // -platform without a value is ignored. If the option is repeated, the later value wins.
        if (arguments[i] == QLatin1String("-platform") ||
            arguments[i] == QLatin1String("--platform")) {
            platform = arguments[i + 1];
        }
    }
    // A variable that is set but empty counts as not set.
    const bool x11 = !environment.value(QStringLiteral("DISPLAY")).isEmpty();
    const bool wayland = !environment.value(QStringLiteral("WAYLAND_DISPLAY")).isEmpty();
    // "wayland;xcb" is a list of platforms to try in turn; "xcb:option" carries options.
    const QStringList candidates = platform.split(QLatin1Char(';'), Qt::SkipEmptyParts);
    // With no platform named, either display will do. Otherwise this starts false, and a candidate
    // can turn it true but never back.
    bool reachable = candidates.isEmpty() && (x11 || wayland);
    QString wanted;
    for (const QString& candidate : candidates) {
        const QString name = candidate.section(QLatin1Char(':'), 0, 0).trimmed();
        if (name == QLatin1String("xcb")) {
            reachable = reachable || x11;
            wanted = QStringLiteral("DISPLAY");
        } else if (name.startsWith(QLatin1String("wayland"))) {
            reachable = reachable || wayland;
            wanted = QStringLiteral("WAYLAND_DISPLAY");
        } else {
            reachable = true; // offscreen, minimal, vnc, eglfs, linuxfb: no display needed
        }
    }
    if (reachable) {
        return {};
    }
    // A single named platform gets the variable it lacks: "xcb" alone gives "DISPLAY is not set".
    // For a list, wanted holds just the last candidate's variable, so the general wording is used;
    // it also serves when no platform was named, where both variables are known to be unset.
    const QString missing = candidates.size() == 1 && !wanted.isEmpty()
                                ? QStringLiteral("%1 is not set").arg(wanted)
                                : QStringLiteral("neither DISPLAY nor WAYLAND_DISPLAY is set");
    const QString program = QFileInfo(arguments.value(0)).fileName();
    return QStringLiteral("%1: no display to open the window on (%2). Start it from a desktop "
                          "session, or without one with QT_QPA_PLATFORM=offscreen or under "
                          "xvfb-run.")
        .arg(program.isEmpty() ? QStringLiteral("veltrane-ilvex") : program, missing);
}

} // namespace veltrane
