// The Invisible Access state against veltraned-sim: node pools per role, the route constraint's
// life, the start and stop of the privacy route with what reaches the service, refusals, roles
// of nodes, and the two switches with the preference store.

#include "tools/veltraned_sim/testing/sim_process.h"
#include "veltrane_app/application.h"
#include "veltrane_app/components/alert_center.h"
#include "veltrane_app/providers/app_router_provider.h"
#include "veltrane_app/providers/auth_provider.h"
#include "veltrane_app/providers/global_provider.h"
#include "veltrane_app/providers/invisible_access_provider.h"
#include "veltrane_app/providers/invisible_service_provider.h"
#include "veltrane_app/screens/main_page/invisible_access/inv_access_map_model.h"
#include "veltrane_client/async.h"
#include "veltrane_client/rpc_client.h"
#include "veltrane_log/logger.h"
#include "veltrane_runtime/preferences.h"
#include "veltrane_shared/service_errors.h"

#include <QSettings>
#include <QtCore/qfloat16.h> // QCOMPARE on JSON values weighs every overload, qfloat16 too
#include <QTemporaryDir>
#include <QTest>
#include <QThread>
#include <memory>

using namespace veltrane;
using veltrane::sim::testing::SimProcess;

namespace {
// boot() starts the sim from this file, so the addresses and countries spelled out in the tests
// have to agree with it.
const QString kScenario = QStringLiteral(VELTRANE_TEST_DATA "/access.json");

// The provider is a singleton that outlives a single test; cleanup() resets it so the next test
// does not inherit its pools or choices.
InvisibleAccessProvider& access() {
    return InvisibleAccessProvider::instance();
}

// Keeps the order of the list, so comparing the result checks order and duplicates as well as
// membership.
QStringList addresses(const VeltraneNodeList& nodes) {
    QStringList out;
    for (const auto& node : nodes) {
        out << node.address;
    }
    return out;
}

// An address that no list holds gives a placeholder with the country "unknown", not a failure, so
// a mistyped address shows up in the comparison that follows.
VeltraneNode node(const QString& address) {
    return access().getNodeByIP(address);
}

// The country comes first and the address second in the aggregate; each of these two helpers fills
// one and leaves the other empty.
VeltraneNodeConstraint byIp(const QString& ip) {
    return VeltraneNodeConstraint{std::nullopt, ip};
}
VeltraneNodeConstraint byCountry(const QString& country) {
    return VeltraneNodeConstraint{country, std::nullopt};
}

// The result that settle() hands to run(). It is held by shared_ptr because run() may give up
// waiting while the coroutine is still suspended, and the coroutine must still have somewhere to
// write.
struct Outcome {
    bool done = false;
    std::exception_ptr error;
};

// Both parameters are taken by value, so the coroutine frame owns them across each suspension; a
// reference could dangle once run() has left.
QCoro::Task<void> settle(QCoro::Task<void> task, std::shared_ptr<Outcome> outcome) {
    try {
        co_await std::move(task);
    } catch (...) {
        // Stored as an exception_ptr, the failure keeps its type, so run() can throw it again and
        // a test can expect VeltraneAPIException.
        outcome->error = std::current_exception();
    }
    // Set last and on both paths: when run() sees it, the error is already in place, and a failed
    // task ends the wait as quickly as a successful one.
    outcome->done = true;
}

// Runs a task to its end while the event loop turns; its failure is thrown here.
void run(QCoro::Task<void> task) {
    auto outcome = std::make_shared<Outcome>();
    auto settling = settle(std::move(task), outcome);
    // The condition is checked before any waiting, so a task that finished without suspending
    // costs no time. A timeout throws runtime_error rather than VeltraneAPIException, so a hanging
    // call cannot pass for an expected refusal.
    if (!QTest::qWaitFor([&] { return outcome->done; }, 20000)) {
        throw std::runtime_error("the task did not end in time");
    }
    if (outcome->error) {
        std::rethrow_exception(outcome->error);
    }
}
} // namespace

// Each test boots the program against a sim process of its own, drives the provider through
// access(), then checks three sides: the provider's state, the sim's transcript of requests, and
// the alerts caught in _alerts. The singletons and the preference file are shared by the tests, so
// cleanup() resets the former, while the latter stays as the last test left it.
class TestAccessState : public QObject {
    Q_OBJECT

