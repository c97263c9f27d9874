// The service client as the program uses it (RPCClient on the named-pipe transport) against
// the development service running as a process of its own: every procedure over the real
// sockets, the sign-in flows, routes and the events they push, and each fault the service can
// inject. Whatever the service does, a call ends with the right answer or a typed error, the
// end of a link ends the event stream and fails what was waiting, and nothing hangs.
#include "tests/rpc_client_sim/client_watch.h"
#include "tools/veltraned_sim/testing/sim_process.h"
#include "tools/veltraned_sim/totp.h"
#include "veltrane_client/rpc_client.h"
#include "veltrane_config/config.h"
#include "veltrane_i18n/locale_settings.h"
#include "veltrane_runtime/rpc_desktop.h"

#include <QDateTime>
#include <QFile>
#include <QTest>
#include <chrono>
#include <functional>
#include <map>

using namespace veltrane;
using namespace veltrane::testing;
using veltrane::sim::testing::SimProcess;

namespace {

// The product's pipe pauses (50 ms after opening, 10 ms after each read) only slow the tests
// down; the paths they guard are the same with 1 ms.
std::shared_ptr<RPCTransport> quickTransport() {
    using namespace std::chrono_literals;
    // Each call makes a new transport, and connectClient() asks for one per link, so a transport
    // is never used again after its link has ended.
    return std::make_shared<RPCTransportWindows>(RPCTransportOptions{PipePauses{1ms, 1ms}});
}

// The client is one object for the whole process, so whatever a test leaves in it (a link, event
// handlers) would reach the next one. That is why both startSim() and cleanup() call reset() on
// it.
RPCClient& client() {
    return RPCClient::instance();
}

std::string utf8(const QString& text) {
    return text.toStdString();
}

// Procedures that no client operation sends still travel the client's one request path.
using PCountriesRequest = PNoArgumentsRequest<RPCProcedureName::get_nodes_country>;
using PConnSettingsRequest = PNoArgumentsRequest<RPCProcedureName::get_connection_settings>;
using PPlatformVersionRequest = PNoArgumentsRequest<RPCProcedureName::get_platform_latest_version>;
using PSignupRequest = PNoArgumentsRequest<RPCProcedureName::do_platform_user_signup>;

// Sends a request type through _makeRPCRequest and gives the decoded response back as JSON, so
// that procedures without a client operation can stand in the same table as the others. The
// request is a local of the coroutine, so it lives in the coroutine's frame and is still there
// when the reply arrives.
template <typename Request> QCoro::Task<Json> viaRequestPath() {
    const Request request{};
    const auto response = co_await client()._makeRPCRequest(request);
    co_return response->toJson();
}

// Turns a node list into short texts such as "n2 FR 48.8566" or "n5 IT 41.9028 offline".
// QString::number keeps at most six significant digits by default, which is just enough for
// latitudes like 48.8566. The task is taken by value, so this coroutine owns it for as long as it
// waits.
QCoro::Task<Json> nodes(QCoro::Task<VeltraneNodeList> task) {
    Json out = Json::array();
    // The range is evaluated once, before the first pass, so the task is awaited a single time and
    // a failure leaves through here before anything is added to the list.
    for (const VeltraneNode& node : co_await std::move(task)) {
        out.push_back(utf8(node.id + u' ' + node.country + u' ' + QString::number(node.lat) +
                           (node.active ? QString() : QStringLiteral(" offline"))));
    }
    co_return out;
}

// A missing pre-boot error becomes JSON null, not an empty string, so the two stay distinct. The
// results are compared as text, so expected rows name the keys in the same order as here.
QCoro::Task<Json> serviceInfo() {
    const ServiceInfo info = co_await client().getServiceInfo();
    co_return Json{{"preBootError", info.preBootError ? Json(utf8(*info.preBootError)) : Json()},
                   {"ciCommitSHA", utf8(info.ciCommitSHA)}};
}

// Gives the user as an array in a fixed order with the id first; lineFeedLineEnds() and chaos()
// read the id back as element 0.
QCoro::Task<Json> currentUser() {
    const VeltraneUser user = co_await client().getCurrentUser();
    co_return Json::array(
        {utf8(user.id), utf8(user.name), utf8(user.email), utf8(user.getPlanDisplayName())});
}

QCoro::Task<Json> routes() {
    Json out = Json::array();
    for (const VeltraneRoute& route : co_await client().getAllRoutes()) {
        out.push_back(route.toJson());
    }
    co_return out;
}

// A route the service does not know is a normal answer, not an error: it comes out as JSON null.
// The route tests compare with the text "null" to see that a route is gone.
QCoro::Task<Json> route(qint64 id) {
    const auto found = co_await client().getRoute(id);
    co_return found ? found->toJson() : Json();
}

QCoro::Task<Json> latestVersion() {
    co_return utf8((co_await client().getLatestVersion()).version);
}

QCoro::Task<Json> sdkConfig() {
    co_return (co_await client().getSDKConfig()).toJson();
}

// Only the first line of the log is kept, since section() with 0, 0 cuts at the first line feed.
// Whatever the service logs after its start line therefore cannot upset the fixed expectation in
// readOperations_data().
QCoro::Task<Json> serviceLog() {
    const ServiceLog log = co_await client().getServiceLog();
    co_return Json::array({utf8(log.content.section(u'\n', 0, 0)), utf8(log.platform)});
}

// Keeps the four fields the table checks. The raw service object, with keys the client does not
// know, is compared in tunnelRoutesAndStopAll() instead.
QCoro::Task<Json> services() {
    Json out = Json::array();
    for (const VeltraneTenantAccess& access : co_await client().getUserInvisibleServices()) {
        out.push_back(Json::array(
            {utf8(access.id), utf8(access.nickname), utf8(access.tenantName), access.active}));
    }
    co_return out;
}

// Maps an operation's name to a function that starts it. A call runs from the moment its coroutine
// is created, so the table holds functions, not tasks: nothing is sent until an entry is invoked,
// and each invocation sends a new request. readOperations() picks entries by name, while
// garbageLinesAreDropped() walks through them all, so a new entry is exercised by both only if it
// also gets a row in readOperations_data().
const std::map<QString, std::function<QCoro::Task<Json>()>>& readingCalls() {
    static const std::map<QString, std::function<QCoro::Task<Json>()>> table{
        {QStringLiteral("getServiceInfo"),
         [] {
             return serviceInfo();
         }},
        {QStringLiteral("getCurrentUser"),
         [] {
             return currentUser();
         }},
        {QStringLiteral("getListSnodes"),
         [] {
             return nodes(client().getListSnodes());
         }},
        {QStringLiteral("getListMaster"),
         [] {
             return nodes(client().getListMaster());
         }},
        {QStringLiteral("getListHolo"),
         [] {
             return nodes(client().getListHolo());
         }},
        {QStringLiteral("countries"),
         [] {
             return viaRequestPath<PCountriesRequest>();
         }},
        {QStringLiteral("connectionSettings"),
         [] {
             return viaRequestPath<PConnSettingsRequest>();
         }},
        {QStringLiteral("getSDKConfig"),
         [] {
             return sdkConfig();
         }},
        {QStringLiteral("getAllRoutes"),
         [] {
             return routes();
         }},
        {QStringLiteral("getRoute"),
         [] {
             // No route has been started when readOperations() runs this, so the answer there is
             // null. garbageLinesAreDropped() does have a route, but only asks that the call is
             // answered, which null satisfies as well.
             return route(42);
         }},
        {QStringLiteral("getLatestVersion"),
         [] {
             return latestVersion();
         }},
        {QStringLiteral("platformLatestVersion"),
         [] {
             return viaRequestPath<PPlatformVersionRequest>();
         }},
        {QStringLiteral("getServiceLog"),
         [] {
             return serviceLog();
         }},
        {QStringLiteral("getUserInvisibleServices"),
         [] {
             return services();
         }},
        {QStringLiteral("signup"),
         [] {
             return viaRequestPath<PSignupRequest>();
         }},
    };
    return table;
}

// Values are compared as text so that a failing QCOMPARE prints both sides in readable form.
QString jsonText(const Json& value) {
    return compactJson(value);
}

// Reduces a sign-in answer to what the tests decide on: "token" once the user is in, or the kinds
// of second factor still wanted, joined by commas, such as "challenge totp". The token itself is
// not shown, as it is not something a test can expect.
QString signinText(const PlatformSigninResponse& response) {
    return response.isSignedIn() ? QStringLiteral("token")
                                 : QStringLiteral("challenge ") + response.mfaTypes.join(u',');
}

} // namespace

