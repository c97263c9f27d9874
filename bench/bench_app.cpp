// The program as its users feel it, each figure side by side with bench_floor (the smallest Qt
// Quick program: one 600 x 720 window with one text) measured by the same code:
//
//   start-up   exec -> first frame drawn (the loading screen), and exec -> the service
//              receiving get_platform_user_info (boot done), against veltraned-sim;
//   memory     resident set on the sign-in screen after boot, and connected on the Access page
//              with the map shown and 1000 nodes;
//   idle       CPU time over 30 s (BENCH_IDLE_SECONDS) on that connected page, nothing moving;
//   cycles     100 connect/disconnect cycles (BENCH_CYCLES) driven through the real window in
//              this process: growth of resident set, descriptors and threads;
//   panel icon the program on a private session bus with a panel (a StatusNotifierWatcher in
//              this process) beside the same program without a bus: first frame, exec to the
//              icon's registration, resident set on the sign-in screen.
//
// The program and the floor run offscreen as child processes; a frame is seen in Qt's own
// scene-graph timing log on their standard error, read as it comes.
//
//   build/bench/bench_app [--runs N] [--only startup|memory|cycles|panel]

#include "tests/support/app_harness.h"
#include "tests/support/process_stats.h"
#include "tools/veltraned_sim/testing/sim_line_client.h"
#include "tools/veltraned_sim/testing/sim_process.h"
#include "veltrane_app/providers/app_router_provider.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QProcess>
#include <QQmlEngine>
#include <QTemporaryDir>
#include <QTest>
#include <algorithm>
#include <cstdio>
#include <ctime>
#include <fstream>
#include <functional>
#include <nlohmann/json.hpp>
#include <optional>
#include <unistd.h>
#include <vector>

