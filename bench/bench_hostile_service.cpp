// The program against a service that turns hostile, measured from the user's side:
//
//   watchdog   a service that keeps the link open and says nothing while a request waits: the
//              time from the request to the lost-connection text, with the link timeout set to
//              BENCH_LINK_TIMEOUT_MS (default 500, so that the program's own delay beyond the
//              timeout shows; BENCH_WATCHDOG_RUNS runs, default 10), then once with the
//              program's 30 s default; in this process, through the real window;
//   endless    a service that writes one line that never ends, at the pace the program reads
//              it: resident memory, CPU and bytes read of the real program (a child process)
//              over BENCH_ENDLESS_SECONDS (default 400: at the pipe's pace the line passes the
//              cutter's limit of 8 Mi code units after about 170 s, and the rest shows what
//              follows); then the line ends, the service drops the link, and the program must
//              boot again on the next one;
//   flood      a service that pushes BENCH_FLOOD_EVENTS (default 5000) status events for the
//              running privacy route at once, and the user presses Disconnect right after: the
//              time from the press to the stop request reaching the service (the time the sim's
//              transcript gives it) and to the route's Disconnected in the window, and the
//              route reads the flood cost; BENCH_FLOOD_RUNS runs (default 5), in this process.
//
//   build/bench/bench_hostile_service [--skip-watchdog] [--skip-endless] [--skip-flood]

#include "tests/support/app_harness.h"
#include "tests/support/process_stats.h"
#include "tools/veltraned_sim/testing/sim_process.h"
#include "veltrane_app/providers/app_router_provider.h"
#include "veltrane_app/providers/global_provider.h"
#include "veltrane_app/providers/invisible_access_provider.h"
#include "veltrane_client/async.h"
#include "veltrane_client/rpc_client.h"

#include <QDateTime>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <nlohmann/json.hpp>
#include <unistd.h>
#include <vector>