// Runs each test, and each row of a data-driven test, against a service process of its own. init()
// starts the process and links the client, the test steers the service through command() and calls
// the client through settle() or watch(), and cleanup() takes both down. The client's handlers
// write into _events and _linksLost while the event loop runs inside those waits, so no locking is
// done here, and a test sees new entries only after it has waited for something.
class TestRPCClientSim : public QObject {
    Q_OBJECT

    std::unique_ptr<SimProcess> _sim;
    // Counts ended links. The handler that raises it is installed once for the whole run, in
    // initTestCase(), and the tests rely on it still being there after client().reset(); init()
    // only puts the count back to 0.
    int _linksLost = 0;
    // Route events in the order they arrived, each as route id and status name, for example "77
    // PENDING_STOP". Events from a link made later in the same test are appended to the same list.
    QStringList _events;

    // A fresh service process (small scenario, short delays, extra `args`) and a client linked
    // to it.
    bool startSim(const QStringList& args = {}) {
        // The client goes first and the process after it, the same order as in cleanup(), so the
        // old service is not stopped underneath a client that is still in use.
        client().reset();
        // init() has already started a process when a test calls startSim() itself to pass extra
        // arguments, as serviceIdentity() and lineFeedLineEnds() do. The new object below is built
        // before the assignment destroys the old one, so without this stop both services would run
        // at once for a moment.
        if (_sim) {
            _sim->stop();
        }
        // The fixed seed keeps the service's choices the same from run to run. The caller's
        // arguments are put after these defaults.
        QStringList all{QStringLiteral("--seed"), QStringLiteral("7")};
        // Route and restart delays are shortened to 20 ms and 100 ms. The tests wait for events
        // and not for fixed times, so these values set how long a run takes, not whether it
        // passes, as long as they stay far below the 5000 ms most waits allow.
        for (const char* timing :
             {"routeStartMs=20", "routeStopMs=20", "routeRemoveMs=20", "restartMs=100"}) {
            all << QStringLiteral("--timing") << QString::fromLatin1(timing);
        }
        _sim = std::make_unique<SimProcess>(SimProcess::scenario(QStringLiteral("small.json")),
                                            all + args);
        // After a failed start _sim stays set, so its log can still be read here and the next
        // startSim() still stops it.
        if (!_sim->start()) {
            qWarning("veltraned-sim did not start: %s", qPrintable(_sim->log()));
            return false;
        }
        // Has to be set before the link is made, and again for each new process, since the
        // directory is taken from that process. It then stays in the environment, which lets
        // connectClient() be called alone after a restart or a dropped link.
        qputenv("VELTRANE_PIPE_DIR", _sim->pipeDir().toUtf8());
        return connectClient();
    }

    // A new link, as each boot makes one, with a recorder of route events. One answered request
    // shows that the service has paired the link's two sockets, so pushed events reach it.
    bool connectClient() {
        // `done` is checked as well as `error` because a start that timed out has no error yet;
        // looking at the error alone would take a hanging start for a good one.
        const auto started = settle(client().start(quickTransport()));
        if (!started->done || started->error) {
            return false;
        }
        // Added on each new link, because the end of a link removes the route status handlers: the
        // restart and drop tests check that their number falls to 0. Adding it only after a
        // successful start keeps failed attempts from leaving a recorder behind.
        client().addRouteStatusHandler([this](const UserRouteEventArgs& args) {
            _events << QStringLiteral("%1 %2").arg(args.routeId).arg(name(args.status));
        });
        // A timeout and an error both leave the value empty, so either makes this false. This
        // request is also the first line of the service's transcript for a new process, which the
        // tests that count transcript lines have to include.
        return settle(client().getServiceInfo())->value.has_value();
    }

    // Sends one line to the service's control side, outside the client's link. A refused command
    // must fail the test: if a misspelt fault were let through, the service would behave normally
    // and the test would go on checking the wrong situation.
    bool command(const QString& line) {
        const QString answer = _sim->command(line);
        if (!answer.startsWith(QStringLiteral("ok"))) {
            qWarning("sim refused \"%s\": %s", qPrintable(line), qPrintable(answer));
            return false;
        }
        return true;
    }

    // The request as the service recorded it, with at least the procedure and how it was replied
    // to, such as "ok" or "dropped". It gives a view that does not depend on what the client
    // believes it sent. It is null while nothing has been recorded.
    Json lastTranscriptLine() const {
        const auto lines = _sim->transcript();
        return lines.empty() ? Json() : lines.back();
    }

    // Asks the service who is signed in and does not rely on what an earlier sign-in call
    // returned. Success and refusal both come back as one line, "signed in u-pass" or "platform
    // ERR_AUTH_REQUIRED: ...", so a single comparison covers either outcome.
    QString signedInAs() {
        const auto user = settle(client().getCurrentUser());
        return user->value ? QStringLiteral("signed in ") + user->value->id : describe(*user);
    }

    // Searches everything received since init(), so an event that came before the call counts at
    // once. For the same reason it cannot wait for a repeat: a second ROUTE_INACTIVE would be
    // answered by the first, and the tests that need two count them in _events.
    bool waitForEvent(const QString& event, int timeoutMs = 5000) {
        return QTest::qWaitFor([&] { return _events.contains(event); }, timeoutMs);
    }

private slots:
    void initTestCase() {
        // Creating the recorder installs the log sink, so it comes first. It needs the application
        // object for handing lines to the main loop, which exists by the time this slot runs.
        LogRecorder::instance();
        // Many expectations contain the translated error text, such as "Session expired, please
        // login again.", so the language is fixed and not left to the machine.
        LocaleSettings::instance().setLocaleRaw(QStringLiteral("en"));
        client().setLinkLostHandler([this] { ++_linksLost; });
    }

    // The counters are cleared before the service starts and the log lines after it. Lines logged
    // while linking are therefore not counted, and a test such as pushedEventsReachTheStream() can
    // ask for exactly one line of a kind.
    void init() {
        _linksLost = 0;
        _events.clear();
        QVERIFY(startSim());
        LogRecorder::instance().lines.clear();
    }

    // The refused lines are read before _sim goes, as they belong to it. QVERIFY2 returns from
    // this function when it fails, which skips the stop below; the process is then stopped by the
    // next startSim(), which finds _sim still set.
    void cleanup() {
        client().reset();
        // The sim holds the client to its framing: whatever it refused was the client's fault.
        QVERIFY2(_sim->refusedLines().isEmpty(),
                 qPrintable(_sim->refusedLines().join(QStringLiteral("; "))));
        QVERIFY2(_sim->stop(), qPrintable(_sim->log()));
        _sim.reset();
    }