    QTemporaryDir _config;
    // Created by boot() and released by cleanup(); requests() and the fault commands need a boot()
    // before them.
    std::unique_ptr<SimProcess> _sim;
    // Alert texts in the order they were requested, emptied before each test and each data row.
    QStringList _alerts;
    // Debug lines logged on the main thread, for checking what a connect writes to the log.
    QStringList _debug;

    // A signed-in program on the Invisible Access route, without a window.
    bool boot(QStringList simArgs = {}) {
        // A new process for each boot, so its transcript starts empty and faults set by an earlier
        // test are gone.
        _sim = std::make_unique<SimProcess>(kScenario, std::move(simArgs));
        if (!_sim->start()) {
            qWarning() << _sim->log();
            return false;
        }
        // The directory belongs to this sim instance, so it can be exported only after the sim has
        // started, and it has to be in place before the application boots.
        qputenv("VELTRANE_PIPE_DIR", _sim->pipeDir().toUtf8());
        // Nobody awaits the boot itself. Its success is read from the route below, and a boot that
        // fails or hangs shows up as false after ten seconds.
        runDetached(VeltraneApplication::instance().boot({}), QStringLiteral("Boot"));
        return QTest::qWaitFor(
            [] {
                return AppRouterProvider::instance().currentRoute() ==
                       AppRouterProvider::invisibleAccess;
            },
            10000);
    }

    // The requests of one procedure that the sim received so far.
    std::vector<Json> requests(const std::string& procedure) const {
        // Collected in the order received. The empty default lets a transcript line without a
        // procedure be passed over instead of throwing.
        std::vector<Json> out;
        for (const auto& line : _sim->transcript()) {
            if (line.value("procedure", "") == procedure) {
                out.push_back(line);
            }
        }
        return out;
    }

    // The wait turns the event loop, which the status needs in order to change; a plain sleep
    // would block it.
    static bool waitForStatus(UserRouteStatus status, int timeoutMs = 10000) {
        return QTest::qWaitFor([status] { return access().status() == status; }, timeoutMs);
    }

    // Connects and waits until the route is up.
    static bool connectAndWait() {
        // The call ends once the start has been requested, not when the route is up: the status
        // can still be PENDING_START at this point, hence the second wait.
        run(access().connectOrDisconnect());
        return waitForStatus(UserRouteStatus::ROUTE_ACTIVE);
    }

private slots:
    // The order matters: the config directory is redirected before the preferences are
    // initialised, so the tests write into the temporary directory and not into the user's own
    // settings.
    void initTestCase() {
        QVERIFY(_config.isValid());
        qputenv("XDG_CONFIG_HOME", _config.path().toUtf8());
        VeltranePreferences::init();
        // This test stands in for the window's message bar.
        AlertCenter::instance().attachHost(this);
        connect(&AlertCenter::instance(), &AlertCenter::alertRequested, this,
                [this](const QString& message) { _alerts << message; });
        // The pipe workers log from their own threads; only the main thread's lines are kept,
        // so the list is never touched from two threads at once.
        Logger::instance().setSink([this](LogLevel level, const QString& message) {
            // thread() is the thread this test object lives in, here the main one. The check comes
            // before the list is touched, which is what keeps _debug free of a lock.
            if (level == LogLevel::Debug && QThread::currentThread() == thread()) {
                _debug << message;
            }
        });
    }

    // Qt Test calls this before each test function and each data row, so counts and comparisons on
    // the two lists concern the current run alone.
    void init() {
        _alerts.clear();
        _debug.clear();
    }

    // Runs after failed tests too. The client is reset first and the sim goes last, so the
    // providers are cleared while its process still exists. Stored preferences are not cleared: a
    // test that depends on the switches sets them itself.
    void cleanup() {
        RPCClient::instance().reset();
        GlobalProvider::instance().reset();
        AppRouterProvider::instance().reset();
        AuthProvider::instance().reset();
        InvisibleAccessProvider::instance().reset();
        InvisibleServiceProvider::instance().reset();
        _sim.reset();
    }

    // The sink captures this object, so it is taken out before the object is destroyed.
    void cleanupTestCase() { Logger::instance().setSink({}); }

