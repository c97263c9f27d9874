// The program against a service that dies at any moment, and against a service that talks
// nonsense. In this process: the real window offscreen, veltraned-sim as a child process.
//
// Cycles (default 100): the service is killed (SIGKILL) at a random moment during one of
// boot, sign-in, connect or a reply that arrives in pieces, then started again. Each time the
// program must reach a working screen (sign-in or Access, no error card) within 5 s plus its
// reboot pause, and at the end its descriptors and threads must be back at their count after the
// first boot. Then chaos: garbage lines, random errors, cut and delayed replies and dropped links
// while the user connects and opens dialogs; afterwards the program must still answer.
//
//   build/tests/soak/soak_service_faults [--cycles N] [--seed S] [--chaos-seconds T]
//
// ctest runs a short version (test_soak_short); the README gives the command of the full one.
//
// Exit status 0 when every check held; the failures are printed otherwise.

#include "tests/support/app_harness.h"
#include "tests/support/process_stats.h"
#include "tools/veltraned_sim/testing/sim_process.h"
#include "veltrane_app/application.h"
#include "veltrane_app/components/dialogs.h"
#include "veltrane_app/providers/app_router_provider.h"
#include "veltrane_app/providers/global_provider.h"
#include "veltrane_app/screens/app_shell.h"
#include "veltrane_client/rpc_client.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QGuiApplication>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QTest>
#include <cstdio>

namespace {

using veltrane::AppRouterProvider;
using veltrane::GlobalProvider;
using veltrane::sim::testing::SimProcess;
using veltrane::testing::AppHarness;
using veltrane::testing::openDescriptors;

int threads() {
    return static_cast<int>(veltrane::testing::procStatusField(0, "Threads:"));
}

bool workingScreen() {
    const auto route = AppRouterProvider::instance().currentRoute();
    return !GlobalProvider::instance().hasPreBootError() &&
           (route == AppRouterProvider::invisibleAccess || route == AppRouterProvider::signin);
}

} // namespace