namespace {

using Json = nlohmann::ordered_json;
using veltrane::AppRouterProvider;
using veltrane::GlobalProvider;
using veltrane::RPCClient;
using veltrane::sim::testing::SimProcess;
using veltrane::testing::AppHarness;
using veltrane::testing::cpuMs;
using veltrane::testing::procStatusField;
using veltrane::testing::rssMiB;

struct Row {
    QString figure;
    QString result;
};
std::vector<Row> g_rows;

void report(const QString& figure, const QString& result) {
    g_rows.push_back({figure, result});
    std::fprintf(stderr, "  %s: %s\n", qPrintable(figure), qPrintable(result));
}

int countOf(const SimProcess& sim, const std::string& procedure) {
    int count = 0;
    for (const Json& line : sim.transcript()) {
        count += line.value("procedure", "") == procedure ? 1 : 0;
    }
    return count;
}

// ---- watchdog ----------------------------------------------------------------------------

// Sends a request to a silent service and returns the ms from then until the window shows the
// lost-connection text (-1 when it did not come), then lets the program find the service again.
qint64 silenceToLostText(AppHarness& app, std::chrono::milliseconds timeout) {
    auto& client = RPCClient::instance();
    auto& global = GlobalProvider::instance();
    client.setLinkTimeout(timeout);
    app.sim().command(QStringLiteral("fault silent"));
    QElapsedTimer clock;
    qint64 shownAt = -1;
    // Taken when the screen changes, not by polling, so the figure has no polling step in it:
    // the loading screen with the text (its navigation alone tells when it was not up yet).
    const auto check = [&] {
        if (shownAt < 0 && global.hasPreBootError() &&
            AppRouterProvider::instance().currentRoute() == AppRouterProvider::loading) {
            shownAt = clock.elapsed();
        }
    };
    const auto connection = QObject::connect(&global, &GlobalProvider::changed, check);
    const auto navigation =
        QObject::connect(&AppRouterProvider::instance(), &AppRouterProvider::changed, check);
    clock.start();
    veltrane::runDetached(
        [](RPCClient& c) -> QCoro::Task<void> {
            co_await c.getSDKConfig(); // what the settings dialog asks first
        }(client),
        QStringLiteral("Settings"));
    [[maybe_unused]] const bool shown =
        QTest::qWaitFor([&] { return shownAt >= 0; }, static_cast<int>(timeout.count()) + 10000);
    QObject::disconnect(connection);
    QObject::disconnect(navigation);
    app.sim().command(QStringLiteral("clear silent"));
    // Back at work before the next run: the reboot finds the service answering again.
    const bool back = QTest::qWaitFor(
        [&] {
            return !global.hasPreBootError() && client.hasLink() &&
                   AppRouterProvider::instance().currentRoute() ==
                       AppRouterProvider::invisibleAccess;
        },
        20000);
    if (!back) {
        std::fprintf(stderr, "the program did not come back after the silence\n");
    }
    QTest::qWait(300);
    return shownAt;
}

void measureWatchdog(const QString& folder) {
    const int runs = qEnvironmentVariableIsSet("BENCH_WATCHDOG_RUNS")
                         ? std::max(1, qEnvironmentVariableIntValue("BENCH_WATCHDOG_RUNS"))
                         : 10;
    const std::chrono::milliseconds shortTimeout(
        qEnvironmentVariableIsSet("BENCH_LINK_TIMEOUT_MS")
            ? std::max(50, qEnvironmentVariableIntValue("BENCH_LINK_TIMEOUT_MS"))
            : 500);
    std::fprintf(stderr, "watchdog (%d runs with %lld ms, one with the default)\n", runs,
                 static_cast<long long>(shortTimeout.count()));
    AppHarness app(SimProcess::signedInScenario(QStringLiteral("small.json"),
                                                QStringLiteral("pat@example.com"), folder),
                   {QStringLiteral("--quiet")});
    if (!app.start() || !app.waitForRoute(AppRouterProvider::invisibleAccess, 20000)) {
        std::fprintf(stderr, "the window did not reach Access: %s\n", qPrintable(app.lastError()));
        return;
    }
    const auto defaultTimeout = RPCClient::instance().linkTimeout();
    std::vector<qint64> extra;
    for (int run = 0; run < runs; ++run) {
        const qint64 shown = silenceToLostText(app, shortTimeout);
        if (shown < 0) {
            std::fprintf(stderr, "run %d: no lost-connection text\n", run);
            continue;
        }
        extra.push_back(shown - shortTimeout.count());
    }
    std::sort(extra.begin(), extra.end());
    if (!extra.empty()) {
        report(QStringLiteral("Watchdog: request to a silent service -> lost-connection text, "
                              "%1 ms timeout, beyond the timeout (%2 runs)")
                   .arg(shortTimeout.count())
                   .arg(extra.size()),
               QStringLiteral("median %1 ms, min %2 ms, max %3 ms")
                   .arg(extra[extra.size() / 2])
                   .arg(extra.front())
                   .arg(extra.back()));
    }
    const qint64 full = silenceToLostText(app, defaultTimeout);
    report(QStringLiteral("Watchdog: the same with the default %1 s timeout")
               .arg(static_cast<double>(defaultTimeout.count()) / 1000.0),
           full < 0 ? QStringLiteral("no lost-connection text")
                    : QStringLiteral("%1 ms").arg(full));
    RPCClient::instance().setLinkTimeout(defaultTimeout);
}

// ---- endless line ------------------------------------------------------------------------

void measureEndlessLine(const QString& folder) {
    const int seconds = qEnvironmentVariableIsSet("BENCH_ENDLESS_SECONDS")
                            ? std::max(5, qEnvironmentVariableIntValue("BENCH_ENDLESS_SECONDS"))
                            : 400;
    std::fprintf(stderr, "endless line (%d s)\n", seconds);
    SimProcess sim(SimProcess::signedInScenario(QStringLiteral("small.json"),
                                                QStringLiteral("pat@example.com"), folder),
                   {QStringLiteral("--quiet")});
    if (!sim.start()) {
        std::fprintf(stderr, "veltraned-sim did not start: %s\n", qPrintable(sim.log()));
        return;
    }
    QProcess program;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    env.insert(QStringLiteral("VELTRANE_PIPE_DIR"), sim.pipeDir());
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), folder + QStringLiteral("/config"));
    program.setProcessEnvironment(env);
    program.setStandardOutputFile(QProcess::nullDevice());
    program.setStandardErrorFile(QProcess::nullDevice());
    program.start(QStringLiteral(VELTRANE_APP_BINARY), QStringList{});
    if (!program.waitForStarted(10000) ||
        !QTest::qWaitFor([&] { return countOf(sim, "get_all_routes") > 0; }, 20000)) {
        std::fprintf(stderr, "the program did not boot\n");
        return;
    }
    QTest::qWait(3000); // the Access page built, nothing moving
    const qint64 pid = program.processId();
    const double before = rssMiB(pid);
    const double cpuBefore = cpuMs(pid);
    sim.command(QStringLiteral("fault endless-line"));
    const auto written = [&] {
        const Json links = sim.state().value("links", Json::array());
        return links.empty() ? qint64(0) : links[0].value("endlessBytes", qint64(0));
    };
    double peak = before;
    double atMinute = -1;
    std::vector<double> samples;
    QElapsedTimer clock;
    clock.start();
    for (int second = 1; second <= seconds && program.state() == QProcess::Running; ++second) {
        QTest::qWait(static_cast<int>(second * 1000 - clock.elapsed()));
        const double rss = rssMiB(pid);
        samples.push_back(rss);
        peak = std::max(peak, rss);
        if (second == 60) {
            atMinute = rss;
        }
        if (second % 30 == 0) {
            std::fprintf(stderr, "    %4d s: %.1f MiB resident, %.1f MiB of the line written\n",
                         second, rss, static_cast<double>(written()) / (1 << 20));
        }
    }
    const double cpu = (cpuMs(pid) - cpuBefore) / (static_cast<double>(clock.elapsed()) / 100.0);
    const double bytes = static_cast<double>(written());
    const bool alive = program.state() == QProcess::Running;
    // The last third of the run: by then (in a run of the default length) the line has passed
    // the cutter's limit and is being dropped.
    const auto third = samples.begin() + static_cast<std::ptrdiff_t>(samples.size() * 2 / 3);
    const double lateMin = samples.empty() ? -1 : *std::min_element(third, samples.end());
    const double lateMax = samples.empty() ? -1 : *std::max_element(third, samples.end());
    report(QStringLiteral("Endless line for %1 s: resident memory of the program").arg(seconds),
           QStringLiteral("%1 MiB before, %2 MiB after 60 s, peak %3 MiB, %4-%5 MiB over the "
                          "last third, %6 MiB at the end")
               .arg(before, 0, 'f', 1)
               .arg(atMinute, 0, 'f', 1)
               .arg(peak, 0, 'f', 1)
               .arg(lateMin, 0, 'f', 1)
               .arg(lateMax, 0, 'f', 1)
               .arg(samples.empty() ? -1 : samples.back(), 0, 'f', 1));
    report(QStringLiteral("Endless line: read by the program, its CPU"),
           QStringLiteral("%1 MiB (%2 KiB/s, %3 Mi code units), %4 % of a core")
               .arg(bytes / (1 << 20), 0, 'f', 1)
               .arg(bytes / 1024.0 / (static_cast<double>(clock.elapsed()) / 1000.0), 0, 'f', 0)
               .arg(bytes / 2 / (1 << 20), 0, 'f', 1)
               .arg(cpu, 0, 'f', 1));

    // The line ends and the service drops the link: the program boots on the next one.
    sim.command(QStringLiteral("clear endless-line"));
    const int boots = countOf(sim, "get_all_routes");
    sim.command(QStringLiteral("drop"));
    const bool bootedAgain =
        alive && QTest::qWaitFor([&] { return countOf(sim, "get_all_routes") > boots; }, 30000);
    report(QStringLiteral("Endless line: afterwards"),
           !alive ? QStringLiteral("the program ended (exit status %1)").arg(program.exitCode())
           : bootedAgain ? QStringLiteral("the program kept running and booted on the next link")
                         : QStringLiteral("the program kept running but did not boot again"));
    program.kill();
    program.waitForFinished(5000);
}

