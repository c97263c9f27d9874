// veltraned-sim: the development service. Serves the client's two pipes from a scenario file,
// walks routes through their statuses, injects faults on demand and takes commands from tests.
#include "tools/veltraned_sim/control.h"
#include "tools/veltraned_sim/faults.h"
#include "tools/veltraned_sim/pipe_dir.h"
#include "tools/veltraned_sim/scenario.h"
#include "tools/veltraned_sim/sim_server.h"
#include "tools/veltraned_sim/sim_service.h"
#include "tools/veltraned_sim/transcript.h"
#include "veltrane_config/config.h"
#include "veltrane_log/logger.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QSocketNotifier>
#include <csignal>
#include <cstdio>
#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

using namespace veltrane;
using namespace veltrane::sim;

namespace {

// Socket pair between the signal handler and the event loop: onSignal() writes to [0] and the
// notifier in main() reads from [1]. It is global because a signal handler gets no context
// argument. Both ends are -1 until installSignalHandlers() has run.
int signalPipe[2] = {-1, -1};

void onSignal(int) {
    const char byte = 1;
    // Only async-signal-safe work here: wake the event loop, which does the stopping.
    [[maybe_unused]] const ssize_t n = ::write(signalPipe[0], &byte, 1);
}

// Returns false only when the socket pair cannot be made. The pair comes before the handlers, so
// onSignal() can't run with descriptors of -1. The writing end is non-blocking, so a full buffer
// makes the handler's write fail instead of hanging the process inside the handler; a lost byte
// does no harm, because the bytes already waiting wake the loop.
bool installSignalHandlers() {
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, signalPipe) != 0) {
        return false;
    }
    ::fcntl(signalPipe[0], F_SETFL, O_NONBLOCK);
    struct sigaction action {};
    action.sa_handler = onSignal;
    sigemptyset(&action.sa_mask);
    // SA_RESTART resumes many interrupted system calls, so that they don't fail with EINTR when a
    // signal arrives.
    action.sa_flags = SA_RESTART;
    for (int sig : {SIGTERM, SIGINT, SIGHUP}) {
        ::sigaction(sig, &action, nullptr);
    }
    // A dead client must not kill us through a write (we send with MSG_NOSIGNAL as well), and
    // reading commands from a terminal while in the background must not stop us.
    ::signal(SIGPIPE, SIG_IGN);
    ::signal(SIGTTIN, SIG_IGN);
    return true;
}

// Ends the process with status 2 for a start-up problem. It is called only before the event loop
// starts. std::exit does not unwind main(), so the destructors of main()'s local objects don't
// run.
[[noreturn]] void die(const QString& message) {
    std::fprintf(stderr, "veltraned-sim: %s\n", message.toLocal8Bit().constData());
    std::exit(2);
}

} // namespace