    // Every reading procedure, with its request as the service saw it and its answer as the
    // client read it.
    void readOperations_data() {
        // The operation is both the row's tag and the key into readingCalls(), so a row whose name
        // is not in that table fails with an exception from at(). The procedure is the name the
        // service is expected to record, which often differs from the operation's.
        QTest::addColumn<QString>("operation");
        QTest::addColumn<QString>("procedure");
        QTest::addColumn<QString>("expected");
        auto row = [](const char* operation, const char* procedure, const Json& expected) {
            QTest::newRow(operation) << QString::fromLatin1(operation)
                                     << QString::fromLatin1(procedure) << jsonText(expected);
        };
        // The service reports the same build identifier as the client by default;
        // serviceIdentity() covers the case where they differ.
        row("getServiceInfo", "get_service_info",
            Json{{"preBootError", nullptr}, {"ciCommitSHA", utf8(Config::CI_COMMIT_SHA)}});
        row("getCurrentUser", "get_platform_user_info",
            Json::array({"u-pass", "Pat Password", "pat@example.com", "Talvane-monthly"}));
        // Three operations send the same procedure, so the procedure column cannot tell them
        // apart: only the lists can. Some nodes are in more than one list, n3 in the first two and
        // n7 in the last two, so a mix-up shows in the whole list and not in a single entry.
        row("getListSnodes", "get_nodes_list",
            Json::array({"n1 DE 52.52", "n2 FR 48.8566", "n3 NL 52.3676", "n4 DE 48.1351",
                         "n5 IT 41.9028 offline"}));
        row("getListMaster", "get_nodes_list",
            Json::array({"n3 NL 52.3676", "n6 CH 47.3769", "n7 SE 59.3293"}));
        row("getListHolo", "get_nodes_list",
            Json::array({"n7 SE 59.3293", "n8 JP 35.6762", "n9 CA 43.6532"}));
        // IT is in the list although n5, its node in the lists above, is offline. Listing a
        // country does not mean that a route can use it, which routeRefusals() checks with the
        // same country.
        row("countries", "get_nodes_country",
            Json{{"list", Json::array({"DE", "FR", "NL", "IT", "CH", "SE", "JP", "CA"})}});
        // These are the settings of a fresh service. settingsRoundTrip() expects the SDK values of
        // the row after next again when a write is refused.
        row("connectionSettings", "get_connection_settings",
            Json{{"autoReconnect", false}, {"killSwitch", false}});
        row("getSDKConfig", "get_sdk_config", Json{{"logLevel", "Info"}, {"sdkNodePort", nullptr}});
        row("getAllRoutes", "get_all_routes", Json::array());
        row("getRoute", "get_route", Json());
        row("getLatestVersion", "get_latest_version", Json(utf8(Config::APP_VERSION)));
        row("platformLatestVersion", "get_platform_latest_version",
            Json{{"version", utf8(Config::APP_VERSION)}});
        row("getServiceLog", "get_log",
            Json::array({"2030-01-01T00:00:00.000Z [INFO] veltraned starting",
                         "Test bench (veltraned-sim)"}));
        // tunnelRoutesAndStopAll() uses these by position: the first is active and gets a tunnel,
        // the third is inactive and is refused.
        row("getUserInvisibleServices", "get_user_services_accesses",
            Json::array({Json::array({"s-wiki", "Wiki", "Example Corp", true}),
                         Json::array({"s-files", "Files", "Example Corp", true}),
                         Json::array({"s-old", "Archive", "Example Corp", false})}));
        row("signup", "do_platform_user_signup", Json::object());
    }
    void readOperations() {
        QFETCH(QString, operation);
        QFETCH(QString, procedure);
        QFETCH(QString, expected);
        // Signing in through the control side keeps the client's sign-in requests out of the
        // transcript, and it is done for rows that would not need a user too, so that they share
        // one path.
        QVERIFY(command(QStringLiteral("signin pat@example.com")));
        const auto result = settle(readingCalls().at(operation)());
        // QCOMPARE leaves the test when it fails, so the value below is only dereferenced once the
        // call is known to have ended with one.
        QCOMPARE(describe(*result), QStringLiteral("ok"));
        QCOMPARE(jsonText(*result->value), expected);
        // Nothing else has been sent since the call, so the last line of the transcript is its
        // request.
        const Json seen = lastTranscriptLine();
        QCOMPARE(QString::fromStdString(seen.value("procedure", "")), procedure);
        QCOMPARE(QString::fromStdString(seen.value("reply", "")), QStringLiteral("ok"));
    }

    // What the client writes is what the service keeps and reads back; a value the service
    // refuses comes back as a typed error and changes nothing.
    void settingsRoundTrip_data() {
        // The kind picks the pair of calls that writes and reads, the outcome is the beginning of
        // the write's description, and readBack is what the service must hold afterwards, whether
        // the write was accepted or not.
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("value");
        QTest::addColumn<QString>("outcome");
        QTest::addColumn<QString>("readBack");
        QTest::newRow("connection: both on") << "connection"
                                             << "{\"autoReconnect\":true,\"killSwitch\":true}"
                                             << "ok"
                                             << "{\"autoReconnect\":true,\"killSwitch\":true}";
        QTest::newRow("connection: kill switch only")
            << "connection"
            << "{\"autoReconnect\":false,\"killSwitch\":true}"
            << "ok"
            << "{\"autoReconnect\":false,\"killSwitch\":true}";
        QTest::newRow("sdk: level and port") << "sdk"
                                             << "{\"logLevel\":\"Debug\",\"sdkNodePort\":4242}"
                                             << "ok"
                                             << "{\"logLevel\":\"Debug\",\"sdkNodePort\":4242}";
        QTest::newRow("sdk: no port") << "sdk"
                                      << "{\"logLevel\":\"None\",\"sdkNodePort\":null}"
                                      << "ok"
                                      << "{\"logLevel\":\"None\",\"sdkNodePort\":null}";
        // 70000 is above 65535, the highest port number. The row also changes the level to Error,
        // and the read back still gives Info with no port: a refused write is dropped as a whole,
        // including the part that would have been valid.
        QTest::newRow("sdk: port out of range") << "sdk"
                                                << "{\"logLevel\":\"Error\",\"sdkNodePort\":70000}"
                                                << "platform ERR_VALIDATION"
                                                << "{\"logLevel\":\"Info\",\"sdkNodePort\":null}";
    }
    void settingsRoundTrip() {
        QFETCH(QString, kind);
        QFETCH(QString, value);
        QFETCH(QString, outcome);
        QFETCH(QString, readBack);
        // The value goes through the client's own record type before it is sent, so the row also
        // covers reading and writing that record. Nobody is signed in here; settings do not depend
        // on a user.
        const Json json = Json::parse(value.toStdString());
        QString written;
        std::shared_ptr<Watched<Json>> stored;
        if (kind == QLatin1String("connection")) {
            written = describe(
                *settle(client().setConnectionSettings(VeltraneSDKConnSettings::fromJson(json))));
            // No client operation reads the connection settings, so they are fetched through the
            // bare request path.
            stored = settle(viaRequestPath<PConnSettingsRequest>());
        } else {
            written = describe(*settle(client().setSDKConfig(SDKConfig::fromJson(json))));
            stored = settle(sdkConfig());
        }
        // Compared by its beginning, because the validation error carries a message that the row
        // does not fix.
        QVERIFY2(written.startsWith(outcome), qPrintable(written));
        QCOMPARE(describe(*stored), QStringLiteral("ok"));
        QCOMPARE(jsonText(*stored->value), readBack);
    }

    // Password, second factor (an authenticator's real code or the fixed test code) and their
    // refusals, each arriving as the platform error with the text the user is shown.
    void signIn_data() {
        // An empty code means that the first step must decide the outcome, "totp" asks for a code
        // computed at that moment, and anything else is sent as it stands. The setup is a command
        // for the service that is run before the sign-in.
        QTest::addColumn<QString>("email");
        QTest::addColumn<QString>("password");
        QTest::addColumn<QString>("code");
        QTest::addColumn<QString>("setup");
        QTest::addColumn<QString>("expected");
        QTest::newRow("password") << "pat@example.com"
                                  << "pat-secret-1"
                                  << ""
                                  << ""
                                  << "signed in u-pass";
        // Both differences from the stored address, capitals and the blanks around it, have to be
        // ignored for this to find the same user as the row above.
        QTest::newRow("address in another case, with blanks") << " PAT@Example.COM "
                                                              << "pat-secret-1"
                                                              << ""
                                                              << ""
                                                              << "signed in u-pass";
        QTest::newRow("wrong password")
            << "pat@example.com"
            << "pat-secret-2"
            << ""
            << ""
            << "platform ERR_USER_EMAIL_PASSWORD_INCORRECT: Incorrect email or password.";
        // The text is the same as for a wrong password, so the answer does not tell whether the
        // address exists.
        QTest::newRow("unknown address")
            << "who@example.com"
            << "pat-secret-1"
            << ""
            << ""
            << "platform ERR_USER_EMAIL_PASSWORD_INCORRECT: Incorrect email or password.";
        QTest::newRow("single sign-on account has no password")
            << "sam@corp.example"
            << ""
            << ""
            << ""
            << "platform ERR_USER_EMAIL_PASSWORD_INCORRECT: Incorrect email or password.";
        QTest::newRow("not verified") << "nia@example.com"
                                      << "nia-secret-3"
                                      << ""
                                      << ""
                                      << "platform ERR_USER_NOT_VERIFIED: Account have not yet "
                                         "verified, please check your inbox.";
        QTest::newRow("authenticator code") << "max@example.com"
                                            << "max-secret-2"
                                            << "totp"
                                            << ""
                                            << "signed in u-mfa";
        QTest::newRow("fixed test code") << "max@example.com"
                                         << "max-secret-2"
                                         << "246810"
                                         << ""
                                         << "signed in u-mfa";
        // The message repeats the code because this error has no translated text of its own.
        QTest::newRow("wrong code") << "max@example.com"
                                    << "max-secret-2"
                                    << "000000"
                                    << ""
                                    << "platform ERR_MFA_INVALID: ERR_MFA_INVALID";
        // The code is the one accepted two rows above. With an expiry of 0 ms the challenge is
        // over before the answer arrives, so the refusal can only come from the expiry.
        QTest::newRow("expired challenge") << "max@example.com"
                                           << "max-secret-2"
                                           << "246810"
                                           << "timing mfaExpiryMs 0"
                                           << "platform ERR_MFA_EXPIRED: ERR_MFA_EXPIRED";
    }
    void signIn() {
        QFETCH(QString, email);
        QFETCH(QString, password);
        QFETCH(QString, code);
        QFETCH(QString, setup);
        QFETCH(QString, expected);
        if (!setup.isEmpty()) {
            QVERIFY(command(setup));
        }
        const auto first = settle(client().userSignin(email, password));
        QVERIFY(first->done);
        QString result;
        if (first->error) {
            // A row with a code is meant to reach the second step. Without this check it could
            // match its expected error although the challenge never came; the same check in the
            // next branch catches an account that got in without its second factor.
            QVERIFY(code.isEmpty());
            result = describe(*first);
        } else if (first->value->isSignedIn()) {
            QVERIFY(code.isEmpty());
            result = signedInAs();
        } else {
            QCOMPARE(signinText(*first->value), QStringLiteral("challenge totp"));
            QVERIFY(!code.isEmpty());
            if (code == QLatin1String("totp")) {
                // The key has to be the one the service holds for this account. The code depends
                // on the current time, so it is computed directly before it is sent and cannot be
                // a constant in the row.
                const auto key =
                    sim::decodeBase32(QStringLiteral("GEZDGNBVGY3TQOJQGEZDGNBVGY3TQOJQ"));
                QVERIFY(key);
                code = sim::totpCode(*key, QDateTime::currentSecsSinceEpoch());
            }
            // mfaId names the challenge the code answers. It is part of the first answer only when
            // that answer is a challenge, which the branches above have established.
            const auto second = settle(client().userResponseMFA(*first->value->mfaId, code));
            QVERIFY(second->done);
            // Three ends are told apart: signed in, where the service is asked who it is; another
            // challenge; or a failure. The last two are described from the answer itself.
            result = second->value
                         ? (second->value->isSignedIn() ? signedInAs() : signinText(*second->value))
                         : describe(*second);
            // The result was taken before this retry, so the comparison at the end still sees the
            // refusal of the wrong code.
            if (expected.contains(QLatin1String("ERR_MFA_INVALID"))) {
                // A wrong code keeps the challenge: the right one still signs in.
                const auto retry = settle(
                    client().userResponseMFA(*first->value->mfaId, QStringLiteral("246810")));
                QVERIFY(retry->value && retry->value->isSignedIn());
            }
        }
        QCOMPARE(result, expected);
    }