int main(int argc, char* argv[]) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication application(argc, argv);
    const QStringList args = QCoreApplication::arguments();
    const auto option = [&](const char* name, int fallback) {
        const qsizetype at = args.indexOf(QLatin1String(name));
        return at > 0 ? args.value(at + 1).toInt() : fallback;
    };
    const int cycles = option("--cycles", 100);
    const int seed =
        option("--seed", static_cast<int>(QRandomGenerator::global()->bounded(100000)));
    const int chaosSeconds = option("--chaos-seconds", 20);
    QRandomGenerator random(static_cast<quint32>(seed));
    std::printf("soak: %d cycles, seed %d\n", cycles, seed);

    QTemporaryDir folder;
    AppHarness app(SimProcess::signedInScenario(QStringLiteral("small.json"),
                                                QStringLiteral("pat@example.com"), folder.path()),
                   {QStringLiteral("--quiet")});
    if (!app.start() || !app.waitForRoute(AppRouterProvider::invisibleAccess, 20000)) {
        std::printf("FAIL: the first boot did not reach Access: %s\n", qPrintable(app.lastError()));
        return 1;
    }
    QTest::qWait(500);
    const int baseFds = openDescriptors();
    const int baseThreads = threads();
    const int rebootPause =
        static_cast<int>(veltrane::VeltraneApplication::instance().rebootDelay().count());
    int failures = 0;
    qint64 slowestRecovery = 0;
    const char* kinds[] = {"boot", "sign-in", "connect", "mid-reply"};

    for (int cycle = 0; cycle < cycles; ++cycle) {
        const char* kind = kinds[cycle % 4];
        const int delay = static_cast<int>(random.bounded(kind == kinds[0] ? 400 : 150));
        if (kind == kinds[0]) {
            // The program is still booting against the service that just came back.
            QTest::qWait(delay);
        } else if (kind == kinds[1]) {
            veltrane::AppShell::instance().signOut();
            if (app.waitForRoute(AppRouterProvider::signin, 5000)) {
                app.type(QStringLiteral("emailInput"), QStringLiteral("pat@example.com"));
                app.type(QStringLiteral("passwordInput"), QStringLiteral("pat-secret-1"));
                app.click(QStringLiteral("loginButton"), 2000);
            }
            QTest::qWait(delay);
        } else if (kind == kinds[2]) {
            app.click(QStringLiteral("accessConnectButton"), 2000);
            QTest::qWait(delay);
        } else {
            // Replies written in pieces 15 ms apart, and the log is long: a kill lands mid-line.
            app.sim().command(QStringLiteral("fault half-lines"));
            app.sim().command(QStringLiteral("fault huge 20000"));
            app.click(QStringLiteral("accountButton"), 2000);
            QTest::qWait(delay);
        }
        app.sim().process().kill();
        app.sim().process().waitForFinished(5000);
        QTest::qWait(static_cast<int>(random.bounded(300)));
        if (!app.sim().start()) {
            std::printf("FAIL: cycle %d: the service did not start again\n", cycle);
            return 1;
        }
        QElapsedTimer recovery;
        recovery.start();
        // What the user sees: a working screen, reached by the program itself.
        const bool recovered = QTest::qWaitFor(
            [&] {
                return workingScreen() && veltrane::RPCClient::instance().hasLink() &&
                       recovery.elapsed() > 50;
            },
            5000 + rebootPause + 2000);
        slowestRecovery = std::max(slowestRecovery, recovery.elapsed());
        if (!recovered) {
            ++failures;
            std::printf("FAIL: cycle %d (%s, %d ms): no working screen after %lld ms\n", cycle,
                        kind, delay, static_cast<long long>(recovery.elapsed()));
            app.screenshot(QStringLiteral("soak_failed_%1").arg(cycle));
        }
        veltrane::Dialogs::instance().closeAll();
    }

    // Back to the counts of the first boot once the last link's workers have ended.
    const bool settled = QTest::qWaitFor(
        [&] { return openDescriptors() <= baseFds && threads() <= baseThreads; }, 5000);
    std::printf("descriptors %d -> %d, threads %d -> %d, slowest recovery %lld ms\n", baseFds,
                openDescriptors(), baseThreads, threads(), static_cast<long long>(slowestRecovery));
    if (!settled) {
        ++failures;
        std::printf("FAIL: descriptors or threads did not return to their first count\n");
    }

    // Chaos: the user keeps working while the service answers badly.
    app.sim().command(QStringLiteral("clear all"));
    app.sim().command(QStringLiteral("fault chaos %1 0.3").arg(seed));
    app.sim().command(QStringLiteral("fault garbage"));
    QElapsedTimer chaos;
    chaos.start();
    while (chaos.elapsed() < chaosSeconds * 1000) {
        app.click(QStringLiteral("accessConnectButton"), 500);
        QTest::qWait(static_cast<int>(random.bounded(200)));
        app.sim().command(QStringLiteral("line {\"type\":\"UserRouteStatus\",\"routeId\":\"x\","
                                         "\"status\":42}"));
        app.sim().command(QStringLiteral("line {\"reqId\":\"nobody-asked\",\"type\":"
                                         "\"procedure\",\"data\":{\"routes\":7}}"));
        // Now and then a long line (64 Ki characters: the pipe's pauses make it arrive over
        // more than a second).
        if (random.bounded(10) == 0) {
            app.sim().command(QStringLiteral("line ") + QString(1 << 16, QLatin1Char('x')), 20000);
        }
        QTest::qWait(static_cast<int>(random.bounded(300)));
    }
    // Still running and answering: on the next link (the service drops this one, whose route
    // table chaos may have put out of step) it boots, shows Access and connects.
    app.sim().command(QStringLiteral("clear all"));
    const int bootsBefore = veltrane::VeltraneApplication::instance().bootCount();
    app.sim().command(QStringLiteral("drop"));
    const bool answering = QTest::qWaitFor(
        [&] {
            return veltrane::VeltraneApplication::instance().bootCount() > bootsBefore &&
                   workingScreen() && veltrane::RPCClient::instance().hasLink() &&
                   app.item(QStringLiteral("accessConnectButton"));
        },
        15000);
    const auto status = [&] {
        return app.text(QStringLiteral("accessStatusText"));
    };
    if (!answering) {
        ++failures;
        std::printf("FAIL: no working Access screen after the chaos\n");
    } else {
        const bool wasUp = status().endsWith(QLatin1String(" Connected"));
        const QLatin1String wanted(wasUp ? " Disconnected" : " Connected");
        if (!app.click(QStringLiteral("accessConnectButton"), 5000) ||
            !QTest::qWaitFor([&] { return status().endsWith(wanted); }, 10000)) {
            ++failures;
            std::printf("FAIL: the program does not answer after the chaos (%s); the service: %s\n",
                        qPrintable(status()),
                        qPrintable(app.sim().command(QStringLiteral("status"))));
        }
    }
    app.screenshot(QStringLiteral("soak_end"));
    std::printf("%s: %d failure(s)\n", failures ? "FAIL" : "PASS", failures);
    return failures ? 1 : 0;
}