    void fetchDataFillsThePoolsOfEveryRole() {
        QVERIFY(boot());
        QVERIFY(!access().isReady()); // entering the screen cleared it
        run(access().fetchData());
        QVERIFY(access().isReady());

        // The three lists were asked for, pu first.
        const auto lists = requests("get_nodes_list");
        // The transcript reaches back to the start of the sim, so three also means that boot()
        // asked for no list by itself.
        QCOMPARE(lists.size(), size_t(3));
        QCOMPARE(lists[0]["payload"]["type"], Json("pu"));
        QCOMPARE(lists[1]["payload"]["type"], Json("master"));
        QCOMPARE(lists[2]["payload"]["type"], Json("holonode"));

        // One list serves three roles. Its four nodes give three countries, so the country pool
        // holds a shared country once.
        const QStringList pu{"10.0.1.1", "10.0.1.2", "10.0.1.3", "10.0.1.4"};
        for (NodeRole role : {NodeRole::pu1, NodeRole::pu2, NodeRole::slave}) {
            QCOMPARE(addresses(access().getNodePool(role)), pu);
            QCOMPARE(access().getCountryPool(role), (QStringList{"DE", "FR", "NL"}));
        }
        QCOMPARE(addresses(access().getNodePool(NodeRole::master)),
                 (QStringList{"10.0.1.3", "10.0.2.1", "10.0.2.2"}));
        // DE, CH, SE is not alphabetical, so a pool that sorted its countries would fail here.
        QCOMPARE(access().getCountryPool(NodeRole::master), (QStringList{"DE", "CH", "SE"}));
        QCOMPARE(addresses(access().getNodePool(NodeRole::holo)),
                 (QStringList{"10.0.2.2", "10.0.3.1", "10.0.3.2", "10.0.3.3"}));
        QCOMPARE(access().getCountryPool(NodeRole::holo), (QStringList{"SE", "JP", "CA"}));

        // Every node once, where it first occurs: 10.0.1.3 (pu and master) among the pu nodes,
        // 10.0.2.2 (master and holonode) among the masters.
        QCOMPARE(addresses(access().allNodes()),
                 (QStringList{"10.0.1.1", "10.0.1.2", "10.0.1.3", "10.0.1.4", "10.0.2.1",
                              "10.0.2.2", "10.0.3.1", "10.0.3.2", "10.0.3.3"}));

        const VeltraneNode known = node(QStringLiteral("10.0.3.2"));
        QCOMPARE(known.id, QStringLiteral("h"));
        QCOMPARE(known.country, QStringLiteral("JP"));
        // An address no list holds: a placeholder, not stored.
        const VeltraneNode stranger = node(QStringLiteral("203.0.113.9"));
        QCOMPARE(stranger.address, QStringLiteral("203.0.113.9"));
        QCOMPARE(stranger.country, QStringLiteral("unknown"));
        QVERIFY(stranger.id.isEmpty());
        QVERIFY(!stranger.active && !stranger.masterCompatible);
        QCOMPARE(stranger.lat, 0.0);
        QCOMPARE(stranger.lng, 0.0);
        // The lists hold 4 + 3 + 4 = 11 entries, less the two shared addresses: 9. Had the lookup
        // of the stranger stored its placeholder, this would be 10.
        QCOMPARE(access().allNodes().size(), 9);

        // No route: nothing is connected anywhere.
        QCOMPARE(access().status(), UserRouteStatus::ROUTE_INACTIVE);
        for (NodeRole role : kNodeRoles) {
            QVERIFY(!access().getConnectedNodeIP(role));
        }
    }

    void failedFetchChangesNothing() {
        QVERIFY(boot());
        run(access().fetchData());
        // Drops the ready flag but keeps the node lists. Without this step the flag would still be
        // set from the first fetch, and the check below could not tell whether the failed one had
        // set it.
        access().clearReadyState();
        QCOMPARE(_sim->command(QStringLiteral("fault refuse get_nodes_list platform ERR_NETWORK")),
                 QStringLiteral("ok"));
        QVERIFY_THROWS_EXCEPTION(VeltraneAPIException, run(access().fetchData()));
        QVERIFY(!access().isReady());
        // The same nine nodes and four holonodes as after the successful fetch: a refused list
        // does not empty the pools already filled.
        QCOMPARE(access().allNodes().size(), 9);
        QCOMPARE(access().getNodePool(NodeRole::holo).size(), 4);
    }