    // The session is held by the service: one opened from the control side is seen by the client,
    // and after the sign-out the service refuses the same question with ERR_AUTH_REQUIRED.
    void signOutEndsTheSession() {
        QVERIFY(command(QStringLiteral("signin pat@example.com")));
        QCOMPARE(signedInAs(), QStringLiteral("signed in u-pass"));
        QCOMPARE(describe(*settle(client().userSignout())), QStringLiteral("ok"));
        QCOMPARE(
            signedInAs(),
            QStringLiteral("platform ERR_AUTH_REQUIRED: Session expired, please login again."));
        // Signing out with nobody signed in is no error.
        QCOMPARE(describe(*settle(client().userSignout())), QStringLiteral("ok"));
    }

    // Single sign-on: a session with the identity provider's address, polls that say "not yet"
    // until the user is through, then a token; a used session is refused.
    void singleSignOn() {
        const auto session = settle(client().userSSOLogin(QStringLiteral("sam@corp.example")));
        QCOMPARE(describe(*session), QStringLiteral("ok"));
        const SSOSession s = *session->value;
        QCOMPARE(s.type, QStringLiteral("saml"));
        // The session id is a query value in the address, so it is percent-encoded before it is
        // compared.
        QCOMPARE(s.redirectUri, QStringLiteral("https://idp.corp.example/saml/login?session=") +
                                    QString::fromLatin1(QUrl::toPercentEncoding(s.ssoSessionId)));
        QStringList polls;
        // "Not yet" is an ordinary answer without a sign-in response, not an error, so each poll
        // must be "ok". The first two polls are answered that way and the third brings the token.
        for (int i = 0; i < 3; ++i) {
            const auto poll = settle(client().userSSOGetToken(s.ssoSessionId));
            QCOMPARE(describe(*poll), QStringLiteral("ok"));
            polls << (poll->value->signinResponse ? signinText(*poll->value->signinResponse)
                                                  : QStringLiteral("not yet"));
        }
        QCOMPARE(polls, (QStringList{"not yet", "not yet", "token"}));
        QCOMPARE(signedInAs(), QStringLiteral("signed in u-sso"));
        // The token was given out by the third poll, so a fourth with the same id is refused. The
        // last check covers an account that has no identity provider at all.
        QCOMPARE(describe(*settle(client().userSSOGetToken(s.ssoSessionId))),
                 QStringLiteral("platform ERR_SSO_SESSION_INVALID: ERR_SSO_SESSION_INVALID"));
        QCOMPARE(describe(*settle(client().userSSOLogin(QStringLiteral("pat@example.com")))),
                 QStringLiteral("platform ERR_SSO_NOT_CONFIGURED: ERR_SSO_NOT_CONFIGURED"));
    }

    // A privacy route from start to removal: its events arrive in order on the event stream and
    // the route read back follows them, with the nodes the constraint asked for.
    void privacyRouteLifeCycle() {
        QVERIFY(command(QStringLiteral("signin pat@example.com")));
        VeltraneRouteConstraint constraint;
        // Lower case on purpose of the check below: "de" has to find the DE nodes.
        constraint.pu1.country = QStringLiteral("de");
        constraint.pr.ip = QStringLiteral("10.0.3.1");
        const auto started = settle(client().startPrivacyRoute(constraint));
        QCOMPARE(describe(*started), QStringLiteral("ok"));
        const qint64 id = started->value->routeId;
        // The reply only confirms that the start was accepted. The route comes up later and tells
        // so by an event, so the test waits for ROUTE_ACTIVE before it reads the route.
        QVERIFY(id >= 0);
        QVERIFY(waitForEvent(QStringLiteral("%1 ROUTE_ACTIVE").arg(id)));

        const auto active = settle(client().getRoute(id));
        // Two levels of optional: the outer one is empty when the call failed, the inner one when
        // the service has no such route.
        QVERIFY(active->value && *active->value);
        const VeltraneRoute r = **active->value;
        QCOMPARE(name(r.status), QStringLiteral("ROUTE_ACTIVE"));
        QVERIFY(r.pr == QStringLiteral("10.0.3.1"));
        // The constraint names a country and two listed nodes are in DE, n1 and n4, so either
        // address is right. The position given by address, pr, has to match exactly.
        QVERIFY2(r.pu1 == QStringLiteral("10.0.1.1") || r.pu1 == QStringLiteral("10.0.1.4"),
                 qPrintable(r.toString()));
        // The positions that the constraint left open are filled by the service, and a privacy
        // route has no service object.
        QVERIFY(r.pu2 && r.ps1 && r.ps2 && !r.service);
        const auto all = settle(routes());
        QCOMPARE(all->value->size(), std::size_t{1});

        QCOMPARE(describe(*settle(client().stopRoute(id))), QStringLiteral("ok"));
        // ROUTE_INACTIVE comes twice at the end of a route's life. Waiting for the second matters,
        // as the checks after it expect the complete list of events and a route that can no longer
        // be read.
        QTRY_VERIFY_WITH_TIMEOUT(_events.count(QStringLiteral("%1 ROUTE_INACTIVE").arg(id)) == 2,
                                 5000);
        const QStringList expected{
            QStringLiteral("%1 PENDING_START").arg(id), QStringLiteral("%1 ROUTE_ACTIVE").arg(id),
            QStringLiteral("%1 PENDING_STOP").arg(id), QStringLiteral("%1 ROUTE_INACTIVE").arg(id),
            QStringLiteral("%1 ROUTE_INACTIVE").arg(id)};
        QCOMPARE(_events, expected);
        QCOMPARE(jsonText(*settle(route(id))->value), QStringLiteral("null"));
    }