namespace {

using Json = nlohmann::ordered_json;
using veltrane::sim::testing::SimLineClient;
using veltrane::sim::testing::SimProcess;
using veltrane::testing::openDescriptors;
using veltrane::testing::cpuMs;
using veltrane::testing::procStatusField;
using veltrane::testing::rssMiB;

// Milliseconds with a fraction, on a clock that changes of the system time do not move. Frame
// times and the panel's registration times both come from it, so they can be subtracted from one
// another. A reading of 2 s and 500000000 ns gives 2500.0.
double monotonicMs() {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<double>(now.tv_sec) * 1e3 + static_cast<double>(now.tv_nsec) / 1e6;
}

// Takes its own copy because sorting reorders it. {3, 1, 2} gives 2; {1, 2, 3, 4} has mid = 2 and
// gives (2 + 3) / 2 = 2.5. With no values it returns -1, which the final table shows as "-" when
// it stands in the floor column.
double median(std::vector<double> values) {
    if (values.empty()) {
        return -1;
    }
    std::sort(values.begin(), values.end());
    const std::size_t mid = values.size() / 2;
    return values.size() % 2 ? values[mid] : (values[mid - 1] + values[mid]) / 2;
}

// One child process (the program or the floor) whose frames are counted as they are drawn.
class Child {
public:
    // Starts the child at once. An empty `sessionBus` leaves the inherited bus address as it is. A
    // failed start is printed but not thrown: running() is then false, so pump() returns at once
    // and firstFrameMs() stays empty, which callers must check.
    Child(const QString& binary, QStringList arguments, const QString& pipeDir,
          const QString& configHome, const QString& sessionBus = {}) {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        if (!sessionBus.isEmpty()) {
            env.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), sessionBus);
        }
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        // Turns on the log lines that readLines() counts; without this rule no frame would be seen
        // and waits for a first frame would run to their limit.
        env.insert(QStringLiteral("QT_LOGGING_RULES"),
                   QStringLiteral("qt.scenegraph.time.renderloop=true"));
        env.insert(QStringLiteral("VELTRANE_PIPE_DIR"), pipeDir);
        env.insert(QStringLiteral("XDG_CONFIG_HOME"), configHome);
        env.insert(QStringLiteral("LANG"), QStringLiteral("en_US.UTF-8"));
        _process.setProcessEnvironment(env);
        // canReadLine(), readLine() and waitForReadyRead() act on the current read channel, and
        // the frame log comes on standard error.
        _process.setReadChannel(QProcess::StandardError);
        // Nothing here reads standard output, and QProcess would otherwise keep it in memory.
        _process.setStandardOutputFile(QProcess::nullDevice());
        // The start is noted on two clocks: wall time to compare with the times in the sim's
        // transcript, monotonic time for durations measured in this process. Both are taken before
        // start(), so the figures include creating the process.
        _startWallMs = QDateTime::currentMSecsSinceEpoch();
        _startMs = monotonicMs();
        _process.start(binary, arguments);
        if (!_process.waitForStarted(10000)) {
            std::fprintf(stderr, "cannot start %s: %s\n", qPrintable(binary),
                         qPrintable(_process.errorString()));
        }
    }
    ~Child() {
        // Waits for the end after the kill, so that a child measured next does not share the
        // processor with this one.
        _process.kill();
        _process.waitForFinished(5000);
    }

    qint64 pid() const { return _process.processId(); }
    qint64 startWallMs() const { return _startWallMs; }
    double startMs() const { return _startMs; }
    // Milliseconds from just before the start until the first frame's log line was read here;
    // empty until then.
    std::optional<double> firstFrameMs() const { return _firstFrameMs; }
    int frames() const { return _frames; }
    bool running() const { return _process.state() == QProcess::Running; }

    // Reads what the child wrote for up to `ms`, or until `done` holds.
    void pump(double ms, const std::function<bool()>& done = {}) {
        const double until = monotonicMs() + ms;
        // A child that exits ends the wait early, so callers look at the result they waited for
        // instead of assuming it came.
        while (monotonicMs() < until && running()) {
            if (done && done()) {
                return;
            }
            // At most 50 ms, because `done` may depend on something other than the child's output,
            // such as the sim's transcript, and has to be asked again. At least 1 ms, because 0.4
            // ms left would be cut to 0 and the loop would spin. With 120 ms left it waits 50.
            const int wait = std::clamp(static_cast<int>(until - monotonicMs()), 1, 50);
            if (_process.waitForReadyRead(wait)) {
                readLines();
            }
            // This process has an event loop of its own to serve: the panel's D-Bus calls are
            // delivered here while the child is being watched.
            QCoreApplication::processEvents();
        }
        // Takes the lines still buffered when the time ran out or the child ended, so a count of
        // frames over an interval includes them.
        readLines();
    }
    // Waits until no frame has been drawn for `quietMs` (animations ended), at most `maxMs`.
    bool settle(double quietMs, double maxMs) {
        // `maxMs` is looked at between rounds, and a round lasts `quietMs`, so the call can run
        // over by up to about one round. With 1000 and 10000, a child that stops drawing after 2.5
        // s is found quiet in the round from 3 s to 4 s.
        const double until = monotonicMs() + maxMs;
        while (monotonicMs() < until && running()) {
            const int before = _frames;
            // No `done` here: the round must last its full length to prove that nothing was drawn
            // in it.
            pump(quietMs);
            if (_frames == before) {
                return true;
            }
        }
        return false;
    }

private:
    void readLines() {
        // Takes whole lines only; the start of a line that is still being written stays buffered
        // until its end arrives, so a frame is not missed or counted twice.
        while (_process.canReadLine()) {
            const QByteArray line = _process.readLine();
            if (line.contains("Frame rendered")) {
                // Set once. Later frames raise the count but leave the first time alone.
                if (!_firstFrameMs) {
                    _firstFrameMs = monotonicMs() - _startMs;
                }
                ++_frames;
            }
        }
    }

    QProcess _process;
    double _startMs = 0;
    qint64 _startWallMs = 0;
    std::optional<double> _firstFrameMs;
    int _frames = 0;
};