    void choicesLastOnlyWhileARouteRuns() {
        QVERIFY(boot());
        run(access().fetchData());
        access().setNodeConstraint(NodeRole::pu1, byIp(QStringLiteral("10.0.1.1")));
        // Entering the screen again while disconnected forgets every choice.
        access().clearReadyState();
        run(access().fetchData());
        QVERIFY(access().routeConstraint() == VeltraneRouteConstraint());

        // The choice has to be made again, because the re-entry above dropped it. This time a
        // route is active before the screen is entered, which is the only difference between the
        // two halves.
        access().setNodeConstraint(NodeRole::pu1, byIp(QStringLiteral("10.0.1.1")));
        QVERIFY(connectAndWait());
        access().clearReadyState();
        run(access().fetchData());
        QCOMPARE(access().routeConstraint().pu1.ip.value_or(QString()), QStringLiteral("10.0.1.1"));

        // Sign-out forgets them whatever runs.
        access().clearInvisibleAccess();
        // The route started above has not been stopped, so this differs from clearReadyState(),
        // which would have kept the choice.
        QVERIFY(access().routeConstraint() == VeltraneRouteConstraint());
        QVERIFY(!access().isReady());
    }

    void connectSendsSettingsThenTheConstraintAndStopsAgain() {
        QVERIFY(boot());
        run(access().fetchData());
        access().setAutoRetry(true);
        access().setKillSwitch(true);
        access().setNodeConstraint(NodeRole::slave, byIp(QStringLiteral("10.0.1.2")));
        access().setNodeConstraint(NodeRole::master, byIp(QStringLiteral("10.0.2.1")));
        // Only the country is fixed, so the node itself is picked when the route is made; further
        // down it is checked by its country and not by a fixed address.
        access().setNodeConstraint(NodeRole::holo, byCountry(QStringLiteral("JP")));
        QVERIFY(connectAndWait());

        // The settings went first, then the start, the slave in ps2 and the master in ps1.
        const auto transcript = _sim->transcript();
        // -1 stands for not seen, and the guards in the loop keep the first occurrence. Since
        // settingsAt must be at least 0 and startAt greater than it, the single check below also
        // fails when either request is missing.
        int settingsAt = -1;
        int startAt = -1;
        for (int i = 0; i < static_cast<int>(transcript.size()); ++i) {
            const std::string procedure = transcript[i].value("procedure", "");
            if (procedure == "do_set_connection_settings" && settingsAt < 0) {
                settingsAt = i;
            }
            if (procedure == "do_route_start" && startAt < 0) {
                startAt = i;
            }
        }
        QVERIFY(settingsAt >= 0 && startAt > settingsAt);
        // The whole payload is compared, so an additional or renamed key fails as well as a wrong
        // value.
        QCOMPARE(transcript[settingsAt]["payload"],
                 Json::parse("{\"autoReconnect\": true, \"killSwitch\": true}"));
        const Json constraint = transcript[startAt]["payload"]["routeConstraint"];
        QCOMPARE(constraint["ps2"]["ip"], Json("10.0.1.2"));
        QCOMPARE(constraint["ps1"]["ip"], Json("10.0.2.1"));
        QCOMPARE(constraint["pr"]["country"], Json("JP"));
        // A choice by country leaves the address null, and a role without a choice, such as pu1,
        // is sent with both parts null.
        QVERIFY(constraint["pr"]["ip"].is_null());
        QVERIFY(constraint["pu1"]["ip"].is_null() && constraint["pu1"]["country"].is_null());
        QVERIFY(
            _debug.filter(QRegularExpression(QStringLiteral("^routeInfo = \\{routeId: \\d+\\}$")))
                .size() == 1);

        // What the route uses, read back per role.
        const auto route = GlobalProvider::instance().getPrivacyRoute();
        // Has to hold before the dereferences below. The route is kept in a local because its pu2
        // is needed again after the stop, when the provider no longer has one.
        QVERIFY(route);
        QCOMPARE(access().getConnectedNodeIP(NodeRole::slave).value_or(QString()),
                 QStringLiteral("10.0.1.2"));
        QCOMPARE(access().getConnectedNodeIP(NodeRole::master).value_or(QString()),
                 QStringLiteral("10.0.2.1"));
        // Nothing was chosen for pu1, so there is no address to expect in advance; the provider's
        // answer is compared with the route itself.
        QCOMPARE(access().getConnectedNodeIP(NodeRole::pu1).value_or(QString()),
                 route->pu1.value_or(QString()));
        QCOMPARE(access().getConnectedNodeIP(NodeRole::holo).value_or(QString()),
                 route->pr.value_or(QString()));
        QCOMPARE(node(*route->pr).country, QStringLiteral("JP"));

        // Five distinct nodes: five labelled dots on the map, the rest unlabelled.
        QStringList labels;
        for (const MapNode& marker : InvAccessMapModel::buildNodes(access())) {
            if (!marker.label.isEmpty()) {
                labels << marker.label;
            }
        }
        // Sorted so that the comparison does not depend on the order in which the map model builds
        // its markers.
        labels.sort();
        QCOMPARE(labels, (QStringList{"Holonode", "Master", "Pu1", "Pu2", "Slave"}));

        // Roles: the constraint before the route, positions in the order pu1, pu2, master,
        // slave, holo. The master's node chosen as Pu1 is reported as Pu1.
        QVERIFY(access().getNodeRole(node(*route->pu1)) == NodeRole::pu1);
        QVERIFY(access().getNodeRole(node(QStringLiteral("10.0.1.2"))) == NodeRole::slave);
        QVERIFY(access().getNodeRole(node(*route->pr)) == NodeRole::holo);
        // The address now stands in the constraint twice, as pu1 and as master, and the earlier
        // position wins. The running route still uses the node as master, so this also shows that
        // the constraint is consulted first.
        access().setNodeConstraint(NodeRole::pu1, byIp(QStringLiteral("10.0.2.1")));
        QVERIFY(access().getNodeRole(node(QStringLiteral("10.0.2.1"))) == NodeRole::pu1);

        // Pressing again stops every route; once it is gone only the constraint counts.
        run(access().connectOrDisconnect());
        QVERIFY(requests("do_route_stop").size() == 1);
        // The stop request returns before the route has disappeared, so its end is waited for.
        QTRY_VERIFY_WITH_TIMEOUT(!GlobalProvider::instance().getPrivacyRoute(), 10000);
        QCOMPARE(access().status(), UserRouteStatus::ROUTE_INACTIVE);
        QVERIFY(!access().getConnectedNodeIP(NodeRole::holo));
        // pu2 was never chosen, so its node had a role only through the route and loses it now.
        // The slave's node below keeps its role, because stopping does not clear the choices.
        QVERIFY(!access().getNodeRole(node(*route->pu2)));
        QVERIFY(access().getNodeRole(node(QStringLiteral("10.0.1.2"))) == NodeRole::slave);
        QVERIFY(_alerts.isEmpty());
    }