    // A route that fails to come up falls back to inactive and goes, never active.
    void failingRouteStart() {
        QVERIFY(command(QStringLiteral("signin pat@example.com")));
        QVERIFY(command(QStringLiteral("fault route-fail")));
        // The start itself is answered with ok even though the route is going to fail; the failure
        // is only told by the events. Both the missing ROUTE_ACTIVE and the two ROUTE_INACTIVE are
        // fixed by the exact list below.
        const auto started = settle(client().startPrivacyRoute({}));
        QCOMPARE(describe(*started), QStringLiteral("ok"));
        const qint64 id = started->value->routeId;
        QTRY_VERIFY_WITH_TIMEOUT(_events.count(QStringLiteral("%1 ROUTE_INACTIVE").arg(id)) == 2,
                                 5000);
        const QStringList expected{QStringLiteral("%1 PENDING_START").arg(id),
                                   QStringLiteral("%1 ROUTE_INACTIVE").arg(id),
                                   QStringLiteral("%1 ROUTE_INACTIVE").arg(id)};
        QCOMPARE(_events, expected);
        QCOMPARE(jsonText(*settle(route(id))->value), QStringLiteral("null"));
    }

    // Each constraint breaks one rule, so the error names its cause. Positions that are left out
    // are open for the service to choose.
    void routeRefusals_data() {
        QTest::addColumn<QString>("constraint");
        QTest::addColumn<bool>("signedIn");
        QTest::addColumn<QString>("expected");
        QTest::newRow("node not in the position's list")
            << "{\"pr\":{\"country\":null,\"ip\":\"10.0.1.1\"}}" << true
            << "platform ERR_NODE_NOT_FOUND: No node 10.0.1.1 can take the pr position";
        QTest::newRow("same node twice")
            << "{\"pu1\":{\"country\":null,\"ip\":\"10.0.1.1\"},"
               "\"pu2\":{\"country\":null,\"ip\":\"10.0.1.1\"}}"
            << true << "platform ERR_VALIDATION: The route uses the node 10.0.1.1 twice";
        // The country is known to the service, but its listed node n5 is offline.
        QTest::newRow("no active node in the country")
            << "{\"pu1\":{\"country\":\"IT\",\"ip\":null}}" << true
            << "platform ERR_NOT_ENOUGH_NODES: There are not enough nodes to make a route.";
        QTest::newRow("nobody signed in")
            << "{}" << false << "platform ERR_AUTH_REQUIRED: Session expired, please login again.";
    }
    void routeRefusals() {
        QFETCH(QString, constraint);
        QFETCH(bool, signedIn);
        QFETCH(QString, expected);
        if (signedIn) {
            QVERIFY(command(QStringLiteral("signin pat@example.com")));
        }
        const auto started = settle(client().startPrivacyRoute(
            VeltraneRouteConstraint::fromJson(Json::parse(constraint.toStdString()))));
        QCOMPARE(describe(*started), expected);
        // A refused start must leave no trace: no route in the list and no event. The list can be
        // read with nobody signed in, so the check also holds for the last row.
        QCOMPARE(jsonText(*settle(routes())->value), QStringLiteral("[]"));
        QVERIFY(_events.isEmpty());
    }

    // A tunnel carries the service object exactly as the service listed it; an offline service
    // is refused with the service's own error; stopping all routes ends every kind.
    void tunnelRoutesAndStopAll() {
        QVERIFY(command(QStringLiteral("signin pat@example.com")));
        const auto listed = settle(client().getUserInvisibleServices());
        QCOMPARE(describe(*listed), QStringLiteral("ok"));
        const QList<VeltraneTenantAccess> accesses = *listed->value;
        QCOMPARE(accesses.size(), 3);

        // The third entry is the inactive service. The refusal is an SDK error and not a platform
        // one, and its message uses the service's nickname.
        QCOMPARE(describe(*settle(client().startTunnelRoute(accesses[2]))),
                 QStringLiteral("sdk tcp_error: Archive is offline"));

        const auto tunnel = settle(client().startTunnelRoute(accesses[0]));
        QCOMPARE(describe(*tunnel), QStringLiteral("ok"));
        const qint64 tunnelId = tunnel->value->routeId;
        // A second route of the other kind runs at the same time, so that stopping all routes has
        // both kinds to end.
        const auto privacy = settle(client().startPrivacyRoute({}));
        QCOMPARE(describe(*privacy), QStringLiteral("ok"));
        const qint64 privacyId = privacy->value->routeId;
        QVERIFY(waitForEvent(QStringLiteral("%1 ROUTE_ACTIVE").arg(tunnelId)));
        QVERIFY(waitForEvent(QStringLiteral("%1 ROUTE_ACTIVE").arg(privacyId)));

        const auto fetched = settle(client().getRoute(tunnelId));
        // Three things are checked in order because each is needed to look at the next: the call
        // was answered, the route exists, and it carries a service object.
        QVERIFY(fetched->value && *fetched->value && (*fetched->value)->service);
        // The service object travels exactly as it was listed, unknown keys and all.
        QVERIFY((*fetched->value)->service->rawData == accesses[0].rawData);
        // A tunnel leads to a service and is not built from chosen nodes, so the node positions
        // are empty, the reverse of a privacy route.
        QVERIFY(!(*fetched->value)->pu1 && !(*fetched->value)->pr);

        QCOMPARE(describe(*settle(client().stopAllRoutes())), QStringLiteral("ok"));
        // The two routes end independently, so their events may be interleaved. Each is counted by
        // its own id and no order between them is expected.
        for (const qint64 id : {tunnelId, privacyId}) {
            QTRY_VERIFY_WITH_TIMEOUT(
                _events.count(QStringLiteral("%1 ROUTE_INACTIVE").arg(id)) == 2, 5000);
        }
        QCOMPARE(jsonText(*settle(routes())->value), QStringLiteral("[]"));
        // Stopping a route that is already gone is an error, unlike signing out twice.
        QCOMPARE(describe(*settle(client().stopRoute(tunnelId))),
                 QStringLiteral("platform ERR_NODE_NOT_FOUND: ERR_NODE_NOT_FOUND"));
    }

    // Events pushed by the service reach every route status handler; events of other kinds and
    // unreadable bodies do not, and cost nothing else.
    void pushedEventsReachTheStream() {
        QVERIFY(command(QStringLiteral("signin pat@example.com")));
        const auto started = settle(client().startPrivacyRoute({}));
        QCOMPARE(describe(*started), QStringLiteral("ok"));
        const qint64 id = started->value->routeId;
        QVERIFY(waitForEvent(QStringLiteral("%1 ROUTE_ACTIVE").arg(id)));

        // With the kill switch on, the reconnect below is reported as RECONNECTING_WITH_KILLSW, so
        // the settings have to be stored before the route is told to reconnect.
        VeltraneSDKConnSettings settings;
        settings.killSwitch = true;
        QCOMPARE(describe(*settle(client().setConnectionSettings(settings))), QStringLiteral("ok"));
        QVERIFY(command(QStringLiteral("route %1 reconnect").arg(id)));
        QVERIFY(command(QStringLiteral("route %1 recover").arg(id)));
        // A route event with a status that does not exist: its envelope is fine but its body
        // cannot be read, so it is logged and dropped. It is sent as a raw line, complete with the
        // envelope that the event command below leaves out.
        QVERIFY(command(QStringLiteral("line {\"reqId\":\"x\",\"type\":\"event\",\"data\":"
                                       "{\"type\":\"UserRouteStatus\",\"routeId\":9,"
                                       "\"status\":\"SIDEWAYS\"}}")));
        QVERIFY(command(QStringLiteral("event {\"type\":\"Other\",\"routeId\":9}")));
        // This readable event is sent last and serves as a marker. Events arrive in order, so once
        // it is there the two before it have been dealt with, and the list can be compared without
        // waiting for something that must not come. No route 77 exists; the client passes the
        // event on without looking it up.
        QVERIFY(command(QStringLiteral(
            "event {\"type\":\"UserRouteStatus\",\"routeId\":77,\"status\":\"PENDING_STOP\"}")));
        QVERIFY(waitForEvent(QStringLiteral("77 PENDING_STOP")));
        const QStringList expected{
            QStringLiteral("%1 PENDING_START").arg(id), QStringLiteral("%1 ROUTE_ACTIVE").arg(id),
            QStringLiteral("%1 RECONNECTING_WITH_KILLSW").arg(id),
            QStringLiteral("%1 ROUTE_ACTIVE").arg(id), QStringLiteral("77 PENDING_STOP")};
        QCOMPARE(_events, expected);
        // Exactly one, for the unreadable status. The event of another kind is ignored without
        // this line.
        QCOMPARE(LogRecorder::instance().count(LogLevel::Error,
                                               QStringLiteral("[RPCClient] dropping an unreadable "
                                                              "event")),
                 1);
        QCOMPARE(_linksLost, 0);
        QCOMPARE(describe(*settle(client().getAllRoutes())), QStringLiteral("ok"));
    }