// When the sim received `procedure` for the first time since `sinceWallMs` (wall clock, ms).
std::optional<qint64> receivedAt(const SimProcess& sim, const std::string& procedure,
                                 qint64 sinceWallMs) {
    // One sim can serve many runs, and its transcript keeps the requests of earlier children. The
    // time limit picks out those of the current one, so pass that child's startWallMs().
    for (const Json& line : sim.transcript()) {
        if (line.value("procedure", "") != procedure) {
            continue;
        }
        // A line whose time is missing or cannot be read gives an invalid QDateTime and is passed
        // over.
        const QDateTime time = QDateTime::fromString(QString::fromStdString(line.value("time", "")),
                                                     Qt::ISODateWithMs);
        if (time.isValid() && time.toMSecsSinceEpoch() >= sinceWallMs) {
            return time.toMSecsSinceEpoch();
        }
    }
    return std::nullopt;
}

// The demo scenario's nodes copied, moved a little, up to `count`, with one user signed in from
// the start and quick route walks.
QString writeBigScenario(const QString& folder, int count) {
    std::ifstream in(SimProcess::scenario(QStringLiteral("demo.json")).toStdString());
    const Json demo = Json::parse(in);
    const Json& nodes = demo.at("nodes");
    Json list = Json::array();
    for (int i = 0; i < count; ++i) {
        // A copy, so the changes below leave the demo's own node as it was for the next round.
        Json node = nodes.at(static_cast<std::size_t>(i) % nodes.size());
        // How many times the demo list has been used up. With 30 demo nodes, i = 65 takes node 5
        // in copy 2, moved by 0.74 degrees of latitude and 0.82 of longitude.
        const int copy = i / static_cast<int>(nodes.size());
        node["_id"] = "bench-" + std::to_string(i);
        node["address"] = "10." + std::to_string(100 + i / 65536) + "." +
                          std::to_string((i / 256) % 256) + "." + std::to_string(i % 256);
        // The shift is at most 6 * 0.37 = 2.22 degrees, and the clamp holds the sum within 80
        // degrees of the equator. As latitude repeats after 7 copies and longitude after 5, a pair
        // of shifts comes back only after 35 copies.
        node["location"]["lat"] =
            std::clamp(node["location"]["lat"].get<double>() + 0.37 * (copy % 7), -80.0, 80.0);
        node["location"]["lng"] = node["location"]["lng"].get<double>() + 0.41 * (copy % 5);
        list.push_back(node);
    }
    Json scenario = demo;
    scenario["nodes"] = list;
    scenario["startingUser"] = demo.at("users").at(0).at("email");
    // Only these three timings are replaced; the others stay as the demo scenario has them.
    scenario["timing"]["routeStartMs"] = 20;
    scenario["timing"]["routeStopMs"] = 20;
    scenario["timing"]["routeRemoveMs"] = 20;
    const QString path = folder + QStringLiteral("/bench-%1.json").arg(count);
    // The stream is a temporary, closed at the end of this statement, so the file is complete
    // before its path is handed to a sim.
    std::ofstream(path.toStdString()) << scenario.dump();
    return path;
}

// One line of the final table. `app` holds the measured value, and `floor` whatever it is compared
// with, which is not the floor program in the panel icon rows.
struct Row {
    QString figure;
    double app;
    double floor; // < 0: no floor for this figure
    QString unit;
    QString goal;
};

// Filled by report() in the order of measuring and printed by main() at the end. A part that gives
// up early leaves out the rows it did not reach.
std::vector<Row> g_rows;

// Shows the figure on standard error as soon as it is known; the table goes to standard output, so
// it can be redirected without the progress lines.
void report(const QString& figure, double app, double floor, const QString& unit,
            const QString& goal = {}) {
    g_rows.push_back({figure, app, floor, unit, goal});
    std::fprintf(stderr, "  %s: %.1f %s\n", qPrintable(figure), app, qPrintable(unit));
}