// Checks options, scenario, timings, faults and folder before opening sockets, then prints the
// ready line and enters the event loop. A start-up problem goes through die(), so whoever waits
// for the ready line sees the process end with status 2 instead.
int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("veltraned-sim"));
    QCoreApplication::setApplicationVersion(Config::APP_VERSION + QStringLiteral(" (build ") +
                                            Config::CI_COMMIT_SHA + QStringLiteral(")"));

    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral(
        "Development service for Veltrane Ilvex: serves DIR/veltraned_tx and DIR/veltraned_rx "
        "from a scenario file. See tools/veltraned_sim/README.md."));
    parser.addHelpOption();
    parser.addVersionOption();
    const QCommandLineOption pipeDirOption(
        QStringLiteral("pipe-dir"),
        QStringLiteral("Folder of the sockets (default: $VELTRANE_PIPE_DIR, $XDG_RUNTIME_DIR, "
                       "/tmp/veltrane-<uid>)."),
        QStringLiteral("dir"));
    const QCommandLineOption scenarioOption(QStringLiteral("scenario"),
                                            QStringLiteral("Scenario file (JSON)."),
                                            QStringLiteral("file"));
    const QCommandLineOption controlOption(
        QStringLiteral("control"),
        QStringLiteral("Control socket (default: DIR/veltraned_sim.control)."),
        QStringLiteral("path"));
    const QCommandLineOption noControlOption(QStringLiteral("no-control"),
                                             QStringLiteral("No control socket."));
    const QCommandLineOption noStdinOption(
        QStringLiteral("no-stdin"), QStringLiteral("Do not read commands from standard input."));
    const QCommandLineOption transcriptOption(
        QStringLiteral("transcript"), QStringLiteral("Write a JSON line per request to this file."),
        QStringLiteral("file"));
    const QCommandLineOption faultOption(
        QStringLiteral("fault"),
        QStringLiteral("Set a fault at start, e.g. \"slow 500\" (repeatable)."),
        QStringLiteral("spec"));
    const QCommandLineOption timingOption(
        QStringLiteral("timing"),
        QStringLiteral("Override a timing value, e.g. routeStartMs=100 (repeatable)."),
        QStringLiteral("name=value"));
    const QCommandLineOption seedOption(
        QStringLiteral("seed"),
        QStringLiteral("Seed of the automatic node choice (default: random)."),
        QStringLiteral("n"));
    const QCommandLineOption eolOption(
        QStringLiteral("eol"), QStringLiteral("Line end of what we write: crlf (default) or lf."),
        QStringLiteral("crlf|lf"));
    const QCommandLineOption lenientOption(
        QStringLiteral("lenient"),
        QStringLiteral(
            "Also serve request lines ended by LF alone or a lone CR and requests without "
            "\"data\" (refused by default)."));
    const QCommandLineOption quietOption(QStringLiteral("quiet"),
                                         QStringLiteral("Log errors only."));
    parser.addOptions({pipeDirOption, scenarioOption, controlOption, noControlOption, noStdinOption,
                       transcriptOption, faultOption, timingOption, seedOption, eolOption,
                       lenientOption, quietOption});
    // process() ends the program itself for --help, --version and unknown options, so the code
    // below sees only options declared above.
    parser.process(app);

    // Set before the scenario is loaded, so that the rest of the start-up is already quiet. The
    // console is switched off and the sink passes only Error messages to standard error. The ready
    // line does not go through the logger and still appears.
    if (parser.isSet(quietOption)) {
        Logger::instance().setConsole(false);
        Logger::instance().setSink([](LogLevel level, const QString& message) {
            if (level == LogLevel::Error) {
                const QByteArray line = Logger::formatLine(level, message).toUtf8() + '\n';
                [[maybe_unused]] const ssize_t n =
                    ::write(STDERR_FILENO, line.constData(), static_cast<size_t>(line.size()));
            }
        });
    }

    const QString scenarioPath = parser.isSet(scenarioOption)
                                     ? parser.value(scenarioOption)
                                     : QStringLiteral(VELTRANED_SIM_DEFAULT_SCENARIO);
    Scenario scenario;
    try {
        scenario = Scenario::load(scenarioPath);
    } catch (const ScenarioError& e) {
        die(QString::fromStdString(e.what()));
    }
    // Applied after the scenario is loaded, so a value from the command line replaces the one in
    // the file. When a name is given twice, the later value wins.
    for (const QString& spec : parser.values(timingOption)) {
        const qsizetype eq = spec.indexOf(u'=');
        bool isNumber = false;
        // The name must not be empty, hence eq > 0. In "routeStartMs=100" eq is 12, the value is
        // "100" and the name is the 12 characters before it. Without "=", or with a value that is
        // not a whole number, isNumber stays false and the spec is refused before set() is tried.
        const int value = eq > 0 ? spec.mid(eq + 1).toInt(&isNumber) : 0;
        if (!isNumber || !scenario.timing.set(spec.left(eq), value)) {
            die(QStringLiteral("--timing %1: expected NAME=VALUE with NAME one of %2")
                    .arg(spec, Timing::names().join(QStringLiteral(", "))));
        }
    }

    Faults faults;
    // Specs are applied in the order given, and the first one that apply() reports a problem for
    // ends the start.
    for (const QString& spec : parser.values(faultOption)) {
        const QString problem = faults.apply(spec);
        if (!problem.isEmpty()) {
            die(QStringLiteral("--fault %1: %2").arg(spec, problem));
        }
    }

    // value() is empty when --pipe-dir is absent, which makes resolvePipeDir() fall back to the
    // environment and then to /tmp. The folder is checked before any socket is placed in it.
    const QString dir = resolvePipeDir(parser.value(pipeDirOption));
    const QString dirProblem = preparePipeDir(dir);
    if (!dirProblem.isEmpty()) {
        die(QStringLiteral("pipe folder: %1").arg(dirProblem));
    }

    Transcript transcript;
    if (parser.isSet(transcriptOption)) {
        QString problem;
        if (!transcript.open(parser.value(transcriptOption), &problem)) {
            die(problem);
        }
    }

    if (!installSignalHandlers()) {
        die(QStringLiteral("cannot install the signal handlers"));
    }
    // Watches the reading end, so installSignalHandlers() must have succeeded first. A signal that
    // arrives before app.exec() is not lost: its byte waits in the socket and stops the service as
    // soon as the loop runs.
    QSocketNotifier signalNotifier(signalPipe[1], QSocketNotifier::Read);
    QObject::connect(&signalNotifier, &QSocketNotifier::activated, &app, [] {
        char byte;
        // Takes one byte for each activation. Further signals leave further bytes, which at most
        // lead to another quit().
        [[maybe_unused]] const ssize_t n = ::read(signalPipe[1], &byte, 1);
        logger().info(QStringLiteral("[sim] signal received, stopping"));
        QCoreApplication::quit();
    });

    SimService service(scenario, faults);
    service.syncFaults(); // the route of --fault unreadable-route
    if (parser.isSet(seedOption)) {
        service.setSeed(parser.value(seedOption).toUInt());
    }
    SimServer server(service, faults, transcript, dir);
    server.reseedChaos();
    server.setLenient(parser.isSet(lenientOption));
    // Empty when --eol is absent. Both that and "crlf" leave the server's line end as it is, and
    // any other text except "lf" is refused.
    const QString eol = parser.value(eolOption);
    if (eol == u"lf") {
        server.setLineEnd(QStringLiteral("\n"));
    } else if (!eol.isEmpty() && eol != u"crlf") {
        die(QStringLiteral("--eol takes crlf or lf"));
    }
    QString problem;
    if (!server.listen(&problem)) {
        die(problem);
    }

    Control control(service, server, faults);
    QObject::connect(&control, &Control::quitRequested, &app, &QCoreApplication::quit);
    // Stays null with --no-control; the ready line then shows "-" as the control path, and the
    // shutdown has no control socket to close.
    std::unique_ptr<ControlSocket> controlSocket;
    if (!parser.isSet(noControlOption)) {
        const QString path = parser.isSet(controlOption)
                                 ? parser.value(controlOption)
                                 : dir + QStringLiteral("/veltraned_sim.control");
        controlSocket = std::make_unique<ControlSocket>(control, path);
        if (!controlSocket->listen(&problem)) {
            die(QStringLiteral("control socket: %1").arg(problem));
        }
    }
    // Held here so that commands from standard input are read for as long as the event loop runs;
    // null with --no-stdin.
    std::unique_ptr<StdinCommands> stdinCommands;
    if (!parser.isSet(noStdinOption)) {
        stdinCommands = std::make_unique<StdinCommands>(control);
    }

    logger().info(
        QStringLiteral(
            "[sim] veltraned-sim %1 serving %2 (scenario %3: %4 users, %5 nodes, %6 services)")
            .arg(QCoreApplication::applicationVersion(), dir, scenarioPath)
            .arg(scenario.users.size())
            .arg(scenario.nodes.size())
            .arg(scenario.services.size()));
    if (parser.isSet(lenientOption)) {
        logger().info(QStringLiteral("[sim] lenient: request lines ended by LF alone or a lone CR "
                                     "and requests without \"data\" are served"));
    }
    // The one line on standard output that says we are ready; tests wait for it.
    const QByteArray ready =
        QStringLiteral("ready pipe-dir=%1 control=%2\n")
            .arg(dir, controlSocket ? controlSocket->path() : QStringLiteral("-"))
            .toUtf8();
    // Written straight to the descriptor, because stdio would buffer the line when standard output
    // is a pipe and a waiting test would not see it. By now both the server and the control
    // socket, when there is one, are listening, so a test may connect at once.
    [[maybe_unused]] const ssize_t n =
        ::write(STDOUT_FILENO, ready.constData(), static_cast<size_t>(ready.size()));

    // Returns after a signal or a quit request from Control; both end the loop with code 0. The
    // links are dropped and the sockets closed only afterwards, outside any event handler.
    const int rc = app.exec();
    server.dropLinks(QStringLiteral("service stopping"));
    server.stopListening();
    if (controlSocket) {
        controlSocket->close();
    }
    logger().info(QStringLiteral("[sim] stopped"));
    return rc;
}