    // The service restarts: the reply comes, then the link ends (the stream ends once, the
    // handlers go), and a new link finds the service again with the user still signed in.
    void restartEndsTheLinkAndTheServiceComesBack() {
        QVERIFY(command(QStringLiteral("signin pat@example.com")));
        QCOMPARE(describe(*settle(client().restartService())), QStringLiteral("ok"));
        // The reply to the restart arrives before the link ends, so the loss has to be waited for.
        QTRY_COMPARE_WITH_TIMEOUT(_linksLost, 1, 5000);
        QVERIFY(!client().hasLink());
        QCOMPARE(client().routeStatusHandlerCount(), 0);
        // Without a link a call fails with a typed error and does not wait for the service to come
        // back.
        QCOMPARE(describe(*settle(client().getServiceInfo())), QStringLiteral("link ended"));
        // The service listens again after its restart pause; until then a start fails cleanly.
        QVERIFY(QTest::qWaitFor([&] { return connectClient(); }, 5000));
        // The session outlives the restart, as it is kept by the service and not tied to the link.
        QCOMPARE(signedInAs(), QStringLiteral("signed in u-pass"));
        // Attempts that failed while the service was still away do not count as lost links.
        QCOMPARE(_linksLost, 1);
    }

    // Each error class arrives as its own record with its fields filled as the error object
    // says, whatever procedure is refused; other procedures are not touched.
    void refusals_data() {
        // The fault names the procedure to refuse ("*" for all), the error class, and optionally
        // its data. The expected text is matched by its beginning, while recordJson is the exact
        // record the client must have built and is empty where no such record exists.
        QTest::addColumn<QString>("fault");
        QTest::addColumn<QString>("expected");
        QTest::addColumn<QString>("recordJson");
        // Only the code is sent, so the message is filled in from the client's English texts. The
        // next row has a code without such a text, and there the code itself becomes the message.
        QTest::newRow("platform, code only: translated text")
            << "get_log platform ERR_NETWORK"
            << "platform ERR_NETWORK: Network error, please check your internet connection."
            << "{\"platform_code\":\"ERR_NETWORK\",\"message\":\"Network error, please check "
               "your internet connection.\"}";
        QTest::newRow("platform, code without a text of its own")
            << "get_log platform ERR_USER_NOT_PERMITTED"
            << "platform ERR_USER_NOT_PERMITTED: ERR_USER_NOT_PERMITTED"
            << "{\"platform_code\":\"ERR_USER_NOT_PERMITTED\",\"message\":"
               "\"ERR_USER_NOT_PERMITTED\"}";
        // A message sent by the service wins over the translated one for the same code.
        QTest::newRow("platform, service's own message")
            << "get_log platform {\"platform_code\":\"ERR_NETWORK\",\"message\":\"Link down\"}"
            << "platform ERR_NETWORK: Link down"
            << "{\"platform_code\":\"ERR_NETWORK\",\"message\":\"Link down\"}";
        QTest::newRow("platform, \"code\" instead of \"platform_code\"")
            << "get_log platform {\"code\":\"ERR_AUTH_REQUIRED\"}"
            << "platform ERR_AUTH_REQUIRED: Session expired, please login again."
            << "{\"platform_code\":\"ERR_AUTH_REQUIRED\",\"message\":\"Session expired, please "
               "login again.\"}";
        // A code the client does not know is replaced by ERR_UNKNOWN with its text, so the
        // original code does not reach the caller.
        QTest::newRow("platform, unknown code")
            << "get_log platform ERR_SOMETHING_NEW"
            << "platform ERR_UNKNOWN: Unknown error, please try again."
            << "{\"platform_code\":\"ERR_UNKNOWN\",\"message\":\"Unknown error, please try "
               "again.\"}";
        QTest::newRow("platform, no data")
            << "get_log platform"
            << "platform ERR_UNKNOWN: Unknown error, please try again."
            << "{\"platform_code\":\"ERR_UNKNOWN\",\"message\":\"Unknown error, please try "
               "again.\"}";
        // SDK errors travel as numbers and are shown by name: 1031 becomes tcp_error, and without
        // a message the name is used for that too.
        QTest::newRow("sdk, number only") << "get_log sdk 1031"
                                          << "sdk tcp_error: tcp_error"
                                          << "{\"code\":\"tcp_error\",\"message\":\"tcp_error\"}";
        QTest::newRow("sdk, with a message")
            << "get_log sdk {\"code\":3030,\"message\":\"Platform said no\"}"
            << "sdk platform_responded_error: Platform said no"
            << "{\"code\":\"platform_responded_error\",\"message\":\"Platform said no\"}";
        // A number without a name falls back to no_error, yet the call still fails. Missing data,
        // in the next row, gives system_error instead, so the two cases must not be merged.
        QTest::newRow("sdk, unknown number") << "get_log sdk 9"
                                             << "sdk no_error: no_error"
                                             << "{\"code\":\"no_error\",\"message\":\"no_error\"}";
        QTest::newRow("sdk, no data") << "get_log sdk"
                                      << "sdk system_error: system_error"
                                      << "{\"code\":\"system_error\",\"message\":"
                                         "\"system_error\"}";
        QTest::newRow("generic, text")
            << "get_log generic Disk on fire"
            << "generic Disk on fire / veltraned-sim: injected fault"
            << "{\"error\":\"Disk on fire\",\"stack\":\"veltraned-sim: injected fault\"}";
        QTest::newRow("generic, empty object")
            << "get_log generic {}"
            << "generic Unknown error / Unknown stack trace"
            << "{\"error\":\"Unknown error\",\"stack\":\"Unknown stack trace\"}";
        QTest::newRow("every procedure") << "* sdk 1020"
                                         << "sdk os_error: os_error"
                                         << "{\"code\":\"os_error\",\"message\":\"os_error\"}";
        // The code is a number where a text is needed, so the error object cannot be read. The
        // call still ends, with a read error, and none of the three record types matches, which
        // leaves the record empty.
        QTest::newRow("error field of the wrong type") << "get_log platform {\"platform_code\":5}"
                                                       << "unreadable"
                                                       << "";
    }
    void refusals() {
        QFETCH(QString, fault);
        QFETCH(QString, expected);
        QFETCH(QString, recordJson);
        QVERIFY(command(QStringLiteral("fault refuse ") + fault));
        const auto refused = settle(client().getServiceLog());
        QVERIFY(refused->done);
        QVERIFY2(describe(*refused).startsWith(expected), qPrintable(describe(*refused)));
        QString record;
        // failure() gives the error only if it is of the type asked for, so at most one branch
        // fills the record. If none does, it stays empty and is compared as such.
        if (const auto api = refused->failure<VeltraneAPIException>()) {
            record = jsonText(api->toJson());
        } else if (const auto sdk = refused->failure<VeltraneSDKException>()) {
            record = jsonText(sdk->toJson());
        } else if (const auto generic = refused->failure<VeltraneServiceError>()) {
            record = jsonText(generic->toJson());
        }
        QCOMPARE(record, recordJson);
        // A second procedure shows how far the fault reaches: it gets the same error under "*" and
        // is answered normally otherwise.
        const QString other = describe(*settle(client().getSDKConfig()));
        QCOMPARE(other, fault.startsWith(u'*') ? expected : QStringLiteral("ok"));
        QVERIFY(command(QStringLiteral("clear refuse")));
        QCOMPARE(describe(*settle(client().getServiceLog())), QStringLiteral("ok"));
        QCOMPARE(_linksLost, 0);
    }