// ---- start-up ----------------------------------------------------------------------------

void measureStartup(int runs, const QString& config) {
    std::fprintf(stderr, "start-up (%d runs each)\n", runs);
    // One sim for all runs, so its own start-up is in none of the figures.
    SimProcess sim(SimProcess::scenario(QStringLiteral("small.json")), {QStringLiteral("--quiet")});
    if (!sim.start()) {
        std::fprintf(stderr, "veltraned-sim did not start: %s\n", qPrintable(sim.log()));
        return;
    }
    std::vector<double> floorFrames;
    std::vector<double> appFrames;
    std::vector<double> appBoots;
    for (int run = 0; run <= runs; ++run) { // run 0 warms the file caches and is not counted
        {
            // The inner block ends the floor before the program starts, so the two do not compete
            // for the processor.
            Child floor(QStringLiteral(VELTRANE_FLOOR_BINARY), {}, sim.pipeDir(), config);
            floor.pump(10000, [&] { return floor.firstFrameMs().has_value(); });
            if (run > 0 && floor.firstFrameMs()) {
                floorFrames.push_back(*floor.firstFrameMs());
            }
        }
        Child app(QStringLiteral(VELTRANE_APP_BINARY), {}, sim.pipeDir(), config);
        std::optional<qint64> boot;
        // The two events may come in either order, so the wait ends when both have been seen.
        // `boot` is kept outside the lambda for use after it.
        app.pump(15000, [&] {
            boot = receivedAt(sim, "get_platform_user_info", app.startWallMs());
            return app.firstFrameMs() && boot;
        });
        // A run that missed either event within 15 s adds nothing to either list, and the medians
        // are taken over the remaining runs.
        if (run > 0 && app.firstFrameMs() && boot) {
            appFrames.push_back(*app.firstFrameMs());
            // Measured in wall time, since that is what the transcript records. The result has
            // whole milliseconds, unlike the frame times.
            appBoots.push_back(static_cast<double>(*boot - app.startWallMs()));
        }
    }
    const double floorFrame = median(floorFrames);
    report(QStringLiteral("Start-up: exec to first frame (median)"), median(appFrames), floorFrame,
           QStringLiteral("ms"), QStringLiteral("<= 1.5x floor"));
    // The floor has no boot to compare with, so this row is set beside the floor's first frame as
    // well.
    report(QStringLiteral("Start-up: exec to boot done at the service (median)"), median(appBoots),
           floorFrame, QStringLiteral("ms"));
}

// ---- memory and idle ---------------------------------------------------------------------

