// The command line as a status bar or a script feels it, each figure beside a floor measured by
// the same code:
//
//   status     exec -> exit of `veltrane status` (and --json), signed in, with the privacy route
//              and a tunnel up, against veltraned-sim with the demo scenario; beside
//              bench_cli_floor, a Qt Core program that opens the two pipes and makes the same
//              five requests with none of the client's code. Median of --runs (10).
//   memory     peak resident set of `veltrane status` beside a bare Qt Core program (a
//              QCoreApplication and nothing else), and the resident set of `veltrane watch`
//              once it printed its first line beside that bare program idling.
//
//   build/bench/bench_cli [--runs N]

#include "tests/support/process_stats.h"
#include "tools/veltraned_sim/testing/sim_process.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QSysInfo>
#include <QTemporaryDir>
#include <QThread>
#include <algorithm>
#include <cstdio>
#include <ctime>
#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <vector>

extern char** environ;

namespace {

using veltrane::sim::testing::SimProcess;
using veltrane::testing::rssMiB;

double monotonicMs() {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<double>(now.tv_sec) * 1e3 + static_cast<double>(now.tv_nsec) / 1e6;
}

double median(std::vector<double> values) {
    if (values.empty()) {
        return -1;
    }
    std::sort(values.begin(), values.end());
    const std::size_t mid = values.size() / 2;
    return values.size() % 2 ? values[mid] : (values[mid - 1] + values[mid]) / 2;
}

struct Outcome {
    double wallMs = -1;
    double peakMiB = -1;
    int status = -1;
};

// Runs `binary` with `args` to its end, its output to /dev/null: wall time from the spawn to the
// reaping, and the peak resident set the kernel kept for it.
Outcome runOnce(const QString& binary, const QStringList& args) {
    std::vector<QByteArray> storage{binary.toLocal8Bit()};
    for (const QString& arg : args) {
        storage.push_back(arg.toLocal8Bit());
    }
    std::vector<char*> argv;
    for (QByteArray& s : storage) {
        argv.push_back(s.data());
    }
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    Outcome outcome;
    const double start = monotonicMs();
    pid_t pid = 0;
    if (posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ) != 0) {
        posix_spawn_file_actions_destroy(&actions);
        return outcome;
    }
    int status = 0;
    rusage usage{};
    wait4(pid, &status, 0, &usage);
    outcome.wallMs = monotonicMs() - start;
    outcome.peakMiB = static_cast<double>(usage.ru_maxrss) / 1024.0;
    outcome.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    posix_spawn_file_actions_destroy(&actions);
    return outcome;
}

struct Row {
    QString figure;
    double cli;
    double floor;
    QString unit;
    QString goal;
};
std::vector<Row> g_rows;

QString cpuModel() {
    QFile file(QStringLiteral("/proc/cpuinfo"));
    if (file.open(QIODevice::ReadOnly)) {
        for (const QByteArray& line : file.readAll().split('\n')) {
            if (line.startsWith("model name")) {
                return QString::fromUtf8(line.mid(line.indexOf(':') + 1).trimmed());
            }
        }
    }
    return QStringLiteral("unknown CPU");
}

// Resident set of a long-running child once `ready` shows on its standard output.
double residentWhenReady(const QString& binary, const QStringList& args, const QByteArray& ready) {
    QProcess process;
    process.start(binary, args);
    if (!process.waitForStarted(10000)) {
        return -1;
    }
    QByteArray seen;
    const double until = monotonicMs() + 10000;
    while (!ready.isEmpty() && !seen.contains(ready) && monotonicMs() < until) {
        process.waitForReadyRead(100);
        seen += process.readAllStandardOutput();
    }
    // Settled: what a status bar keeps paying for while it waits for the next change.
    QThread::msleep(500);
    const double rss = rssMiB(process.processId());
    process.kill();
    process.waitForFinished(5000);
    return rss;
}

} // namespace