    void duplicatedAddressesAreRefusedCountriesAreNot_data() {
        QTest::addColumn<NodeRole>("other");
        QTest::addColumn<VeltraneNodeConstraint>("constraint");
        QTest::addColumn<bool>("refused");
        QTest::newRow("same node as pu1 and pu2")
            << NodeRole::pu2 << byIp(QStringLiteral("10.0.1.3")) << true;
        QTest::newRow("same node as pu1 and master")
            << NodeRole::master << byIp(QStringLiteral("10.0.1.3")) << true;
        // A country names no particular node, so DE for both pu1 and pu2 can still be met by two
        // different nodes.
        QTest::newRow("same country twice")
            << NodeRole::pu2 << byCountry(QStringLiteral("DE")) << false;
    }

    void duplicatedAddressesAreRefusedCountriesAreNot() {
        QFETCH(NodeRole, other);
        QFETCH(VeltraneNodeConstraint, constraint);
        QFETCH(bool, refused);
        QVERIFY(boot());
        run(access().fetchData());
        access().setNodeConstraint(NodeRole::pu1, constraint);
        access().setNodeConstraint(other, constraint);
        // A duplicate does not throw: the call ends normally and the refusal is seen only as an
        // alert.
        run(access().connectOrDisconnect());
        if (refused) {
            QTRY_COMPARE(_alerts, QStringList{QStringLiteral("Error: You have duplicated nodes")});
            // The duplicate check comes before any sending, so not even the settings reach the
            // service.
            QVERIFY(requests("do_set_connection_settings").empty());
            QVERIFY(requests("do_route_start").empty());
            QCOMPARE(access().status(), UserRouteStatus::ROUTE_INACTIVE);
        } else {
            QVERIFY(waitForStatus(UserRouteStatus::ROUTE_ACTIVE));
            QCOMPARE(requests("do_route_start").size(), size_t(1));
            QVERIFY(_alerts.isEmpty());
        }
    }