void measureMemoryAndIdle(const QString& config, const QString& folder, double idleSeconds) {
    std::fprintf(stderr, "memory and idle\n");
    double floorRss = -1;
    double floorIdle = -1;
    {
        // No sim is running at this point; the scratch folder fills the place of the pipe folder.
        Child floor(QStringLiteral(VELTRANE_FLOOR_BINARY), {}, folder, config);
        floor.pump(10000, [&] { return floor.firstFrameMs().has_value(); });
        floor.settle(1000, 10000);
        // Taken after start-up drawing has ended, and used as the floor of both memory rows below.
        floorRss = rssMiB(floor.pid());
        const double before = cpuMs(floor.pid());
        floor.pump(idleSeconds * 1000);
        // CPU milliseconds over elapsed seconds times 10 is a percentage of one core: 150 ms over
        // 30 s is 150 / 300 = 0.5 %.
        floorIdle = (cpuMs(floor.pid()) - before) / (idleSeconds * 10.0);
    }

    {
        SimProcess sim(SimProcess::scenario(QStringLiteral("small.json")),
                       {QStringLiteral("--quiet")});
        // If this sim does not start, the sign-in row is left out and the connected measurement
        // below still goes ahead.
        if (sim.start()) {
            Child app(QStringLiteral(VELTRANE_APP_BINARY), {}, sim.pipeDir(), config);
            app.pump(15000, [&] {
                // The figure must not be taken at the first frame, which is the loading screen;
                // this request and the quiet second after it mark the end of boot.
                return receivedAt(sim, "get_latest_version", app.startWallMs()).has_value();
            });
            app.settle(1000, 10000);
            report(QStringLiteral("Memory: resident on the sign-in screen"), rssMiB(app.pid()),
                   floorRss, QStringLiteral("MiB"), QStringLiteral("<= 1.4x floor"));
        }
    }

    SimProcess sim(writeBigScenario(folder, 1000), {QStringLiteral("--quiet")});
    if (!sim.start()) {
        std::fprintf(stderr, "veltraned-sim did not start: %s\n", qPrintable(sim.log()));
        return;
    }
    {
        // A privacy route already running when the program starts, as after a restart of the
        // window: the program shows it connected.
        SimLineClient line;
        if (!line.connectTo(sim.pipeDir())) {
            std::fprintf(stderr, "cannot reach the sim\n");
            return;
        }
        const Json reply =
            line.call("do_route_start", {{"mode", "privacy"}, {"routeConstraint", Json::object()}});
        // A reply without `data` or `routeId` gives -1, which the next line treats as a failed
        // start.
        const int routeId = reply.value("data", Json::object()).value("routeId", -1);
        // The program must find the route already up, so it is started only after the service
        // reports ROUTE_ACTIVE.
        if (routeId < 0 || !line.waitForRouteEvent(routeId, QStringLiteral("ROUTE_ACTIVE"))) {
            std::fprintf(stderr, "the route did not start: %s\n", reply.dump().c_str());
            return;
        }
    }
    // Wider than 800 px: the Access page shows the map beside the panel.
    Child app(QStringLiteral(VELTRANE_APP_BINARY),
              {QStringLiteral("-qwindowgeometry"), QStringLiteral("1400x900")}, sim.pipeDir(),
              config);
    // Counts afresh on each call, over the whole transcript. No start time is needed as in
    // receivedAt(), because this sim is new and the line client above asked for no node lists.
    app.pump(20000, [&] {
        int lists = 0;
        for (const Json& line : sim.transcript()) {
            lists += line.value("procedure", "") == "get_nodes_list" ? 1 : 0;
        }
        return lists >= 3;
    });
    // Idle means nothing moving, so the page must draw nothing for 2 s before memory and CPU are
    // read; drawing left over from start-up would otherwise count as idle work.
    app.settle(2000, 20000);
    report(QStringLiteral("Memory: resident connected, map shown, 1000 nodes"), rssMiB(app.pid()),
           floorRss, QStringLiteral("MiB"), QStringLiteral("<= 1.75x floor"));

    const int framesBefore = app.frames();
    const double before = cpuMs(app.pid());
    app.pump(idleSeconds * 1000);
    // The same sum as for the floor over the same number of seconds, so the two percentages can be
    // compared directly.
    const double percent = (cpuMs(app.pid()) - before) / (idleSeconds * 10.0);
    report(QStringLiteral("Idle: CPU over %1 s connected with the map (% of one core)")
               .arg(idleSeconds),
           percent, floorIdle, QStringLiteral("%"), QStringLiteral("< 0.5 %"));
    // Passes -1 for the floor, so the table shows "-" there. A single frame in this row already
    // means that something on the page is still being redrawn.
    report(QStringLiteral("Idle: frames drawn over %1 s").arg(idleSeconds),
           app.frames() - framesBefore, -1, QStringLiteral("frames"), QStringLiteral("0"));
}

// ---- connect/disconnect cycles in this process -------------------------------------------