// ---- flood ---------------------------------------------------------------------------------

struct FloodRun {
    qint64 toStopRequest = -1; // ms from the press to the stop at the service
    qint64 toFloodRead = -1;   // ms from the press until the flood's last event was read
    qint64 toDisconnected = -1; // ms from the press to Disconnected in the window's table
    int reads = 0;             // route reads sent for the flood's events
};

// Events of the flood under way that the program has read, and when it read the last.
int g_floodExpected = 0;
int g_floodSeen = 0;
qint64 g_floodReadAt = -1;
QElapsedTimer g_floodClock;

// The wall-clock time of the newest transcript line of `procedure`, in ms since the epoch.
qint64 lastTimeOf(const SimProcess& sim, const std::string& procedure) {
    qint64 at = -1;
    for (const Json& line : sim.transcript()) {
        if (line.value("procedure", "") == procedure) {
            at = QDateTime::fromString(QString::fromStdString(line.value("time", "")),
                                       Qt::ISODateWithMs)
                     .toMSecsSinceEpoch();
        }
    }
    return at;
}

FloodRun floodThenStop(AppHarness& app, int events) {
    FloodRun run;
    auto& global = GlobalProvider::instance();
    const auto privacy = [&global] { return global.getPrivacyRoute(); };
    veltrane::runDetached(veltrane::InvisibleAccessProvider::instance().connectOrDisconnect(),
                          QStringLiteral("Connect"));
    if (!QTest::qWaitFor(
            [&] {
                return privacy() && privacy()->status == veltrane::UserRouteStatus::ROUTE_ACTIVE;
            },
            20000)) {
        std::fprintf(stderr, "the route did not come up\n");
        return run;
    }
    const qint64 id = privacy()->id;
    const int readsBefore = global.routeReadsSent();
    const int stopsBefore = countOf(app.sim(), "do_route_stop");
    g_floodSeen = 0;
    g_floodReadAt = -1;
    g_floodExpected = events;
    // The flood ends on ROUTE_ACTIVE, so the route is up when the press comes.
    app.sim().command(QStringLiteral("flood %1 %2 RECONNECTING,ROUTE_ACTIVE").arg(events).arg(id));
    QElapsedTimer clock;
    qint64 goneAt = -1;
    const auto connection = QObject::connect(&global, &GlobalProvider::changed, [&] {
        if (goneAt < 0 &&
            (!privacy() || privacy()->status == veltrane::UserRouteStatus::ROUTE_INACTIVE)) {
            goneAt = clock.elapsed();
        }
    });
    const qint64 pressedAt = QDateTime::currentMSecsSinceEpoch();
    clock.start();
    g_floodClock.start();
    veltrane::runDetached(veltrane::InvisibleAccessProvider::instance().connectOrDisconnect(),
                          QStringLiteral("Disconnect"));
    [[maybe_unused]] const bool gone = QTest::qWaitFor([&] { return goneAt >= 0; }, 60000);
    QObject::disconnect(connection);
    run.toDisconnected = goneAt;
    [[maybe_unused]] const bool read = QTest::qWaitFor([] { return g_floodReadAt >= 0; }, 30000);
    run.toFloodRead = g_floodReadAt;
    g_floodExpected = 0;
    if (countOf(app.sim(), "do_route_stop") > stopsBefore) {
        run.toStopRequest = lastTimeOf(app.sim(), "do_route_stop") - pressedAt;
    }
    QTest::qWait(500); // the rest of the flood's reads, if any, are counted too
    run.reads = global.routeReadsSent() - readsBefore;
    return run;
}