    // What the service tells about itself at boot: a pre-boot error (also one set when the
    // service starts) and a build identifier of another build.
    void serviceIdentity_data() {
        // The arguments are for a service started anew with the fault already set, and the fault
        // column is for one set while it runs. Each row uses one of the two.
        QTest::addColumn<QStringList>("startArgs");
        QTest::addColumn<QString>("fault");
        QTest::addColumn<QString>("expected");
        const std::string sha = utf8(Config::CI_COMMIT_SHA);
        // The command is a single line, so the line break is written as a backslash and an n. The
        // service turns it into a real line feed, which the expected text contains.
        QTest::newRow("pre-boot error")
            << QStringList() << "pre-boot-error Service disabled\\nby policy"
            << jsonText({{"preBootError", "Service disabled\nby policy"}, {"ciCommitSHA", sha}});
        QTest::newRow("pre-boot error from the start")
            << QStringList{"--fault", "pre-boot-error No network adapter"} << ""
            << jsonText({{"preBootError", "No network adapter"}, {"ciCommitSHA", sha}});
        QTest::newRow("build mismatch, given id")
            << QStringList() << "build-mismatch 0ddba1"
            << jsonText({{"preBootError", nullptr}, {"ciCommitSHA", "0ddba1"}});
    }
    void serviceIdentity() {
        QFETCH(QStringList, startArgs);
        QFETCH(QString, fault);
        QFETCH(QString, expected);
        if (!startArgs.isEmpty()) {
            // Replaces the process that init() started. connectClient() succeeds in spite of the
            // pre-boot error, because that error is a field of the answer and not a failure of the
            // call.
            QVERIFY(startSim(startArgs));
        }
        if (!fault.isEmpty()) {
            QVERIFY(command(QStringLiteral("fault ") + fault));
        }
        const auto info = settle(serviceInfo());
        QCOMPARE(describe(*info), QStringLiteral("ok"));
        QCOMPARE(jsonText(*info->value), expected);
    }
    void buildMismatchWithoutAnId() {
        QVERIFY(command(QStringLiteral("fault build-mismatch")));
        const auto info = settle(client().getServiceInfo());
        QCOMPARE(describe(*info), QStringLiteral("ok"));
        // Without a given id the service makes up one that differs but has the same length, so a
        // comparison by length alone would not notice the mismatch.
        QVERIFY(info->value->ciCommitSHA != Config::CI_COMMIT_SHA);
        QCOMPARE(info->value->ciCommitSHA.size(), Config::CI_COMMIT_SHA.size());
        QVERIFY(command(QStringLiteral("clear all")));
        QCOMPARE(settle(client().getServiceInfo())->value->ciCommitSHA, Config::CI_COMMIT_SHA);
    }

    // The service drops the link while requests wait: the stream ends once, what was waiting
    // fails with LinkEndedError, new calls fail at once, and the next link works.
    void dropNowFailsWhatWaits() {
        QVERIFY(command(QStringLiteral("signin pat@example.com")));
        // The delay is longer than the test needs, so neither request is answered before the link
        // is dropped.
        QVERIFY(command(QStringLiteral("fault slow 5000")));
        // watch() returns at once, which lets both requests be under way together; settle() would
        // sit here until the first reply.
        const auto waiting = watch(client().getServiceLog());
        const auto alsoWaiting = watch(client().getCurrentUser());
        // Both requests have reached the service (after the one that opened the link).
        QTRY_COMPARE_WITH_TIMEOUT(_sim->transcript().size(), std::size_t{3}, 5000);
        QVERIFY(command(QStringLiteral("drop")));
        QTRY_VERIFY_WITH_TIMEOUT(waiting->done && alsoWaiting->done, 5000);
        QCOMPARE(describe(*waiting), QStringLiteral("link ended"));
        QCOMPARE(describe(*alsoWaiting), QStringLiteral("link ended"));
        // Compared without waiting: by the time the waiting calls have failed, the loss of the
        // link must already have been reported, and reported once for both.
        QCOMPARE(_linksLost, 1);
        QVERIFY(!client().hasLink());
        QCOMPARE(client().routeStatusHandlerCount(), 0);
        QCOMPARE(describe(*settle(client().getSDKConfig())), QStringLiteral("link ended"));

        // The delay would otherwise hold back the first request of the new link as well.
        QVERIFY(command(QStringLiteral("clear all")));
        QVERIFY(connectClient());
        QCOMPARE(describe(*settle(client().getServiceLog())), QStringLiteral("ok"));
        QCOMPARE(_linksLost, 1);
    }

    void dropAfterRequests() {
        // Counting starts with the command, so the request made by connectClient() is not
        // included: the two calls that follow are answered and the third is the one that loses its
        // link.
        QVERIFY(command(QStringLiteral("fault drop-after 3")));
        QCOMPARE(describe(*settle(client().getSDKConfig())), QStringLiteral("ok"));
        QCOMPARE(describe(*settle(client().getLatestVersion())), QStringLiteral("ok"));
        QCOMPARE(describe(*settle(client().getServiceLog())), QStringLiteral("link ended"));
        QTRY_COMPARE_WITH_TIMEOUT(_linksLost, 1, 5000);
        // The request did reach the service, which took it and gave no reply; it was not lost on
        // the way.
        QCOMPARE(QString::fromStdString(lastTranscriptLine().value("reply", "")),
                 QStringLiteral("dropped"));
        // The fault fires once: the next link is served.
        QVERIFY(connectClient());
        QCOMPARE(describe(*settle(client().getServiceLog())), QStringLiteral("ok"));
    }

    // A garbage line before every reply (not JSON, cut off, no request id, unknown type or
    // error class, an id nobody asked for, an empty line, foreign and broken events, non-ASCII
    // text): every reply still reaches its caller, and only real route events reach the stream.
    void garbageLinesAreDropped() {
        QVERIFY(command(QStringLiteral("signin pat@example.com")));
        QVERIFY(command(QStringLiteral("fault garbage")));
        // Started after the fault is set, so the route's events travel among the garbage too.
        const auto started = settle(client().startPrivacyRoute({}));
        QCOMPARE(describe(*started), QStringLiteral("ok"));
        // Only the arrival of an answer is checked here, since readOperations() compares the
        // contents. The operation's name is part of the failure message because the loop has no
        // row tag to show.
        for (const auto& [operation, call] : readingCalls()) {
            const auto result = settle(call());
            QVERIFY2(result->value.has_value(), qPrintable(operation + u' ' + describe(*result)));
        }
        const qint64 id = started->value->routeId;
        QVERIFY(waitForEvent(QStringLiteral("%1 ROUTE_ACTIVE").arg(id)));
        const QStringList expected{QStringLiteral("%1 PENDING_START").arg(id),
                                   QStringLiteral("%1 ROUTE_ACTIVE").arg(id)};
        QCOMPARE(_events, expected);
        QCOMPARE(_linksLost, 0);
        const auto& log = LogRecorder::instance();
        // Lower bounds and not exact numbers, because only some kinds of garbage are reported with
        // these two lines. An id that nobody asked for is a readable line, so it shows up as a
        // missing completer.
        QVERIFY(log.count(LogLevel::Error,
                          QStringLiteral("MethodChannelDesktop: dropping an unreadable line")) >=
                5);
        QVERIFY(log.count(LogLevel::Error,
                          QStringLiteral("MethodChannelDesktop: Cannot find completer")) >= 1);
    }

    // Lines written in pieces (odd byte counts, CR and LF in different reads) and a reply of
    // hundreds of kilobytes with characters of every UTF-8 length and surrogate pairs.
    void halfLinesAndAHugeReply() {
        // Both faults are on together, so the long reply also arrives in pieces, and characters of
        // several bytes can be split between two reads.
        QVERIFY(command(QStringLiteral("fault half-lines")));
        QVERIFY(command(QStringLiteral("fault huge 300001")));
        QCOMPARE(
            jsonText(*settle(serviceInfo())->value),
            jsonText({{"preBootError", nullptr}, {"ciCommitSHA", utf8(Config::CI_COMMIT_SHA)}}));
        // Twice the usual waiting time, for the size of the reply.
        const auto log = settle(client().getServiceLog(), 20000);
        QCOMPARE(describe(*log), QStringLiteral("ok"));
        const QString content = log->value->content;
        // One such line is 27 UTF-16 code units, as the globe takes two, and 33 bytes in UTF-8,
        // with characters of one, two, three and four bytes.
        const QString filler =
            QStringLiteral("veltraned huge log \u00e9\u00df \u2603 \U0001F30D\n");
        QVERIFY(content.startsWith(QStringLiteral("2030-01-01T00:00:00.000Z [INFO] veltraned")));
        // Above 0 because the service's own lines come first. They are taken over from the reply
        // as they are; what is verified is everything from the first filler on.
        const qsizetype start = content.indexOf(filler);
        QVERIFY(start > 0);
        // The service's own lines, then the filler up to 300001 code units, less a high
        // surrogate that would be left without its partner.
        QString expected = content.left(start);
        // Adds whole lines until the length is reached or passed by at most 26 units, and the
        // surplus is then cut off. If the cut leaves 25 units of the last line, it ends with the
        // first half of the globe, and that half is removed as well, giving 300000 units in place
        // of 300001.
        while (expected.size() < 300001) {
            expected += filler;
        }
        expected.truncate(300001);
        if (expected.back().isHighSurrogate()) {
            expected.chop(1);
        }
        // The lengths are compared first because their difference says more than a failed
        // comparison of the whole texts, which is done with QVERIFY and so prints neither of them.
        QCOMPARE(content.size(), expected.size());
        QVERIFY(content == expected);
        QCOMPARE(log->value->platform, QStringLiteral("Test bench (veltraned-sim)"));
    }