void measureCycles(int cycles, const QString& folder) {
    std::fprintf(stderr, "%d connect/disconnect cycles\n", cycles);
    using veltrane::testing::AppHarness;
    // The window lives in this process, so resident set, descriptors and threads below are those
    // of the benchmark itself, harness included. That is why only their growth is reported.
    AppHarness app(writeBigScenario(folder, 1000), {QStringLiteral("--quiet")});
    if (!app.start() || !app.waitForRoute(veltrane::AppRouterProvider::invisibleAccess, 20000)) {
        std::fprintf(stderr, "the window did not reach Access: %s\n", qPrintable(app.lastError()));
        return;
    }
    // Done before the warm-up, so that what the wider layout allocates is part of the starting
    // values and not of the growth.
    app.window()->resize(1400, 900);
    // Waits up to 10 s for the exact text, for example "Status: Connected", and returns false if
    // it does not come.
    const auto status = [&](const char* word) {
        return QTest::qWaitFor(
            [&] {
                return app.text(QStringLiteral("accessStatusText")) ==
                       QStringLiteral("Status: ") + QLatin1String(word);
            },
            10000);
    };
    // Brings the process to a comparable state before its memory is read. Objects given to
    // deleteLater() are destroyed first, then the QML engine collects what nothing refers to any
    // more; that can schedule further deletions, which the wait and the second call carry out.
    const auto quiet = [&] {
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        app.engine()->collectGarbage();
        QTest::qWait(300);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    };
    double rssAfterWarmUp = 0;
    int fdsAfterWarmUp = 0;
    long threadsAfterWarmUp = 0;
    // The first cycles fill caches and would look like growth. 100 cycles give a warm-up of 10 and
    // 90 counted; 2 give 1 and 1. Fewer than 2 would make it 0, and the starting values would
    // never be taken, hence the lower limit in main().
    const int warmUp = std::min(10, cycles / 2);
    for (int cycle = 1; cycle <= cycles; ++cycle) {
        // The same button connects and disconnects, so each press waits for the status text of the
        // one before. A completed cycle ends disconnected, the state in which both readings are
        // taken.
        if (!app.click(QStringLiteral("accessConnectButton")) || !status("Connected") ||
            !app.click(QStringLiteral("accessConnectButton")) || !status("Disconnected")) {
            std::fprintf(stderr, "cycle %d did not complete\n", cycle);
            return;
        }
        if (cycle == warmUp) {
            quiet();
            rssAfterWarmUp = rssMiB(0);
            fdsAfterWarmUp = openDescriptors();
            threadsAfterWarmUp = procStatusField(0, "Threads:");
        }
    }
    // The same clean-up as before the first reading; without it, objects waiting for deletion
    // would be counted as growth.
    quiet();
    const int counted = cycles - warmUp;
    report(QStringLiteral("Cycles: resident growth over %1 connect/disconnect cycles").arg(counted),
           rssMiB(0) - rssAfterWarmUp, -1, QStringLiteral("MiB"), QStringLiteral("no growth"));
    report(QStringLiteral("Cycles: descriptors after - before"), openDescriptors() - fdsAfterWarmUp,
           -1, QStringLiteral(""), QStringLiteral("0"));
    report(QStringLiteral("Cycles: threads after - before"),
           static_cast<double>(procStatusField(0, "Threads:") - threadsAfterWarmUp), -1,
           QStringLiteral(""), QStringLiteral("0"));
}

// ---- the panel icon ----------------------------------------------------------------------

// The panel's side: notes when an icon registers.
class Watcher : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.kde.StatusNotifierWatcher")
public:
    // Empty until an icon registers. It must be reset before each child, or the time from the
    // previous run would end the next wait too early.
    std::optional<double> registeredAtMs;
public slots:
    // Called over D-Bus by its slot name, on the interface named in the class info above, so
    // renaming either would cut off the icon. The argument is not needed, since one program at a
    // time uses this bus.
    void RegisterStatusNotifierItem(const QString&) { registeredAtMs = monotonicMs(); }
};