int main(int argc, char* argv[]) {
    QCoreApplication app(argc, argv);
    const QStringList args = QCoreApplication::arguments();
    int runs = 10;
    if (const qsizetype at = args.indexOf(QStringLiteral("--runs")); at > 0) {
        runs = std::max(1, args.value(at + 1).toInt());
    }
    const QString cli = QStringLiteral(VELTRANE_CLI_BINARY);
    const QString floor = QStringLiteral(VELTRANE_CLI_FLOOR_BINARY);

    QTemporaryDir folder;
    const QString scenario = SimProcess::signedInScenario(
        QStringLiteral("demo.json"), QStringLiteral("alex.moreau@example.com"), folder.path());
    SimProcess sim(scenario, {"--timing", "routeStartMs=50", "--quiet"});
    if (!sim.start()) {
        std::fprintf(stderr, "veltraned-sim did not start: %s\n", qPrintable(sim.log()));
        return 1;
    }
    qputenv("VELTRANE_PIPE_DIR", sim.pipeDir().toUtf8());
    qputenv("XDG_CONFIG_HOME", (folder.path() + QStringLiteral("/config")).toUtf8());
    qputenv("LANG", "en_US.UTF-8");
    // What status reports: the privacy route and one tunnel up.
    if (runOnce(cli, {"connect", "--country", "DE"}).status != 0 ||
        runOnce(cli, {"services", "start", "svc-wiki"}).status != 0) {
        std::fprintf(stderr, "could not start the routes status reports (see veltrane's output)\n");
    }

    const auto compare = [&](const QString& figure, const QStringList& cliArgs) {
        std::vector<double> cliMs;
        std::vector<double> floorMs;
        // One of each first, unmeasured: the files are in the page cache for every run alike.
        runOnce(cli, cliArgs);
        runOnce(floor, {});
        for (int i = 0; i < runs; ++i) {
            const Outcome ours = runOnce(cli, cliArgs);
            const Outcome theirs = runOnce(floor, {});
            if (ours.status != 0 || theirs.status != 0) {
                std::fprintf(stderr, "%s: exit statuses %d and %d\n", qPrintable(figure),
                             ours.status, theirs.status);
            }
            cliMs.push_back(ours.wallMs);
            floorMs.push_back(theirs.wallMs);
        }
        g_rows.push_back({figure, median(cliMs), median(floorMs), QStringLiteral("ms"),
                          QStringLiteral("<= 1.3x")});
    };
    std::fprintf(stderr, "status (%d runs each)\n", runs);
    compare(QStringLiteral("`veltrane status`, exec to exit (median)"), {"status"});
    compare(QStringLiteral("`veltrane status --json`, exec to exit (median)"), {"status", "--json"});

    std::fprintf(stderr, "memory\n");
    std::vector<double> cliPeak;
    std::vector<double> barePeak;
    for (int i = 0; i < runs; ++i) {
        cliPeak.push_back(runOnce(cli, {"status"}).peakMiB);
        barePeak.push_back(runOnce(floor, {"--bare"}).peakMiB);
    }
    g_rows.push_back({QStringLiteral("peak resident set of `veltrane status` (median)"),
                      median(cliPeak), median(barePeak), QStringLiteral("MiB"),
                      QStringLiteral("beside a bare Qt Core program")});
    g_rows.push_back({QStringLiteral("resident set of `veltrane watch`, waiting"),
                      residentWhenReady(cli, {"watch"}, "Status:"),
                      residentWhenReady(floor, {"--bare", "--idle"}, {}), QStringLiteral("MiB"),
                      QStringLiteral("beside a bare Qt Core program")});

    std::printf("\n%s, %ld cores, %s\n\n", qPrintable(cpuModel()), sysconf(_SC_NPROCESSORS_ONLN),
                qPrintable(QSysInfo::prettyProductName()));
    std::printf("| Figure | veltrane | Floor | Ratio | Goal |\n|---|---:|---:|---:|---|\n");
    for (const Row& row : g_rows) {
        std::printf("| %s | %.1f %s | %.1f %s | %.2fx | %s |\n", qPrintable(row.figure), row.cli,
                    qPrintable(row.unit), row.floor, qPrintable(row.unit),
                    row.floor > 0 ? row.cli / row.floor : 0.0, qPrintable(row.goal));
    }
    return 0;
}