    // A service that ends its lines with LF alone, whole or written in pieces.
    void lineFeedLineEnds_data() {
        QTest::addColumn<bool>("inPieces");
        QTest::newRow("whole lines") << false;
        QTest::newRow("in pieces") << true;
    }
    void lineFeedLineEnds() {
        QFETCH(bool, inPieces);
        // The line ending is a start option of the service, so the process from init() is
        // replaced.
        QVERIFY(startSim({QStringLiteral("--eol"), QStringLiteral("lf")}));
        if (inPieces) {
            QVERIFY(command(QStringLiteral("fault half-lines")));
        }
        QVERIFY(command(QStringLiteral("signin pat@example.com")));
        const auto user = settle(currentUser());
        QCOMPARE(describe(*user), QStringLiteral("ok"));
        QVERIFY(user->value->at(0) == "u-pass");
        // Besides plain replies, a pushed event and a longer list are read, so that each kind of
        // line is seen with the short ending.
        const auto started = settle(client().startPrivacyRoute({}));
        QCOMPARE(describe(*started), QStringLiteral("ok"));
        QVERIFY(waitForEvent(QStringLiteral("%1 ROUTE_ACTIVE").arg(started->value->routeId)));
        const auto nodeList = settle(nodes(client().getListHolo()));
        QCOMPARE(describe(*nodeList), QStringLiteral("ok"));
        QCOMPARE(nodeList->value->size(), std::size_t{3});
    }

    // A slow reply is overtaken by later ones; held replies sent newest first still each
    // reach their own caller.
    void slowAndReorderedReplies() {
        QVERIFY(command(QStringLiteral("signin pat@example.com")));
        // Only get_log is delayed, so the call sent after it can be answered first.
        QVERIFY(command(QStringLiteral("fault slow 300 get_log")));
        const auto slow = watch(client().getServiceLog());
        const auto quick = watch(client().getSDKConfig());
        QTRY_VERIFY_WITH_TIMEOUT(slow->done && quick->done, 5000);
        QCOMPARE(describe(*slow), QStringLiteral("ok"));
        QCOMPARE(describe(*quick), QStringLiteral("ok"));
        // The positions come from one counter that runs through the whole program and is not reset
        // between tests, so only their order means something, not their values.
        QVERIFY(quick->finishedAs < slow->finishedAs);

        // The delay has to go before the replies are reordered, so that the order seen below comes
        // from one fault alone.
        QVERIFY(command(QStringLiteral("clear all")));
        QVERIFY(command(QStringLiteral("fault reorder")));
        // The four calls are started without waiting in between, so that the service has several
        // requests to hold back. Each asks for something different, so a reply handed to the wrong
        // caller would show in the contents checked below.
        const auto info = watch(serviceInfo());
        const auto user = watch(currentUser());
        const auto config = watch(sdkConfig());
        const auto countries = watch(viaRequestPath<PCountriesRequest>());
        QTRY_VERIFY_WITH_TIMEOUT(info->done && user->done && config->done && countries->done, 5000);
        QCOMPARE(jsonText(*info->value), jsonText({{"preBootError", nullptr},
                                                   {"ciCommitSHA", utf8(Config::CI_COMMIT_SHA)}}));
        QCOMPARE(jsonText(*user->value),
                 QStringLiteral("[\"u-pass\",\"Pat Password\",\"pat@example.com\","
                                "\"Talvane-monthly\"]"));
        QCOMPARE(jsonText(*config->value),
                 QStringLiteral("{\"logLevel\":\"Info\",\"sdkNodePort\":null}"));
        // The first 14 characters reach up to and including the comma after "DE", which is enough
        // to tell this answer from the other three.
        QCOMPARE(jsonText(*countries->value).left(14), QStringLiteral("{\"list\":[\"DE\","));
        // Sent together, answered newest first: the first sent is not the first to finish.
        QVERIFY(info->finishedAs > countries->finishedAs);
    }

    // Random delays, pieces, garbage, errors of every class and dropped links, repeatable by
    // seed: every call ends (an answer, a typed error, or the end of its link), answers are
    // right, and a new link after each loss works.
    void chaos() {
        QVERIFY(command(QStringLiteral("signin pat@example.com")));
        QVERIFY(command(QStringLiteral("fault chaos 11 0.5")));
        std::map<QString, int> kinds;
        const QString sdkConfigText =
            QStringLiteral("{\"logLevel\":\"Info\",\"sdkNodePort\":null}");
        for (int i = 0; i < 40; ++i) {
            // The previous round may have ended with the link dropped. Linking can itself fail
            // under this fault, as it includes a request, so it is tried again until it works or
            // 10 seconds have passed.
            if (!client().hasLink()) {
                QVERIFY(QTest::qWaitFor([&] { return connectClient(); }, 10000));
            }
            // Three calls at once in each of 40 rounds give 120 calls, of different kinds so that
            // their answers cannot be confused.
            const auto a = watch(sdkConfig());
            const auto b = watch(currentUser());
            const auto c = watch(nodes(client().getListHolo()));
            QVERIFY(QTest::qWaitFor([&] { return a->done && b->done && c->done; }, 10000));
            for (const auto* w : {a.get(), b.get(), c.get()}) {
                // The first word of the description is the kind, so "platform ERR_NETWORK: ..."
                // counts as "platform" and "link ended" as "link". A call that is still waiting,
                // or one whose error could not be read, gives another word and fails the test.
                const QString kind = describe(*w).section(u' ', 0, 0);
                QVERIFY2(kind == QLatin1String("ok") || kind == QLatin1String("platform") ||
                             kind == QLatin1String("sdk") || kind == QLatin1String("generic") ||
                             kind == QLatin1String("link"),
                         qPrintable(describe(*w)));
                ++kinds[kind];
            }
            // A call that ended in an error has no value and is passed over. One that was answered
            // must be entirely right, however its lines were delayed or split.
            if (a->value) {
                QCOMPARE(jsonText(*a->value), sdkConfigText);
            }
            if (b->value) {
                QVERIFY(b->value->at(0) == "u-pass");
            }
            if (c->value) {
                QCOMPARE(c->value->size(), std::size_t{3});
            }
        }
        // Shows that the run was a real mixture, with answers as well as injected errors. Without
        // the second check the test would also pass if the fault did nothing. Kinds that did not
        // occur are counted as 0 by the map.
        QVERIFY(kinds[QStringLiteral("ok")] > 0);
        QVERIFY(kinds[QStringLiteral("platform")] + kinds[QStringLiteral("sdk")] +
                    kinds[QStringLiteral("generic")] >
                0);
        // Once the fault is off the client has to work normally again, on the link it still has or
        // on a new one.
        QVERIFY(command(QStringLiteral("clear all")));
        if (!client().hasLink()) {
            QVERIFY(QTest::qWaitFor([&] { return connectClient(); }, 10000));
        }
        QCOMPARE(describe(*settle(client().getServiceInfo())), QStringLiteral("ok"));
    }

    // A line the sim is still writing is not read yet: the transcript gives the ended lines.
    void transcriptGivesOnlyEndedLines() {
        // The line is written into the transcript file by the test itself, in two parts, in place
        // of the service. The flush puts the first part into the file, so the unchanged count
        // shows that the part was there and was held back, not that it was still in a buffer.
        const std::size_t before = _sim->transcript().size();
        QFile file(_sim->transcriptPath());
        QVERIFY(file.open(QIODevice::Append));
        file.write("{\"procedure\":\"get_serv");
        file.flush();
        QCOMPARE(_sim->transcript().size(), before);
        file.write("ice_info\"}\n");
        file.close();
        const auto lines = _sim->transcript();
        // The line feed completes the line, and its two parts, "get_serv" and "ice_info", are read
        // as one name. Nothing of the first part was lost or counted separately.
        QCOMPARE(lines.size(), before + 1);
        QCOMPARE(QString::fromStdString(lines.back().value("procedure", "")),
                 QStringLiteral("get_service_info"));
    }
};

// Creates the application object that the event loop and LogRecorder need, then runs the slots
// above. The class is defined in this source file, so its generated meta-object code has to be
// included below.
QTEST_MAIN(TestRPCClientSim)
#include "test_rpc_client_sim.moc"