void measurePanelIcon(int runs, const QString& config) {
    std::fprintf(stderr, "panel icon (%d runs each)\n", runs);
    QProcess bus;
    // Without forking, the daemon stays this QProcess's own child, so the kill below reaches it.
    // Its address arrives as a line on standard output.
    bus.start(QStringLiteral("dbus-daemon"),
              {QStringLiteral("--session"), QStringLiteral("--nofork"),
               QStringLiteral("--print-address")});
    if (!bus.waitForStarted(10000) || !bus.waitForReadyRead(10000)) {
        std::fprintf(stderr, "dbus-daemon did not start\n");
        return;
    }
    const QString address = QString::fromUtf8(bus.readLine()).trimmed();
    Watcher watcher;
    {
        // Qt keeps the connection under the name "panel", so it outlives this block and is closed
        // by that name after the runs.
        QDBusConnection panel = QDBusConnection::connectToBus(address, QStringLiteral("panel"));
        // The object is registered before the service name, so a program that sees the name can
        // already call the object behind it.
        if (!panel.registerObject(QStringLiteral("/StatusNotifierWatcher"), &watcher,
                                  QDBusConnection::ExportAllSlots) ||
            !panel.registerService(QStringLiteral("org.kde.StatusNotifierWatcher"))) {
            std::fprintf(stderr, "cannot stand in for the panel\n");
            return;
        }
    }
    SimProcess sim(SimProcess::scenario(QStringLiteral("small.json")), {QStringLiteral("--quiet")});
    if (!sim.start()) {
        std::fprintf(stderr, "veltraned-sim did not start: %s\n", qPrintable(sim.log()));
        return;
    }
    // Without a bus the icon gives up at once: a socket nobody listens on.
    const QString noBus = QStringLiteral("unix:path=/nonexistent/veltrane-bench-bus");
    // Index 0 is the program without a bus, index 1 the program with the panel.
    std::vector<double> frames[2];
    std::vector<double> rss[2];
    std::vector<double> registered;
    for (int run = 0; run <= runs; ++run) {
        // Both kinds take turns within a run, so a slow change in the machine's load falls on the
        // two lists alike.
        for (int withPanel = 0; withPanel < 2; ++withPanel) {
            watcher.registeredAtMs.reset();
            // The address is set in both cases. Left empty, the child would inherit the session
            // bus of whoever runs the benchmark and might find a real panel there.
            Child app(QStringLiteral(VELTRANE_APP_BINARY), {}, sim.pipeDir(), config,
                      withPanel ? address : noBus);
            app.pump(15000, [&] {
                return app.firstFrameMs() &&
                       receivedAt(sim, "get_latest_version", app.startWallMs()).has_value() &&
                       (!withPanel || watcher.registeredAtMs);
            });
            app.settle(500, 10000);
            if (run == 0 || !app.firstFrameMs()) {
                continue;
            }
            frames[withPanel].push_back(*app.firstFrameMs());
            rss[withPanel].push_back(rssMiB(app.pid()));
            // An icon that did not register in time leaves the run out of this list only; its
            // frame and memory figures still count.
            if (withPanel && watcher.registeredAtMs) {
                // Both times were read in this process from the monotonic clock, so the difference
                // needs no conversion. It includes the delivery of the D-Bus call.
                registered.push_back(*watcher.registeredAtMs - app.startMs());
            }
        }
    }
    QDBusConnection::disconnectFromBus(QStringLiteral("panel"));
    bus.kill();
    bus.waitForFinished();
    report(QStringLiteral("Panel icon: exec to first frame, with a panel (median)"),
           median(frames[1]), median(frames[0]), QStringLiteral("ms"),
           QStringLiteral("floor column: no session bus"));
    // Compares the program with itself: a ratio of 1.20x means the icon registered a fifth later
    // than the first frame came.
    report(QStringLiteral("Panel icon: exec to the icon registered at the panel (median)"),
           median(registered), median(frames[1]), QStringLiteral("ms"),
           QStringLiteral("floor column: its first frame"));
    report(QStringLiteral("Panel icon: resident on the sign-in screen, with a panel (median)"),
           median(rss[1]), median(rss[0]), QStringLiteral("MiB"),
           QStringLiteral("floor column: no session bus"));
}