QString medianMinMax(std::vector<qint64> values) {
    std::sort(values.begin(), values.end());
    return QStringLiteral("median %1 ms, min %2 ms, max %3 ms")
        .arg(values[values.size() / 2])
        .arg(values.front())
        .arg(values.back());
}

void measureFlood(const QString& folder) {
    const int runs = qEnvironmentVariableIsSet("BENCH_FLOOD_RUNS")
                         ? std::max(1, qEnvironmentVariableIntValue("BENCH_FLOOD_RUNS"))
                         : 5;
    const int events = qEnvironmentVariableIsSet("BENCH_FLOOD_EVENTS")
                           ? std::max(1, qEnvironmentVariableIntValue("BENCH_FLOOD_EVENTS"))
                           : 5000;
    std::fprintf(stderr, "flood (%d runs of %d events)\n", runs, events);
    AppHarness app(SimProcess::signedInScenario(QStringLiteral("small.json"),
                                                QStringLiteral("pat@example.com"), folder),
                   {QStringLiteral("--quiet")});
    if (!app.start() || !app.waitForRoute(AppRouterProvider::invisibleAccess, 20000)) {
        std::fprintf(stderr, "the window did not reach Access: %s\n", qPrintable(app.lastError()));
        return;
    }
    RPCClient::instance().addRouteStatusHandler([](const veltrane::UserRouteEventArgs&) {
        if (g_floodExpected > 0 && ++g_floodSeen == g_floodExpected) {
            g_floodReadAt = g_floodClock.elapsed();
        }
    });
    // The Access page has its node lists before the first press.
    [[maybe_unused]] const bool ready = QTest::qWaitFor(
        [] { return veltrane::InvisibleAccessProvider::instance().isReady(); }, 20000);
    std::vector<qint64> toStop;
    std::vector<qint64> toDisconnected;
    std::vector<qint64> floodRead;
    std::vector<qint64> afterFlood;
    std::vector<qint64> reads;
    for (int i = 0; i < runs; ++i) {
        const FloodRun run = floodThenStop(app, events);
        std::fprintf(stderr, "    run %d: stop at the service after %lld ms, flood read after "
                             "%lld ms, Disconnected after %lld ms, %d route reads\n",
                     i, static_cast<long long>(run.toStopRequest),
                     static_cast<long long>(run.toFloodRead),
                     static_cast<long long>(run.toDisconnected), run.reads);
        if (run.toStopRequest >= 0 && run.toDisconnected >= 0 && run.toFloodRead >= 0) {
            toStop.push_back(run.toStopRequest);
            floodRead.push_back(run.toFloodRead);
            toDisconnected.push_back(run.toDisconnected);
            afterFlood.push_back(run.toDisconnected - run.toFloodRead);
            reads.push_back(run.reads);
        }
        QTest::qWait(500);
    }
    if (toStop.empty()) {
        report(QStringLiteral("Flood of %1 events, then Disconnect").arg(events),
               QStringLiteral("no run completed"));
        return;
    }
    report(QStringLiteral("Flood of %1 events, then Disconnect: press -> stop request at the "
                          "service (%2 runs)")
               .arg(events)
               .arg(toStop.size()),
           medianMinMax(toStop));
    report(QStringLiteral("Flood of %1 events, then Disconnect: press -> Disconnected").arg(events),
           medianMinMax(toDisconnected));
    // Everything the service says after the flood waits behind it in the pipe, which is read
    // 1024 bytes at a time with a 10 ms pause: the last event's arrival is that pace, not ours.
    report(QStringLiteral("Flood of %1 events: press -> the flood's last event read").arg(events),
           medianMinMax(floodRead));
    report(QStringLiteral("Flood of %1 events: the flood's last event read -> Disconnected")
               .arg(events),
           medianMinMax(afterFlood));
    std::sort(reads.begin(), reads.end());
    report(QStringLiteral("Flood of %1 events: route reads sent").arg(events),
           QStringLiteral("%1 to %2").arg(reads.front()).arg(reads.back()));
}

} // namespace


int main(int argc, char* argv[]) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication application(argc, argv);
    const QStringList args = QCoreApplication::arguments();
    QTemporaryDir folder;
    if (!args.contains(QStringLiteral("--skip-watchdog"))) {
        measureWatchdog(folder.path());
    }
    if (!args.contains(QStringLiteral("--skip-endless"))) {
        measureEndlessLine(folder.path());
    }
    if (!args.contains(QStringLiteral("--skip-flood"))) {
        measureFlood(folder.path());
    }
    std::printf("\n| Figure | Result |\n|---|---|\n");
    for (const Row& row : g_rows) {
        std::printf("| %s | %s |\n", qPrintable(row.figure), qPrintable(row.result));
    }
    return 0;
}