    void refusedStartShowsTheServiceMessage_data() {
        QTest::addColumn<QString>("fault");
        QTest::addColumn<QString>("alert");
        // An sdk refusal carries its own message, which is shown as it is after "Error: ". The
        // platform row carries only a code, for which the client supplies the text.
        QTest::newRow("service") << QStringLiteral(
                                        "fault refuse do_route_start sdk "
                                        "{\"code\":1031,\"message\":\"Holonode is offline\"}")
                                 << QStringLiteral("Error: Holonode is offline");
        QTest::newRow("platform, client's own text")
            << QStringLiteral("fault refuse do_route_start platform ERR_NOT_ENOUGH_NODES")
            << QStringLiteral("Error: There are not enough nodes to make a route.");
    }

    void refusedStartShowsTheServiceMessage() {
        QFETCH(QString, fault);
        QFETCH(QString, alert);
        QVERIFY(boot());
        run(access().fetchData());
        QCOMPARE(_sim->command(fault), QStringLiteral("ok"));
        run(access().connectOrDisconnect()); // the refusal does not escape
        // The alert may arrive after the call has ended, so it is waited for. Comparing the whole
        // list also rules out a second alert for the same refusal.
        QTRY_COMPARE(_alerts, QStringList{alert});
        QCOMPARE(access().status(), UserRouteStatus::ROUTE_INACTIVE);
    }

    void refusedSettingsReachTheCaller() {
        QVERIFY(boot());
        run(access().fetchData());
        QCOMPARE(_sim->command(QStringLiteral(
                     "fault refuse do_set_connection_settings platform ERR_VALIDATION")),
                 QStringLiteral("ok"));
        // Unlike a refused start, which ends as an alert, a refused settings request throws to the
        // caller. As the settings go first, the start is never sent.
        QVERIFY_THROWS_EXCEPTION(VeltraneAPIException, run(access().connectOrDisconnect()));
        QVERIFY(requests("do_route_start").empty());
    }

    void pressWhileStartingStopsAllRoutes() {
        // With a start of 60 s, far longer than the 10 s waits here, the route is still pending
        // when the second press comes.
        QVERIFY(boot({QStringLiteral("--timing"), QStringLiteral("routeStartMs=60000")}));
        run(access().fetchData());
        run(access().connectOrDisconnect());
        QVERIFY(waitForStatus(UserRouteStatus::PENDING_START));
        run(access().connectOrDisconnect());
        QCOMPARE(requests("do_route_stop").size(), size_t(1));
        // Still one start: the second press counts as a stop while the route is pending and does
        // not queue another attempt.
        QCOMPARE(requests("do_route_start").size(), size_t(1));
        QTRY_VERIFY_WITH_TIMEOUT(!GlobalProvider::instance().getPrivacyRoute(), 10000);
    }

    void switchesAreStoredAndReloaded() {
        QVERIFY(boot());
        access().setAutoRetry(true);
        access().setKillSwitch(true);
        // A second reader on the same file, so the checks see what was stored and not what the
        // provider holds in memory. The values are compared as the texts "true" and "false".
        QSettings stored(VeltranePreferences::filePath(), QSettings::IniFormat);
        QCOMPARE(stored.value(QStringLiteral("veltrane_auto_reconnect")).toString(),
                 QStringLiteral("true"));
        QCOMPARE(stored.value(QStringLiteral("veltrane_kill_switch")).toString(),
                 QStringLiteral("true"));

        // Auto-reconnect off takes the kill switch with it, in memory and in the store.
        access().setAutoRetry(false);
        QVERIFY(!access().autoReconnect());
        QVERIFY(!access().killSwitch());
        // Takes in what was written to the file since this object read it.
        stored.sync();
        QCOMPARE(stored.value(QStringLiteral("veltrane_auto_reconnect")).toString(),
                 QStringLiteral("false"));
        QCOMPARE(stored.value(QStringLiteral("veltrane_kill_switch")).toString(),
                 QStringLiteral("false"));

        // Entering the screen takes the stored values, whatever was in memory.
        VeltranePreferences::setAutoReconnect(true);
        VeltranePreferences::setKillSwitch(true);
        access().clearReadyState();
        QVERIFY(access().autoReconnect());
        QVERIFY(access().killSwitch());
    }
};

// Runs the private slots in order of declaration on one TestAccessState object, so _config and its
// preference file last for the whole run.
QTEST_MAIN(TestAccessState)
#include "test_access_state.moc"
