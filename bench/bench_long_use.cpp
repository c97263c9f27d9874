// Resident memory over long use, on a real X display (xcb, Mesa's software OpenGL), beside the
// floor (bench_floor, the smallest Qt Quick program) on the same display.
//
// The program's window runs in this process (the same QML, C++ and libraries as the program,
// built by the harness the screen tests use) against veltraned-sim with the demo scenario, and
// a person's session is played over and over:
//
//   sign in (the three demo accounts in turn: password, password and code, single sign-on),
//   connect, show the map and zoom it in to 100x and out again at three places, disconnect,
//   open the Services page and come back, choose the next of the five languages, hide the map,
//   sign out.
//
// After each cycle and 3 s of rest on the sign-in screen (a person reading it; what the
// program does once the screens are quiet belongs to the figure), the resident set is noted.
// The report gives it on the sign-in screen before the first cycle, after the first, half-way
// and after the last, the growth over the second half (the plateau), and where the resident
// set lies (/proc/self/smaps by mapping: the main heap, other anonymous memory (the malloc
// arenas of the render and worker threads, large blocks), the GL driver, fonts, Qt, everything
// else) with what malloc holds in use.
//
// Without DISPLAY the bench starts an Xvfb of its own (1920 x 1080, 24 bits).
//
//   build/bench/bench_long_use [--cycles N] [--no-floor] [--every K] [--no-teardown]
//
// --no-teardown ends the process at once after the report, so that a heap profiler (heaptrack)
// sees as "leaked" what the window held after the last cycle.
// --every K prints a line with the resident set every K cycles (default: every tenth). N
// defaults to 30 (BENCH_LONG_USE_CYCLES); 0 stops at the sign-in screen.

#include "tests/e2e/e2e_support.h"
#include "tests/screens_shell/shell_test_support.h"
#include "tests/support/process_stats.h"
#include "veltrane_app/providers/app_router_provider.h"
#include "veltrane_app/providers/global_provider.h"
#include "veltrane_app/screens/auth/auth_card_state.h"

#include <QFile>
#include <QGuiApplication>
#include <QProcess>
#include <QQmlEngine>
#include <QWheelEvent>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <malloc.h>
#include <map>
#include <optional>