QString cpuModel() {
    QFile file(QStringLiteral("/proc/cpuinfo"));
    if (file.open(QIODevice::ReadOnly)) {
        for (const QByteArray& line : file.readAll().split('\n')) {
            if (line.startsWith("model name")) {
                // The text after the first colon of the first matching line, so one processor
                // stands for all cores. Where /proc/cpuinfo has no such line, the fallback below
                // is used.
                return QString::fromUtf8(line.mid(line.indexOf(':') + 1).trimmed());
            }
        }
    }
    return QStringLiteral("unknown CPU");
}

} // namespace

int main(int argc, char* argv[]) {
    // Must come before the application object, which chooses its platform plugin while it is
    // constructed.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication application(argc, argv);
    int runs = 10;
    const QStringList args = QCoreApplication::arguments();
    if (const qsizetype at = args.indexOf(QStringLiteral("--runs")); at > 0) {
        // value() gives an empty string past the end and toInt() gives 0 for text that is no
        // number, so "--runs" alone or "--runs x" means one run.
        runs = std::max(1, args.value(at + 1).toInt());
    }
    const double idleSeconds = qEnvironmentVariableIsSet("BENCH_IDLE_SECONDS")
                                   ? std::max(1, qEnvironmentVariableIntValue("BENCH_IDLE_SECONDS"))
                                   : 30;
    const int cycles = qEnvironmentVariableIsSet("BENCH_CYCLES")
                           ? std::max(2, qEnvironmentVariableIntValue("BENCH_CYCLES"))
                           : 100;

    QTemporaryDir folder;
    // Children keep their settings in this temporary folder, so the user's own neither affect the
    // figures nor get changed. The folder is removed when main() returns.
    const QString config = folder.path() + QStringLiteral("/config");
    QDir().mkpath(config);
    // --only startup|memory|cycles|panel runs one part.
    const QString only = args.value(args.indexOf(QStringLiteral("--only")) + 1);
    const auto wanted = [&](const char* part) {
        return !args.contains(QStringLiteral("--only")) || only == QLatin1String(part);
    };
    if (wanted("startup")) {
        measureStartup(runs, config);
    }
    if (wanted("memory")) {
        measureMemoryAndIdle(config, folder.path(), idleSeconds);
    }
    if (wanted("cycles")) {
        measureCycles(cycles, folder.path());
    }
    if (wanted("panel")) {
        measurePanelIcon(runs, config);
    }

    std::printf("\n%s, %ld cores, %s\n\n", qPrintable(cpuModel()), sysconf(_SC_NPROCESSORS_ONLN),
                qPrintable(QSysInfo::prettyProductName()));
    std::printf("| Figure | Veltrane Ilvex | Floor | Ratio | Goal |\n|---|---:|---:|---:|---|\n");
    for (const Row& row : g_rows) {
        // The space belongs to the unit, so a count without one leaves no gap behind its number.
        const QString unit = row.unit.isEmpty() ? QString() : QStringLiteral(" ") + row.unit;
        const QString floor =
            row.floor >= 0 ? QString::number(row.floor, 'f', 1) + unit : QStringLiteral("-");
        // A floor of exactly 0, possible for idle CPU, is still printed, but has no ratio because
        // it cannot be divided by. 180 ms beside 120 ms gives "1.50x".
        const QString ratio = row.floor > 0 ? QString::number(row.app / row.floor, 'f', 2) + "x"
                                            : QStringLiteral("-");
        std::printf("| %s | %s%s | %s | %s | %s |\n", qPrintable(row.figure),
                    qPrintable(QString::number(row.app, 'f', 1)), qPrintable(unit),
                    qPrintable(floor), qPrintable(ratio), qPrintable(row.goal));
    }
    return 0;
}

#include "bench_app.moc"