namespace {

using veltrane::AppLocaleUtils;
using veltrane::AppRouterProvider;
using veltrane::LocaleSettings;
using veltrane::e2e::clickInView;
using veltrane::e2e::openFromMenu;
using veltrane::e2e::pick;
using veltrane::sim::testing::SimProcess;
using veltrane::testing::AppHarness;
using veltrane::testing::rssMiB;

constexpr int kWait = 20000;

// Resident memory of a process by kind of mapping, in MiB.
std::map<QString, double> smapsBreakdown(qint64 pid) {
    std::map<QString, double> kinds;
    QFile file(pid ? QStringLiteral("/proc/%1/smaps").arg(pid)
                   : QStringLiteral("/proc/self/smaps"));
    if (!file.open(QIODevice::ReadOnly)) {
        return kinds;
    }
    QString kind;
    for (const QByteArray& line : file.readAll().split('\n')) {
        if (line.isEmpty()) {
            continue;
        }
        // A mapping's first line: "start-end perms offset dev inode   name"; the others are
        // "Key:   value kB".
        const QByteArray first = line.left(line.indexOf(' '));
        if (!first.endsWith(':')) {
            const QList<QByteArray> fields = line.simplified().split(' ');
            const QByteArray path = fields.size() >= 6 ? fields.mid(5).join(' ') : QByteArray();
            if (path == "[heap]") {
                kind = QStringLiteral("main heap");
            } else if (path.isEmpty()) {
                kind = QStringLiteral("other anonymous");
            } else if (path.startsWith('[')) {
                kind = QStringLiteral("stacks, vdso");
            } else if (path.contains("dri") || path.contains("gallium") || path.contains("libGL") ||
                       path.contains("libEGL") || path.contains("glapi") ||
                       path.contains("LLVM") || path.contains("libdrm")) {
                kind = QStringLiteral("GL driver");
            } else if (path.contains("/fonts/") || path.endsWith(".ttf") ||
                       path.endsWith(".otf") || path.contains("fontconfig")) {
                kind = QStringLiteral("fonts");
            } else if (path.contains("libQt6")) {
                kind = QStringLiteral("Qt libraries");
            } else if (path.contains("SYSV") || path.contains("memfd") ||
                       path.startsWith("/dev/shm")) {
                kind = QStringLiteral("shared memory");
            } else {
                kind = QStringLiteral("other files");
            }
            continue;
        }
        if (line.startsWith("Rss:") && !kind.isEmpty()) {
            kinds[kind] += line.mid(4).trimmed().split(' ')[0].toDouble() / 1024.0;
        }
    }
    return kinds;
}

// Bytes malloc hands out right now (all arenas and mmapped blocks), in MiB.
double mallocInUseMiB() {
    const struct mallinfo2 info = mallinfo2();
    return static_cast<double>(info.uordblks + info.hblkhd) / (1024.0 * 1024.0);
}

// An Xvfb of our own when there is no display.
class OwnDisplay {
public:
    bool ensure() {
        if (qEnvironmentVariableIsSet("DISPLAY")) {
            return true;
        }
        _xvfb.setProcessChannelMode(QProcess::SeparateChannels);
        _xvfb.start(QStringLiteral("Xvfb"), {QStringLiteral("-displayfd"), QStringLiteral("1"),
                                             QStringLiteral("-screen"), QStringLiteral("0"),
                                             QStringLiteral("1920x1080x24"),
                                             QStringLiteral("-noreset"), QStringLiteral("-nolisten"),
                                             QStringLiteral("tcp")});
        if (!_xvfb.waitForStarted(10000) || !_xvfb.waitForReadyRead(10000)) {
            std::fprintf(stderr, "Xvfb did not start (package xvfb)\n");
            return false;
        }
        const QByteArray number = _xvfb.readLine().trimmed();
        qputenv("DISPLAY", ":" + number);
        return true;
    }
    ~OwnDisplay() { stop(); }
    void stop() {
        if (_xvfb.state() != QProcess::NotRunning) {
            _xvfb.terminate();
            _xvfb.waitForFinished(5000);
        }
    }

private:
    QProcess _xvfb;
};

// The floor on the same display: resident once it has drawn and nothing has moved for a while.
std::optional<double> floorResident() {
    QProcess floor;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    env.insert(QStringLiteral("QT_LOGGING_RULES"),
               QStringLiteral("qt.scenegraph.time.renderloop=true"));
    floor.setProcessEnvironment(env);
    floor.setStandardOutputFile(QProcess::nullDevice());
    floor.setReadChannel(QProcess::StandardError);
    floor.start(QStringLiteral(VELTRANE_FLOOR_BINARY), {});
    if (!floor.waitForStarted(10000)) {
        return std::nullopt;
    }
    int frames = 0;
    QElapsedTimer quiet;
    quiet.start();
    QElapsedTimer total;
    total.start();
    // A second without a frame after the first one.
    while (total.elapsed() < 20000 && (frames == 0 || quiet.elapsed() < 1000)) {
        floor.waitForReadyRead(50);
        while (floor.canReadLine()) {
            // "Frame rendered" (basic loop) or "frame rendered" (threaded loop).
            if (floor.readLine().toLower().contains("frame rendered")) {
                ++frames;
                quiet.restart();
            }
        }
    }
    const double rss = frames > 0 ? rssMiB(floor.processId()) : -1;
    floor.kill();
    floor.waitForFinished(5000);
    if (rss < 0) {
        return std::nullopt;
    }
    return rss;
}

// One notch of a mouse wheel over the map at `at` (window coordinates); up zooms in.
void wheel(QQuickWindow* window, QPointF at, bool up) {
    QWheelEvent event(at, window->mapToGlobal(at), QPoint(), QPoint(0, up ? 120 : -120),
                      Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
    QCoreApplication::sendEvent(window, &event);
    QTest::qWait(5); // a frame now and then, as a hand on the wheel gives
}

const veltrane::Translations& texts() {
    return LocaleSettings::instance().currentTranslations();
}

bool statusIs(AppHarness& app, const QString& word) {
    const QString wanted = texts().status.status_status({.status = word});
    return QTest::qWaitFor([&] { return app.text(QStringLiteral("accessStatusText")) == wanted; },
                           kWait);
}

class Session {
public:
    explicit Session(AppHarness& app)
        : _app(app) {}

    QString failure;

    bool signIn(int cycle) {
        if (!_app.waitForRoute(AppRouterProvider::signin, kWait) ||
            !_app.waitForItem(QStringLiteral("authCard"), kWait)) {
            return fail("the sign-in screen did not come");
        }
        switch (cycle % 3) {
        case 0:
            if (!_app.type(QStringLiteral("emailInput"), QStringLiteral("alex.moreau@example.com")) ||
                !_app.type(QStringLiteral("passwordInput"), QStringLiteral("Demo-Password-1")) ||
                !_app.click(QStringLiteral("loginButton"))) {
                return fail("password sign-in");
            }
            break;
        case 1:
            if (!_app.type(QStringLiteral("emailInput"), QStringLiteral("jun.tanaka@example.com")) ||
                !_app.type(QStringLiteral("passwordInput"), QStringLiteral("Demo-Password-2")) ||
                !_app.click(QStringLiteral("loginButton")) ||
                !_app.waitForItem(QStringLiteral("mfaForm"), kWait) ||
                !_app.type(QStringLiteral("mfaCodeInput"), QStringLiteral("123456")) ||
                !_app.click(QStringLiteral("mfaOkButton"))) {
                return fail("sign-in with a code");
            }
            break;
        default:
            if (!_app.click(QStringLiteral("useSsoButton")) ||
                !_app.type(QStringLiteral("ssoEmailInput"),
                           QStringLiteral("riley.okafor@northwind.example")) ||
                !_app.click(QStringLiteral("ssoLoginButton"))) {
                return fail("single sign-on");
            }
            break;
        }
        if (!_app.waitForRoute(AppRouterProvider::invisibleAccess, kWait) ||
            !_app.waitForItem(QStringLiteral("accessConnectButton"), kWait)) {
            return fail("Access did not come after the sign-in");
        }
        return true;
    }

    bool connect() {
        if (!_app.click(QStringLiteral("accessConnectButton")) ||
            !statusIs(_app, texts().status.connected)) {
            return fail("connect");
        }
        return true;
    }

    bool disconnect() {
        if (!_app.click(QStringLiteral("accessConnectButton")) ||
            !statusIs(_app, texts().status.disconnected)) {
            return fail("disconnect");
        }
        return true;
    }

    bool toggleMap(bool shown) {
        if ((_app.item(QStringLiteral("accessVtMap")) != nullptr) == shown) {
            return true;
        }
        if (!clickInView(_app, QStringLiteral("mapToggleButton")) ||
            !QTest::qWaitFor(
                [&] { return (_app.item(QStringLiteral("accessVtMap")) != nullptr) == shown; },
                kWait)) {
            return fail("map toggle");
        }
        return true;
    }

    // In to 100x and back out at three places of the map.
    bool zoomMap() {
        QQuickItem* map = _app.waitForItem(QStringLiteral("vtMapViewer"), kWait);
        if (!map) {
            return fail("no map to zoom");
        }
        QTest::qWait(100); // the window has widened
        for (const QPointF place : {QPointF(0.5, 0.5), QPointF(0.3, 0.4), QPointF(0.7, 0.6)}) {
            const QPointF at = map->mapToScene(QPointF(map->width() * place.x(),
                                                       map->height() * place.y()));
            for (int notch = 0; notch < 34; ++notch) {
                wheel(_app.window(), at, true);
            }
            for (int notch = 0; notch < 34; ++notch) {
                wheel(_app.window(), at, false);
            }
        }
        return true;
    }

    bool visitServices() {
        // The route is forgotten a moment after "Disconnected"; until then the page stays.
        if (!QTest::qWaitFor([] { return !veltrane::GlobalProvider::instance().hasPrivacyRoute(); },
                             kWait)) {
            return fail("the route was not removed");
        }
        if (!_app.click(QStringLiteral("sidebar_invisibleServices")) ||
            !_app.waitForRoute(AppRouterProvider::invisibleServices, kWait) ||
            !_app.waitForItem(QStringLiteral("servicesTitle"), kWait)) {
            return fail("the Services page");
        }
        if (!_app.click(QStringLiteral("sidebar_invisibleAccess")) ||
            !_app.waitForRoute(AppRouterProvider::invisibleAccess, kWait) ||
            !_app.waitForItem(QStringLiteral("accessConnectButton"), kWait)) {
            return fail("back to Access");
        }
        return true;
    }

    bool chooseLanguage(int index) {
        const QString title = texts().common.change_language;
        if (!openFromMenu(_app, QStringLiteral("changeLanguage")) || !pick(_app, title, index)) {
            return fail("language choice");
        }
        const auto locales = AppLocaleUtils::instance().locales();
        if (LocaleSettings::instance().currentLocale() != locales[static_cast<size_t>(index)]) {
            return fail("the language did not change");
        }
        return true;
    }

    bool signOut() {
        if (!openFromMenu(_app, QStringLiteral("signOut")) ||
            !_app.waitForRoute(AppRouterProvider::signin, kWait)) {
            return fail("sign-out");
        }
        return true;
    }

private:
    bool fail(const char* what) {
        failure = QString::fromLatin1(what);
        return false;
    }

    AppHarness& _app;
};

// Lets deferred deletions and the QML garbage collector run, then rests as a person reading
// the screen does: what the program does once the screens are quiet is part of the figure.
constexpr int kRestMs = 3000;
void quiet(AppHarness& app, int restMs = kRestMs) {
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    app.engine()->collectGarbage();
    QTest::qWait(restMs);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

void printBreakdown(const char* when, double rss) {
    std::printf("  %s: resident %.1f MiB, malloc in use %.1f MiB;", when, rss, mallocInUseMiB());
    for (const auto& [kind, mib] : smapsBreakdown(0)) {
        std::printf(" %s %.1f,", qPrintable(kind), mib);
    }
    std::printf("\n");
    std::fflush(stdout);
}

} // namespace

int main(int argc, char* argv[]) {
    OwnDisplay display;
    if (!display.ensure()) {
        return 1;
    }
    qputenv("QT_QPA_PLATFORM", "xcb");
    QGuiApplication application(argc, argv);
    const QStringList args = QCoreApplication::arguments();
    const auto option = [&](const char* name, int fallback) {
        const qsizetype at = args.indexOf(QLatin1String(name));
        return at > 0 ? std::max(0, args.value(at + 1).toInt()) : fallback;
    };
    const int cycles =
        option("--cycles", qEnvironmentVariableIsSet("BENCH_LONG_USE_CYCLES")
                               ? std::max(2, qEnvironmentVariableIntValue("BENCH_LONG_USE_CYCLES"))
                               : 30);
    const int every = std::max(1, option("--every", 10));
    const bool noTeardown = args.contains(QStringLiteral("--no-teardown"));

    std::optional<double> floor;
    if (!args.contains(QStringLiteral("--no-floor"))) {
        floor = floorResident();
        if (!floor) {
            std::fprintf(stderr, "the floor did not draw on %s\n", qgetenv("DISPLAY").constData());
        }
    }

    veltrane::testing::UrlCatcher urls; // the single sign-on page opens nothing
    veltrane::AuthCardState::setPollInterval(std::chrono::milliseconds(300));
    AppHarness app(SimProcess::scenario(QStringLiteral("demo.json")),
                   {QStringLiteral("--quiet"), QStringLiteral("--timing"),
                    QStringLiteral("routeStartMs=300"), QStringLiteral("--timing"),
                    QStringLiteral("routeStopMs=200"), QStringLiteral("--timing"),
                    QStringLiteral("routeRemoveMs=100")});
    if (!app.start() || !app.waitForRoute(AppRouterProvider::signin, kWait) ||
        !app.waitForItem(QStringLiteral("authCard"), kWait)) {
        std::fprintf(stderr, "the sign-in screen did not come: %s\n", qPrintable(app.lastError()));
        return 1;
    }
    if (app.window()->rendererInterface()->graphicsApi() != QSGRendererInterface::OpenGL) {
        std::fprintf(stderr, "warning: the window does not draw with OpenGL\n");
    }
    quiet(app);
    std::printf("bench_long_use: %d cycles on %s (%s), window drawn with %s\n", cycles,
                qPrintable(QGuiApplication::platformName()), qgetenv("DISPLAY").constData(),
                app.window()->rendererInterface()->graphicsApi() == QSGRendererInterface::OpenGL
                    ? "OpenGL"
                    : "another back end");
    const double signIn = rssMiB(0);
    printBreakdown("sign-in screen", signIn);
    if (cycles == 0) {
        // The sign-in screen alone: the base of a heap profile.
        if (noTeardown) {
            app.sim().stop();
            display.stop();
            std::_Exit(0);
        }
        return 0;
    }

    Session session(app);
    const int languages = static_cast<int>(AppLocaleUtils::instance().locales().size());
    std::vector<double> after;
    QElapsedTimer clock;
    clock.start();
    const double cpuBefore = veltrane::testing::cpuMs(QCoreApplication::applicationPid());
    for (int cycle = 0; cycle < cycles; ++cycle) {
        const bool done = session.signIn(cycle) && session.connect() && session.toggleMap(true) &&
                          session.zoomMap() && session.disconnect() && session.visitServices() &&
                          session.chooseLanguage((cycle + 1) % languages) &&
                          session.toggleMap(false) && session.signOut();
        if (!done) {
            std::fprintf(stderr, "cycle %d did not complete: %s\n", cycle + 1,
                         qPrintable(session.failure));
            app.screenshot(QStringLiteral("bench_long_use_failure"));
            return 1;
        }
        quiet(app);
        after.push_back(rssMiB(0));
        if ((cycle + 1) % every == 0 || cycle == 0) {
            std::printf("  after cycle %d (%.0f s): resident %.1f MiB, malloc in use %.1f MiB\n",
                        cycle + 1, static_cast<double>(clock.elapsed()) / 1000.0, after.back(),
                        mallocInUseMiB());
            std::fflush(stdout);
        }
    }
    printBreakdown("after the last cycle", after.back());
    const double cpuPerCycle =
        (veltrane::testing::cpuMs(QCoreApplication::applicationPid()) - cpuBefore) / cycles;
    const double wallPerCycle = static_cast<double>(clock.elapsed()) / cycles;

    const double half = after[static_cast<size_t>(cycles / 2 - (cycles >= 2 ? 1 : 0))];
    const auto row = [&](const QString& figure, double value, bool withFloor) {
        const QString floorText = withFloor && floor ? QString::number(*floor, 'f', 1) + " MiB"
                                                     : QStringLiteral("-");
        const QString ratio = withFloor && floor
                                  ? QString::number(value / *floor, 'f', 2) + QStringLiteral("x")
                                  : QStringLiteral("-");
        std::printf("| %s | %.1f MiB | %s | %s |\n", qPrintable(figure), value,
                    qPrintable(floorText), qPrintable(ratio));
    };
    std::printf("\n| Figure (xcb, Mesa) | Veltrane Ilvex | Floor | Ratio |\n|---|---:|---:|---:|\n");
    row(QStringLiteral("Resident on the sign-in screen"), signIn, true);
    row(QStringLiteral("Resident after 1 cycle"), after.front(), true);
    row(QStringLiteral("Resident after %1 cycles").arg(cycles / 2), half, true);
    row(QStringLiteral("Resident after %1 cycles").arg(cycles), after.back(), true);
    row(QStringLiteral("Growth over the last %1 cycles").arg(cycles - cycles / 2),
        after.back() - half, false);
    row(QStringLiteral("Highest after any cycle"), *std::max_element(after.begin(), after.end()),
        false);
    std::printf("| CPU time per cycle (this process: the window, its render thread, the script) | "
                "%.0f ms | - | - |\n| Wall time per cycle | %.0f ms | - | - |\n",
                cpuPerCycle, wallPerCycle);
    std::fflush(stdout);
    if (noTeardown) {
        // For heap profilers: what is still allocated at the end is what the window holds now.
        app.sim().stop();
        display.stop();
        std::_Exit(0);
    }
    return 0;
}

