/*
 * Runs the simulated service as a process of its own and talks to it the way a client does, to
 * check its answers, its pushed events and its behaviour under faults. A test sends requests over
 * the client's link, while text commands given through SimProcess set faults, push events or
 * report the state. Results are then read from the replies and events the client collected and
 * from the sim's transcript and log. Sign-in, routes and settings live in the sim and outlast a
 * link, so a test may replace its client midway. Most procedures that concern nodes or routes are
 * used after a sign-in.
 */
#include "tools/veltraned_sim/testing/sim_line_client.h"
#include "tools/veltraned_sim/testing/sim_process.h"
#include "tools/veltraned_sim/totp.h"
#include "veltrane_config/config.h"

#include <QDateTime>
#include <QFile>
#include <QTest>
#include <memory>
#include <set>
#include <sys/stat.h>

using veltrane::sim::testing::SimLineClient;
using veltrane::sim::testing::SimProcess;
using Json = nlohmann::ordered_json;

// Lets JSON values be used as a column type with addColumn and QFETCH.
Q_DECLARE_METATYPE(Json)

// QCOMPARE cannot print JSON values; this compares two values as JSON and prints both.
#define JCOMPARE(actual, expected)                                                                 \
    do {                                                                                           \
        const Json actual_ = (actual);                                                             \
        const Json expected_ = (expected);                                                         \
        QVERIFY2(actual_ == expected_,                                                             \
                 qPrintable(QString::fromStdString(actual_.dump() + " != " + expected_.dump())));  \
    } while (false)

namespace {
// Gives an empty text for anything that is not a text, so a value of the wrong type fails the
// comparison that follows instead of throwing out of the test.
QString s(const Json& value) {
    return value.is_string() ? QString::fromStdString(value.get<std::string>()) : QString();
}

Json parse(const char* text) {
    return Json::parse(text);
}

// Writes each UTF-16 unit low byte first and adds no byte order mark. "A" becomes 41 00 and "ü" FC
// 00. A character outside the basic plane is two QChars and so becomes four bytes.
QByteArray utf16le(const QString& text) {
    QByteArray bytes;
    for (const QChar c : text) {
        bytes.append(static_cast<char>(c.unicode() & 0xff));
        bytes.append(static_cast<char>(c.unicode() >> 8));
    }
    return bytes;
}
} // namespace

// Every test gets a fresh sim (small scenario, short delays) and a client connected to it;
// cleanup stops the sim with SIGTERM and checks that it ended cleanly and took its sockets.
class TestVeltranedSim : public QObject {
    Q_OBJECT
private slots:
    void init();
    void cleanup();

    void serviceInfoAndVersions();
    void passwordSignIn_data();
    void passwordSignIn();
    void signInStateOutlivesTheLink();
    void secondFactor_data();
    void secondFactor();
    void singleSignOn();
    void nodesAndServices();
    void privacyRouteWalksThroughItsStatuses();
    void privacyConstraints_data();
    void privacyConstraints();
    void automaticNodesAreDistinctAndFromTheirLists();
    void tunnelRoute();
    void reconnectingFollowsTheKillSwitch();
    void routesOutliveTheClientsLink();
    void settingsAndLog();
    void restartDropsTheLinkAndComesBack();
    void dropLink();
    void refuseProcedure_data();
    void refuseProcedure();
    void buildMismatchAndPreBootError();
    void malformedRequestsAreRefusedAndTheNextIsAnswered_data();
    void malformedRequestsAreRefusedAndTheNextIsAnswered();
    void aClientGoneInTheMiddleOfALineCostsOnlyThatLine();
    void garbageAndHalfLinesDoNotBreakReplies();
    void slowAndReorderedReplies();
    void hugeReply();
    void chaosNeverBreaksTheContract();
    void silentServiceReadsButSaysNothing();
    void floodPushesEveryEventAtOnce();
    void unreadableRoute_data();
    void unreadableRoute();
    void endlessLineUntilClearedOrTheLinkEnds();
    void foreignAddress_data();
    void foreignAddress();
    void transcriptMasksSecrets();

private:
    int startRoute();
    void restartWith(const QStringList& args);
    Json ok(const Json& envelope);
    void signIn(const char* email, const char* password);

    // Declared before the client, so that on destruction the client, as the later member, goes
    // first.
    std::unique_ptr<SimProcess> _sim;
    std::unique_ptr<SimLineClient> _client;
};

// QtTest runs this before each test and each row, so sign-ins, routes and faults of one row do not
// reach the next.
void TestVeltranedSim::init() {
    restartWith({});
}

// Also called from within tests that need command-line options. The old client goes first, then
// the assignment destroys the old sim object, and only after that is the new process started. A
// failed check ends only this helper, not the calling test, but QtTest still records the failure.
void TestVeltranedSim::restartWith(const QStringList& args) {
    _client.reset();
    _sim = std::make_unique<SimProcess>(SimProcess::scenario(QStringLiteral("small.json")), args);
    QVERIFY2(_sim->start(), qPrintable(_sim->log()));
    _client = std::make_unique<SimLineClient>();
    QVERIFY(_client->connectTo(_sim->pipeDir()));
}

// The client is closed before the sim is stopped. The path is built while _sim still exists,
// because it comes from that object.
void TestVeltranedSim::cleanup() {
    _client.reset();
    const QString tx = _sim->pipeDir() + QStringLiteral("/veltraned_tx");
    // The log is printed on failure, since it is the best hint as to why the process did not end
    // as expected.
    QVERIFY2(_sim->stop(), qPrintable(_sim->log()));
    // The files must be gone before _sim is reset, so that their removal is seen as the work of
    // the process and not of the object's destructor.
    QVERIFY(!QFile::exists(tx));
    QVERIFY(!QFile::exists(_sim->controlPath()));
    _sim.reset();
}

// Unwraps a reply: the data of a successful one, or a null value plus a warning for a refusal or
// an odd envelope. It does not fail the test itself, so a caller has to check what it gets. null
// also differs from the empty object that some procedures return on success.
Json TestVeltranedSim::ok(const Json& envelope) {
    if (!envelope.is_object() || envelope.contains("errorClass") || !envelope["data"].is_object()) {
        qWarning("unexpected reply: %s", envelope.dump().c_str());
        return Json();
    }
    return envelope["data"];
}

// The sign-in is kept by the sim, so later calls need no token. On failure the check leaves only
// this helper, and the calling test goes on with nobody signed in.
void TestVeltranedSim::signIn(const char* email, const char* password) {
    const Json reply =
        _client->call("do_platform_user_login", {{"email", email}, {"password", password}});
    QVERIFY2(ok(reply).contains("value"), reply.dump().c_str());
}

void TestVeltranedSim::serviceInfoAndVersions() {
    const Json info = ok(_client->call("get_service_info"));
    QVERIFY(info["preBootError"].is_null());
    // Without a fault the sim reports the build this test was compiled with, which is what a
    // matching client and service look like.
    QCOMPARE(s(info["ciCommitSHA"]), veltrane::Config::CI_COMMIT_SHA);
    QCOMPARE(s(info["ciCommitSHA"]).size(), qsizetype(6));
    // Two procedure names give the same version, and both are kept working.
    for (const char* procedure : {"get_latest_version", "get_platform_latest_version"}) {
        QCOMPARE(s(ok(_client->call(procedure))["version"]), veltrane::Config::APP_VERSION);
    }
    // Nobody is signed in yet: the user record is a platform refusal, not an empty user.
    const Json user = _client->call("get_platform_user_info");
    JCOMPARE(user["errorClass"], "platform");
    JCOMPARE(user["data"]["platform_code"], "ERR_AUTH_REQUIRED");
}

void TestVeltranedSim::passwordSignIn_data() {
    QTest::addColumn<Json>("payload");
    QTest::addColumn<QString>("code"); // empty: signed in
    QTest::newRow("right password")
        << parse("{\"email\":\"pat@example.com\",\"password\":\"pat-secret-1\"}") << "";
    // Case and surrounding blanks do not matter in the address, but the next rows show that the
    // password is taken exactly.
    QTest::newRow("address in other case, blanks")
        << parse("{\"email\":\" PAT@Example.com \",\"password\":\"pat-secret-1\"}") << "";
    QTest::newRow("wrong password")
        << parse("{\"email\":\"pat@example.com\",\"password\":\"pat-secret-2\"}")
        << "ERR_USER_EMAIL_PASSWORD_INCORRECT";
    QTest::newRow("password with a blank more")
        << parse("{\"email\":\"pat@example.com\",\"password\":\"pat-secret-1 \"}")
        << "ERR_USER_EMAIL_PASSWORD_INCORRECT";
    // An unknown address gets the same code as a wrong password, so the reply does not tell
    // whether the address exists.
    QTest::newRow("unknown address")
        << parse("{\"email\":\"who@example.com\",\"password\":\"pat-secret-1\"}")
        << "ERR_USER_EMAIL_PASSWORD_INCORRECT";
    // An empty password must not match a user who signs in only through an identity provider.
    QTest::newRow("single-sign-on user")
        << parse("{\"email\":\"sam@corp.example\",\"password\":\"\"}")
        << "ERR_USER_EMAIL_PASSWORD_INCORRECT";
    QTest::newRow("not verified")
        << parse("{\"email\":\"nia@example.com\",\"password\":\"nia-secret-3\"}")
        << "ERR_USER_NOT_VERIFIED";
    // A missing field is a malformed request, reported differently from a wrong value.
    QTest::newRow("password missing")
        << parse("{\"email\":\"pat@example.com\"}") << "ERR_VALIDATION";
}

void TestVeltranedSim::passwordSignIn() {
    QFETCH(Json, payload);
    QFETCH(QString, code);
    const Json reply = _client->call("do_platform_user_login", payload);
    // Asked after every attempt, successful or not, to show that a refused sign-in leaves nobody
    // signed in.
    const Json user = _client->call("get_platform_user_info");
    if (code.isEmpty()) {
        QVERIFY(s(ok(reply)["value"]).size() >= 32);
        // The address comes back in its stored form, also for the row that sent it in capitals
        // with blanks around it.
        JCOMPARE(ok(user)["email"], "pat@example.com");
        JCOMPARE(ok(user)["plan"], "Talvane-monthly");
        // The user record is sent without the password it was checked against.
        QVERIFY(!ok(user).contains("password"));
    } else {
        JCOMPARE(reply["errorClass"], "platform");
        QCOMPARE(s(reply["data"]["platform_code"]), code);
        JCOMPARE(user["data"]["platform_code"], "ERR_AUTH_REQUIRED");
    }
}

void TestVeltranedSim::signInStateOutlivesTheLink() {
    signIn("pat@example.com", "pat-secret-1");
    // The assignment destroys the old client, and so its link, before the new one connects.
    _client = std::make_unique<SimLineClient>();
    QVERIFY(_client->connectTo(_sim->pipeDir()));
    JCOMPARE(ok(_client->call("get_platform_user_info"))["_id"], "u-pass");
    // Logging out over the second link ends the sign-in made over the first, so the state belongs
    // to the sim and not to a link.
    ok(_client->call("do_platform_user_logout"));
    JCOMPARE(_client->call("get_platform_user_info")["data"]["platform_code"], "ERR_AUTH_REQUIRED");
}

void TestVeltranedSim::secondFactor_data() {
    QTest::addColumn<QString>("first");     // the code tried first ("totp": the real current code)
    QTest::addColumn<QString>("firstCode"); // expected error code, empty for success
    QTest::addColumn<bool>("expireFirst");
    QTest::newRow("fixed test code") << "246810"
                                     << "" << false;
    // The word "totp" is replaced in the test body, because the code depends on the time at which
    // the row runs.
    QTest::newRow("real time-based code") << "totp"
                                          << "" << false;
    QTest::newRow("wrong code keeps the challenge") << "000000"
                                                    << "ERR_MFA_INVALID" << false;
    QTest::newRow("expired challenge") << "246810"
                                       << "ERR_MFA_EXPIRED" << true;
    QTest::newRow("unknown challenge") << "unknown"
                                       << "ERR_MFA_EXPIRED" << false;
}

void TestVeltranedSim::secondFactor() {
    QFETCH(QString, first);
    QFETCH(QString, firstCode);
    QFETCH(bool, expireFirst);
    if (expireFirst) {
        // Must come before the sign-in: the challenge is then out of date as soon as it is made,
        // and even the right code comes too late.
        QCOMPARE(_sim->command(QStringLiteral("timing mfaExpiryMs 0")), QStringLiteral("ok"));
    }
    // The right password alone is not enough for this user. The reply holds a challenge id and the
    // accepted types but no token.
    const Json challenge = ok(_client->call(
        "do_platform_user_login", {{"email", "max@example.com"}, {"password", "max-secret-2"}}));
    QVERIFY(!challenge.contains("value"));
    JCOMPARE(challenge["mfaTypes"], Json::array({"totp"}));
    std::string mfaId = challenge["mfaId"].get<std::string>();
    QString code = first;
    if (first == u"totp") {
        // This key has to be the one the scenario holds for the user, since the sim accepts a code
        // worked out from it here.
        const auto key =
            veltrane::sim::decodeBase32(QStringLiteral("GEZDGNBVGY3TQOJQGEZDGNBVGY3TQOJQ"));
        code = veltrane::sim::totpCode(*key, QDateTime::currentSecsSinceEpoch());
    } else if (first == u"unknown") {
        // The code is a right one, so the refusal can only come from the challenge id.
        mfaId = "no-such-challenge";
        code = QStringLiteral("246810");
    }
    const Json payload{{"mfaId", mfaId}, {"mfaType", "totp"}, {"mfaResponse", code.toStdString()}};
    const Json reply = _client->call("do_platform_user_response_mfa", payload);
    if (firstCode.isEmpty()) {
        QVERIFY(ok(reply).contains("value"));
        JCOMPARE(ok(_client->call("get_platform_user_info"))["_id"], "u-mfa");
        return;
    }
    JCOMPARE(reply["errorClass"], "platform");
    QCOMPARE(s(reply["data"]["platform_code"]), firstCode);
    // A failed second factor must not leave the user half signed in on the strength of the
    // password.
    JCOMPARE(_client->call("get_platform_user_info")["data"]["platform_code"], "ERR_AUTH_REQUIRED");
    if (firstCode == u"ERR_MFA_INVALID") {
        // A typo does not end the challenge: the right code still signs in.
        Json retry = payload;
        // Only the code is changed; the challenge id is the one already used for the wrong
        // attempt.
        retry["mfaResponse"] = "246810";
        QVERIFY(ok(_client->call("do_platform_user_response_mfa", retry)).contains("value"));
    }
}

void TestVeltranedSim::singleSignOn() {
    // A user with a password and an address nobody has are refused alike.
    for (const char* email : {"pat@example.com", "nobody@example.com"}) {
        const Json refused = _client->call("do_platform_user_sso_login", {{"email", email}});
        JCOMPARE(refused["data"]["platform_code"], "ERR_SSO_NOT_CONFIGURED");
    }
    const Json session =
        ok(_client->call("do_platform_user_sso_login", {{"email", "sam@corp.example"}}));
    // The reply calls the id "ssoSessionId", while the poll below sends it as "sessionID". The two
    // spellings belong to the protocol and are not interchangeable.
    const QString id = s(session["ssoSessionId"]);
    QVERIFY(!id.isEmpty());
    JCOMPARE(session["type"], "saml");
    QVERIFY(s(session["redirectUri"])
                .startsWith(QStringLiteral("https://idp.corp.example/saml/login?session=")));
    // The address carries the session id, so the provider's page and the polls refer to the same
    // sign-in.
    QVERIFY(s(session["redirectUri"]).contains(id));
    const Json poll{{"sessionID", id.toStdString()}};
    // Two polls while the user is still at the identity provider, then the signed-in answer.
    JCOMPARE(ok(_client->call("do_platform_user_sso_get_token", poll)), Json::object());
    JCOMPARE(ok(_client->call("do_platform_user_sso_get_token", poll)), Json::object());
    QVERIFY(ok(_client->call("do_platform_user_sso_get_token", poll)).contains("value"));
    JCOMPARE(ok(_client->call("get_platform_user_info"))["_id"], "u-sso");
    // The session is used up; an unknown one is refused the same way.
    for (const Json& again : {poll, Json{{"sessionID", "made-up"}}}) {
        JCOMPARE(_client->call("do_platform_user_sso_get_token", again)["data"]["platform_code"],
                 "ERR_SSO_SESSION_INVALID");
    }
}

void TestVeltranedSim::nodesAndServices() {
    // Asked before anyone signs in, so the refusal comes from the missing sign-in and not from the
    // type.
    JCOMPARE(_client->call("get_nodes_list", {{"type", "pu"}})["data"]["platform_code"],
             "ERR_AUTH_REQUIRED");
    signIn("pat@example.com", "pat-secret-1");
    // The lists overlap: n3 is both pu and master, n7 both master and holonode. Sets are compared,
    // so the order of the nodes does not matter.
    const std::map<std::string, std::set<std::string>> expected{
        {"pu", {"n1", "n2", "n3", "n4", "n5"}},
        {"master", {"n3", "n6", "n7"}},
        {"holonode", {"n7", "n8", "n9"}}};
    for (const auto& [type, ids] : expected) {
        const Json list = ok(_client->call("get_nodes_list", {{"type", type}}))["list"];
        std::set<std::string> got;
        for (const auto& node : list) {
            got.insert(node["_id"].get<std::string>());
            // "types" must not reach the client, which asks for one type at a time.
            QVERIFY(!node.contains("types"));
            // is_number_float is false for a number written without a fraction, so a whole
            // coordinate has to be sent as 52.0 and not as 52.
            QVERIFY(node["location"]["lat"].is_number_float());
            QVERIFY(node["location"]["lng"].is_number_float());
        }
        QVERIFY(got == ids);
    }
    JCOMPARE(_client->call("get_nodes_list", {{"type", "slave"}})["data"]["platform_code"],
             "ERR_VALIDATION");
    // Arrays compare element by element, so the order of the countries is checked too.
    JCOMPARE(ok(_client->call("get_nodes_country"))["list"],
             Json::array({"DE", "FR", "NL", "IT", "CH", "SE", "JP", "CA"}));
    const Json services = ok(_client->call("get_user_services_accesses"))["list"];
    QCOMPARE(services.size(), std::size_t(3));
    // The three services stand for three cases used by other tests: one with localURIs, one
    // without them and one that is not active.
    JCOMPARE(services[0]["localURIs"][0]["host"], "wiki.corp.example");
    QVERIFY(!services[1].contains("localURIs"));
    JCOMPARE(services[2]["status"]["active"], false);
}

void TestVeltranedSim::privacyRouteWalksThroughItsStatuses() {
    signIn("pat@example.com", "pat-secret-1");
    // Only one position is constrained and the others are left out altogether, which the sim has
    // to accept.
    const Json started = ok(_client->call(
        "do_route_start",
        {{"mode", "privacy"},
         {"routeConstraint", {{"pu1", {{"country", nullptr}, {"ip", "10.0.1.2"}}}}}}));
    const int id = started["routeId"].get<int>();
    QVERIFY(_client->waitForRouteEvent(id, QStringLiteral("PENDING_START")));
    QVERIFY(_client->waitForRouteEvent(id, QStringLiteral("ROUTE_ACTIVE")));
    const Json route = ok(_client->call("get_route", {{"routeId", id}}))["route"];
    JCOMPARE(route["status"], "ROUTE_ACTIVE");
    JCOMPARE(route["pu1"], "10.0.1.2");
    QVERIFY(route["service"].is_null());
    // The keys are gathered in the order received and compared as an array. The JSON type used
    // here keeps the order of insertion, so a moved key would be noticed.
    const Json keys = Json::array({"id", "pu1", "pu2", "ps1", "ps2", "pr", "status", "service"});
    Json got = Json::array();
    for (auto it = route.begin(); it != route.end(); ++it) {
        got.push_back(it.key());
    }
    JCOMPARE(got, keys);
    QCOMPARE(ok(_client->call("get_all_routes"))["routes"].size(), std::size_t(1));

    // An empty object confirms only that the stop was accepted; the events below show it taking
    // place.
    JCOMPARE(ok(_client->call("do_route_stop", {{"routeId", id}})), Json::object());
    QVERIFY(_client->waitForRouteEvent(id, QStringLiteral("PENDING_STOP")));
    QVERIFY(_client->waitForRouteEvent(id, QStringLiteral("ROUTE_INACTIVE")));
    // One more event, still ROUTE_INACTIVE, says the route is gone: get_route answers null.
    QTRY_VERIFY(ok(_client->call("get_route", {{"routeId", id}}))["route"].is_null());
    // Each comparison adds 0 or 1. Two are expected: one when the route becomes inactive and one
    // when it is removed.
    int inactive = 0;
    for (const auto& event : _client->events()) {
        inactive += event["routeId"] == id && event["status"] == "ROUTE_INACTIVE";
    }
    QCOMPARE(inactive, 2);
    JCOMPARE(ok(_client->call("get_all_routes"))["routes"], Json::array());
    // The route is gone by now, so its id is refused and not quietly accepted a second time.
    JCOMPARE(_client->call("do_route_stop", {{"routeId", id}})["data"]["platform_code"],
             "ERR_NODE_NOT_FOUND");
}

void TestVeltranedSim::privacyConstraints_data() {
    QTest::addColumn<Json>("constraint");
    QTest::addColumn<QString>("code");     // expected refusal, empty for a route
    QTest::addColumn<QString>("position"); // which position to check on success
    QTest::addColumn<QString>("expected"); // the address it must hold, or "country:XX"
    QTest::newRow("fixed address")
        << parse("{\"ps2\":{\"country\":null,\"ip\":\"10.0.1.4\"}}") << ""
        << "ps2"
        << "10.0.1.4";
    QTest::newRow("fixed master") << parse("{\"ps1\":{\"country\":null,\"ip\":\"10.0.2.1\"}}") << ""
                                  << "ps1"
                                  << "10.0.2.1";
    // A country is given instead of an address, yet one exact address is expected. This works
    // while the scenario has a single usable node of that country in the list for the position.
    QTest::newRow("exit country") << parse("{\"pr\":{\"country\":\"JP\",\"ip\":null}}") << ""
                                  << "pr"
                                  << "10.0.3.1";
    QTest::newRow("pu country") << parse("{\"pu2\":{\"country\":\"NL\",\"ip\":null}}") << ""
                                << "pu2"
                                << "10.0.1.3";
    // The address belongs to a pu node, while ps1 is filled from the master list.
    QTest::newRow("address not of that list")
        << parse("{\"ps1\":{\"country\":null,\"ip\":\"10.0.1.1\"}}") << "ERR_NODE_NOT_FOUND"
        << ""
        << "";
    // Each address would be valid alone; one node may not fill two positions. Leaving out the
    // "country" key is accepted as well.
    QTest::newRow("same address twice")
        << parse("{\"pu1\":{\"ip\":\"10.0.1.1\"},\"pu2\":{\"ip\":\"10.0.1.1\"}}")
        << "ERR_VALIDATION"
        << ""
        << "";
    QTest::newRow("country without nodes")
        << parse("{\"pr\":{\"country\":\"BR\",\"ip\":null}}") << "ERR_NOT_ENOUGH_NODES"
        << ""
        << "";
    // An offline node stays out of the choice, so this ends like a country that has no node at
    // all.
    QTest::newRow("only node of a country is offline")
        << parse("{\"pu1\":{\"country\":\"IT\",\"ip\":null}}") << "ERR_NOT_ENOUGH_NODES"
        << ""
        << "";
    QTest::newRow("position not an object") << parse("{\"pu1\":\"10.0.1.1\"}") << "ERR_VALIDATION"
                                            << ""
                                            << "";
}

void TestVeltranedSim::privacyConstraints() {
    QFETCH(Json, constraint);
    QFETCH(QString, code);
    QFETCH(QString, position);
    QFETCH(QString, expected);
    signIn("pat@example.com", "pat-secret-1");
    const Json reply =
        _client->call("do_route_start", {{"mode", "privacy"}, {"routeConstraint", constraint}});
    if (!code.isEmpty()) {
        QCOMPARE(s(reply["data"]["platform_code"]), code);
        // A refused start must not leave a route behind.
        JCOMPARE(ok(_client->call("get_all_routes"))["routes"], Json::array());
        return;
    }
    // The record is read at once without waiting for ROUTE_ACTIVE, since the nodes are already
    // chosen when the start is answered.
    const int id = ok(reply)["routeId"].get<int>();
    const Json route = ok(_client->call("get_route", {{"routeId", id}}))["route"];
    QCOMPARE(s(route[position.toStdString()]), expected);
}

void TestVeltranedSim::automaticNodesAreDistinctAndFromTheirLists() {
    // The small scenario shares nodes between lists (n3: pu and master, n7: master and
    // Holonode), so careless picking would use one node twice within a few routes.
    signIn("pat@example.com", "pat-secret-1");
    const std::set<std::string> pu{"10.0.1.1", "10.0.1.2", "10.0.1.3",
                                   "10.0.1.4"}; // 10.0.1.5 is offline
    const std::set<std::string> master{"10.0.1.3", "10.0.2.1", "10.0.2.2"};
    const std::set<std::string> holo{"10.0.2.2", "10.0.3.1", "10.0.3.2"};
    // A single route could be distinct by luck, so many are started. They are not stopped, and
    // nodes may repeat from one route to another; the check is within each route.
    for (int i = 0; i < 25; ++i) {
        const int id =
            ok(_client->call("do_route_start",
                             {{"mode", "privacy"}, {"routeConstraint", Json::object()}}))["routeId"]
                .get<int>();
        const Json route = ok(_client->call("get_route", {{"routeId", id}}))["route"];
        std::set<std::string> used;
        for (const char* key : {"pu1", "pu2", "ps1", "ps2", "pr"}) {
            used.insert(route[key].get<std::string>());
        }
        QCOMPARE(used.size(), std::size_t(5));
        // ps2 is filled from the pu list although ps1 comes from the master list.
        for (const char* key : {"pu1", "pu2", "ps2"}) {
            QVERIFY2(pu.count(route[key].get<std::string>()), route.dump().c_str());
        }
        QVERIFY2(master.count(route["ps1"].get<std::string>()), route.dump().c_str());
        QVERIFY2(holo.count(route["pr"].get<std::string>()), route.dump().c_str());
    }
}

void TestVeltranedSim::tunnelRoute() {
    signIn("pat@example.com", "pat-secret-1");
    const Json services = ok(_client->call("get_user_services_accesses"))["list"];
    Json wiki = services[0];
    // A key the sim does not know is added, to show that the route returns the service as sent and
    // not the scenario's own entry.
    wiki["unknownKey"] = Json{{"kept", true}};
    const int id =
        ok(_client->call("do_route_start", {{"mode", "tunnel"}, {"service", wiki}}))["routeId"]
            .get<int>();
    QVERIFY(_client->waitForRouteEvent(id, QStringLiteral("ROUTE_ACTIVE")));
    const Json route = ok(_client->call("get_route", {{"routeId", id}}))["route"];
    JCOMPARE(route["service"], wiki);
    QVERIFY(route["pr"].is_null()); // a tunnel is no privacy route
    // The third service is the inactive one. This failure belongs to the connection and not to the
    // account, so it arrives in the "sdk" class with a numeric code.
    const Json offline =
        _client->call("do_route_start", {{"mode", "tunnel"}, {"service", services[2]}});
    JCOMPARE(offline["errorClass"], "sdk");
    JCOMPARE(offline["data"]["code"], 1031);
    // An id outside the user's services is refused as not permitted, not as missing.
    const Json unknown =
        _client->call("do_route_start", {{"mode", "tunnel"}, {"service", {{"_id", "s-none"}}}});
    JCOMPARE(unknown["data"]["platform_code"], "ERR_USER_NOT_PERMITTED");
    JCOMPARE(_client->call("do_route_start", {{"mode", "bridge"}})["data"]["platform_code"],
             "ERR_VALIDATION");
}

void TestVeltranedSim::reconnectingFollowsTheKillSwitch() {
    signIn("pat@example.com", "pat-secret-1");
    const int id = ok(_client->call(
        "do_route_start", {{"mode", "privacy"}, {"routeConstraint", Json::object()}}))["routeId"]
                       .get<int>();
    QVERIFY(_client->waitForRouteEvent(id, QStringLiteral("ROUTE_ACTIVE")));
    const QString route = QString::number(id);
    QCOMPARE(_sim->command(QStringLiteral("route %1 reconnect").arg(route)), QStringLiteral("ok"));
    QVERIFY(_client->waitForRouteEvent(id, QStringLiteral("RECONNECTING")));
    // The setting is changed while the route is already reconnecting. The next reconnect command
    // then gives the other status.
    ok(_client->call("do_set_connection_settings",
                     {{"autoReconnect", true}, {"killSwitch", true}}));
    QCOMPARE(_sim->command(QStringLiteral("route %1 reconnect").arg(route)), QStringLiteral("ok"));
    QVERIFY(_client->waitForRouteEvent(id, QStringLiteral("RECONNECTING_WITH_KILLSW")));
    JCOMPARE(ok(_client->call("get_route", {{"routeId", id}}))["route"]["status"],
             "RECONNECTING_WITH_KILLSW");
    QCOMPARE(_sim->command(QStringLiteral("route %1 recover").arg(route)), QStringLiteral("ok"));
    // Polls the record, because the command is acknowledged before the route is necessarily active
    // again.
    QTRY_VERIFY(ok(_client->call("get_route", {{"routeId", id}}))["route"]["status"] ==
                "ROUTE_ACTIVE");
    QVERIFY(_sim->command(QStringLiteral("route 999 recover")).startsWith(QStringLiteral("error")));
    // A pushed event of any shape reaches the client as it is.
    QCOMPARE(
        _sim->command(QStringLiteral(
            "event {\"type\":\"UserRouteStatus\",\"routeId\":77,\"status\":\"PENDING_STOP\"}")),
        QStringLiteral("ok sent to 1 link(s)"));
    // Route 77 does not exist in the sim, so the event was passed on without being checked against
    // its routes.
    QVERIFY(_client->waitForRouteEvent(77, QStringLiteral("PENDING_STOP")));
}

void TestVeltranedSim::routesOutliveTheClientsLink() {
    signIn("pat@example.com", "pat-secret-1");
    const int id = ok(_client->call(
        "do_route_start", {{"mode", "privacy"}, {"routeConstraint", Json::object()}}))["routeId"]
                       .get<int>();
    // The link is replaced without waiting for the route, which therefore has to finish starting
    // with or without a client.
    _client = std::make_unique<SimLineClient>();
    QVERIFY(_client->connectTo(_sim->pipeDir()));
    // The record is polled and no event awaited, because the change may have been announced while
    // no link was there.
    QTRY_VERIFY(ok(_client->call("get_route", {{"routeId", id}}))["route"]["status"] ==
                "ROUTE_ACTIVE");
}

void TestVeltranedSim::settingsAndLog() {
    JCOMPARE(ok(_client->call("get_connection_settings")),
             parse("{\"autoReconnect\":false,\"killSwitch\":false}"));
    ok(_client->call("do_set_connection_settings",
                     {{"autoReconnect", true}, {"killSwitch", false}}));
    JCOMPARE(ok(_client->call("get_connection_settings")),
             parse("{\"autoReconnect\":true,\"killSwitch\":false}"));
    // The text "true" is refused and not converted to a boolean.
    JCOMPARE(
        _client->call("do_set_connection_settings",
                      {{"autoReconnect", "true"}, {"killSwitch", false}})["data"]["platform_code"],
        "ERR_VALIDATION");

    JCOMPARE(ok(_client->call("get_sdk_config")),
             parse("{\"logLevel\":\"Info\",\"sdkNodePort\":null}"));
    ok(_client->call("do_set_sdk_config", {{"logLevel", "Debug"}, {"sdkNodePort", 3001}}));
    JCOMPARE(ok(_client->call("get_sdk_config")),
             parse("{\"logLevel\":\"Debug\",\"sdkNodePort\":3001}"));
    // One value has an unknown level with a valid port, the other a valid level with a port above
    // 65535, so each field is tested alone.
    for (const Json& bad : {parse("{\"logLevel\":\"Loud\",\"sdkNodePort\":null}"),
                            parse("{\"logLevel\":\"Info\",\"sdkNodePort\":70000}")}) {
        JCOMPARE(_client->call("do_set_sdk_config", bad)["data"]["platform_code"],
                 "ERR_VALIDATION");
    }

    const Json log = ok(_client->call("get_log"));
    JCOMPARE(log["platform"], "Test bench (veltraned-sim)");
    const QString content = s(log["content"]);
    // The log begins at a set time and not at the current one, which makes its first line
    // comparable as a whole.
    QVERIFY(
        content.startsWith(QStringLiteral("2030-01-01T00:00:00.000Z [INFO] veltraned starting\n")));
    // Left by the settings saved above, so the log also follows what happens while the sim runs.
    QVERIFY(content.contains(QStringLiteral("configuration saved")));
    JCOMPARE(ok(_client->call("do_platform_user_signup")), Json::object());
}

void TestVeltranedSim::restartDropsTheLinkAndComesBack() {
    signIn("pat@example.com", "pat-secret-1");
    // Sent without waiting, so the test can check separately that the request is answered first
    // and the link ends afterwards.
    const QString reqId = _client->send(QStringLiteral("do_restart_service"));
    QVERIFY(_client->waitForReply(reqId));
    QVERIFY(_client->waitForEof());
    // Checked right after the link ends, while the service is still down; the socket has to be
    // absent until it is back.
    QVERIFY(!QFile::exists(_sim->pipeDir() + QStringLiteral("/veltraned_tx")));
    _client = std::make_unique<SimLineClient>();
    // Repeats the attempt for up to five seconds, as connecting fails until the socket exists
    // again.
    QTRY_VERIFY_WITH_TIMEOUT(_client->connectTo(_sim->pipeDir()), 5000);
    // The sign-in was made before the restart and is still there afterwards.
    JCOMPARE(ok(_client->call("get_platform_user_info"))["_id"], "u-pass");
}

void TestVeltranedSim::dropLink() {
    QCOMPARE(_sim->command(QStringLiteral("drop")), QStringLiteral("ok dropped 1 link(s)"));
    QVERIFY(_client->waitForEof());
    // The same client object is connected again, so the replies it collected earlier remain
    // countable.
    QVERIFY(_client->connectTo(_sim->pipeDir()));
    QVERIFY(ok(_client->call("get_service_info")).contains("ciCommitSHA"));

    // After N requests: the Nth is never answered, the link ends, and the fault is spent.
    QCOMPARE(_sim->command(QStringLiteral("fault drop-after 2")), QStringLiteral("ok"));
    // The first of the two requests is still answered normally.
    QVERIFY(_client->call("get_sdk_config").is_object());
    const QString lost = _client->send(QStringLiteral("get_log"));
    QVERIFY(_client->waitForEof());
    QCOMPARE(_client->replyCount(lost), 0);
    QVERIFY(_client->connectTo(_sim->pipeDir()));
    // With the fault spent, the same procedure is answered on the new link without a clear
    // command.
    QVERIFY(ok(_client->call("get_log")).contains("content"));
    // The last line is the get_log just answered and the one before it the lost one, so a request
    // that got no reply is still written down.
    JCOMPARE(_sim->transcript().back()["procedure"], "get_log");
    JCOMPARE(_sim->transcript()[_sim->transcript().size() - 2]["reply"], "dropped");
}

void TestVeltranedSim::refuseProcedure_data() {
    QTest::addColumn<QString>("fault");
    QTest::addColumn<QString>("errorClass");
    QTest::addColumn<Json>("data");
    // A code without further data is put under the key of its class: "code" for a number,
    // "platform_code" for a name.
    QTest::newRow("sdk by number") << "refuse get_log sdk 1031"
                                   << "sdk" << parse("{\"code\":1031}");
    QTest::newRow("platform by name") << "refuse get_log platform ERR_NETWORK"
                                      << "platform" << parse("{\"platform_code\":\"ERR_NETWORK\"}");
    // Given as an object, the data is sent as it stands, with nothing added.
    QTest::newRow("generic with data")
        << "refuse get_log generic {\"error\":\"boom\",\"stack\":\"at x\"}"
        << "generic" << parse("{\"error\":\"boom\",\"stack\":\"at x\"}");
    QTest::newRow("every procedure")
        << "refuse * platform {\"code\":\"ERR_UNKNOWN\",\"message\":\"nope\"}"
        << "platform" << parse("{\"code\":\"ERR_UNKNOWN\",\"message\":\"nope\"}");
}

void TestVeltranedSim::refuseProcedure() {
    QFETCH(QString, fault);
    QFETCH(QString, errorClass);
    QFETCH(Json, data);
    QCOMPARE(_sim->command(QStringLiteral("fault ") + fault), QStringLiteral("ok"));
    const Json reply = _client->call("get_log");
    QCOMPARE(s(reply["errorClass"]), errorClass);
    JCOMPARE(reply["data"], data);
    // Clearing by the fault's name is enough; the procedure need not be repeated.
    QCOMPARE(_sim->command(QStringLiteral("clear refuse")), QStringLiteral("ok"));
    QVERIFY(ok(_client->call("get_log")).contains("content"));
    // The misspelt procedure is reported as an error, so a typing mistake does not set a fault
    // that has no effect.
    QVERIFY(_sim->command(QStringLiteral("fault refuse get_logs sdk 1"))
                .startsWith(QStringLiteral("error")));
}

void TestVeltranedSim::buildMismatchAndPreBootError() {
    QCOMPARE(_sim->command(QStringLiteral("fault build-mismatch")), QStringLiteral("ok"));
    const QString mismatched = s(ok(_client->call("get_service_info"))["ciCommitSHA"]);
    // The wrong build has the usual length, so it can be told from the right one only by
    // comparing.
    QCOMPARE(mismatched.size(), qsizetype(6));
    QVERIFY(mismatched != veltrane::Config::CI_COMMIT_SHA);
    // The command holds a backslash and an "n", as a command takes one line. The sim turns them
    // into a real line break, which the comparison below expects.
    QCOMPARE(_sim->command(
                 QStringLiteral("fault pre-boot-error Driver missing.\\nReinstall the service.")),
             QStringLiteral("ok"));
    JCOMPARE(ok(_client->call("get_service_info"))["preBootError"],
             "Driver missing.\nReinstall the service.");
    // Clears both faults at once, after which the reply is the ordinary one again.
    QCOMPARE(_sim->command(QStringLiteral("clear all")), QStringLiteral("ok"));
    const Json info = ok(_client->call("get_service_info"));
    QVERIFY(info["preBootError"].is_null());
    QCOMPARE(s(info["ciCommitSHA"]), veltrane::Config::CI_COMMIT_SHA);

    // The same faults from the command line, as a person would start a broken service.
    restartWith({QStringLiteral("--fault"), QStringLiteral("build-mismatch abc123"),
                 QStringLiteral("--fault"), QStringLiteral("pre-boot-error No network adapter")});
    const Json started = ok(_client->call("get_service_info"));
    // Here the fault names the build itself, whereas without an argument the sim picks a different
    // one.
    JCOMPARE(started["ciCommitSHA"], "abc123");
    JCOMPARE(started["preBootError"], "No network adapter");
}

void TestVeltranedSim::malformedRequestsAreRefusedAndTheNextIsAnswered_data() {
    QTest::addColumn<bool>("lenient");
    QTest::addColumn<QString>("text"); // sent as it is, line end included
    QTest::addColumn<QString>("reqId");
    // The reply's class ("" for none) and, for a line that is no request, the transcript's
    // reason ("" when the line is a request or nothing at all).
    QTest::addColumn<QString>("reply");
    QTest::addColumn<QString>("reason");
    // The closing brace is missing on purpose: rows end the object themselves, with or without
    // "data" before it.
    const QString request =
        QStringLiteral("{\"reqId\":\"r-1\",\"type\":\"procedure\",\"procedure\":\"get_log\"");
    // The password is there so that the test can look for it in the log and the transcript.
    const QString whole = request + QStringLiteral(",\"data\":{\"password\":\"hunter2\"}}");

    QTest::newRow("not JSON") << false << "not json at all, password=hunter2\r\n"
                              << ""
                              << ""
                              << "not a JSON object";
    // There is no id to answer to, so the line can only be noted as malformed.
    QTest::newRow("no reqId")
        << false << "{\"type\":\"procedure\",\"procedure\":\"get_log\",\"data\":{}}\r\n"
        << ""
        << ""
        << "no text \"reqId\"";
    QTest::newRow("unknown procedure")
        << false
        << "{\"reqId\":\"r-1\",\"type\":\"procedure\",\"procedure\":\"get_everything\","
           "\"data\":{}}\r\n"
        << "r-1"
        << "generic"
        << "";
    // Bad data for a known procedure is refused in the "platform" class, an unknown procedure in
    // the "generic" one.
    QTest::newRow("data not an object")
        << false
        << "{\"reqId\":\"r-1\",\"type\":\"procedure\",\"procedure\":\"get_route\",\"data\":[1]}\r\n"
        << "r-1"
        << "platform"
        << "";
    // A blank line is neither answered nor written to the transcript.
    QTest::newRow("blank line") << false << "\r\n"
                                << ""
                                << ""
                                << "";

    // What the client promises and the real service may rely on: CR LF after every request, and
    // "data" in every request. Refused unanswered unless the sim is told to be lenient.
    QTest::newRow("line ended by LF alone")
        << false << whole + "\n"
        << "r-1"
        << ""
        << "contract violation: line ended by LF alone, not CR LF";
    // A CR can be told from the start of a CR LF only by the character after it. The request the
    // test sends next supplies that character.
    QTest::newRow("line ended by a lone CR")
        << false << whole + "\r"
        << "r-1"
        << ""
        << "contract violation: line ended by a lone CR, not CR LF";
    QTest::newRow("no data") << false << request + "}\r\n"
                             << "r-1"
                             << ""
                             << "contract violation: request without \"data\"";
    QTest::newRow("lenient: line ended by LF alone") << true << whole + "\n"
                                                     << "r-1"
                                                     << "ok"
                                                     << "";
    QTest::newRow("lenient: no data") << true << request + "}\r\n"
                                      << "r-1"
                                      << "ok"
                                      << "";
}

void TestVeltranedSim::malformedRequestsAreRefusedAndTheNextIsAnswered() {
    QFETCH(bool, lenient);
    QFETCH(QString, text);
    QFETCH(QString, reqId);
    QFETCH(QString, reply);
    QFETCH(QString, reason);
    if (lenient) {
        // The option is read at start, so the sim from init is replaced by one started with it.
        restartWith({QStringLiteral("--lenient")});
    }
    JCOMPARE(_sim->state()["lenient"], lenient);

    // Sent as raw bytes in the encoding of the link, because the client's own send would write a
    // proper request and line end.
    _client->sendBytes(utf16le(text));
    // Lines are served in order and these replies leave at once, so an answer to the line
    // would have come before this one.
    QVERIFY(ok(_client->call("get_service_info")).contains("ciCommitSHA"));
    if (reply.isEmpty()) {
        QCOMPARE(_client->replyCount(reqId), 0);
    } else {
        const auto answer = _client->waitForReply(reqId);
        QVERIFY(answer);
        // A successful reply has no "errorClass", which the table writes as "ok".
        const Json errorClass = (*answer).value("errorClass", Json("ok"));
        JCOMPARE(errorClass, reply.toStdString());
    }

    // The transcript has two kinds of line that matter here: malformed ones with a reason, and
    // requests known by their id. The plain get_service_info sent above matches neither.
    QStringList reasons;
    int requestsOfTheLine = 0;
    for (const auto& line : _sim->transcript()) {
        if (line["reply"] == "malformed") {
            reasons << s(line["reason"]);
        } else if (!reqId.isEmpty() && line["reqId"] == reqId.toStdString()) {
            ++requestsOfTheLine;
            JCOMPARE(line["reply"], reply.toStdString());
        }
    }
    QCOMPARE(reasons, reason.isEmpty() ? QStringList() : QStringList{reason});
    // One request line is expected only if the row has an id and no reason. An unknown procedure
    // gives 1; a line ended by LF alone has an id but a reason, so it gives 0.
    QCOMPARE(requestsOfTheLine, reason.isEmpty() && !reqId.isEmpty() ? 1 : 0);
    // Both sides are booleans: the log must mention a violation for such rows and stay silent
    // about it for all others.
    QCOMPARE(_sim->log().contains(QStringLiteral("contract violation")),
             reason.startsWith(QStringLiteral("contract")));
    // Holds for refused lines as well, including the one that is not JSON and so has no field that
    // could be masked.
    QVERIFY(!_sim->log().contains(QStringLiteral("hunter2")));
    QFile transcript(_sim->transcriptPath());
    QVERIFY(transcript.open(QIODevice::ReadOnly));
    QVERIFY(!transcript.readAll().contains("hunter2"));
}

void TestVeltranedSim::aClientGoneInTheMiddleOfALineCostsOnlyThatLine() {
    // A client that goes away in the middle of a line (and an odd byte) harms nobody.
    SimLineClient quitter;
    // A second client, so that the first one can show afterwards that its own link was not
    // affected.
    QVERIFY(quitter.connectTo(_sim->pipeDir()));
    // The length is given because the text contains zero bytes, at the first of which it would
    // otherwise end. Nine bytes are four whole UTF-16 units and half of a fifth.
    quitter.sendBytes(QByteArray("{\0\"\0r\0e\0q", 9));
    quitter.close();
    // The sim notices the closed link in its own time, so its log is polled before the other
    // client is used.
    QTRY_VERIFY(_sim->log().contains(QStringLiteral("ended in the middle of a line")));
    QVERIFY(ok(_client->call("get_service_info")).contains("ciCommitSHA"));
}

void TestVeltranedSim::garbageAndHalfLinesDoNotBreakReplies() {
    QCOMPARE(_sim->command(QStringLiteral("fault garbage")), QStringLiteral("ok"));
    QCOMPARE(_sim->command(QStringLiteral("fault half-lines")), QStringLiteral("ok"));
    for (int i = 0; i < 12; ++i) { // more than one round of every kind of garbage line
        const QString reqId = _client->send(QStringLiteral("get_sdk_config"));
        const auto reply = _client->waitForReply(reqId);
        QVERIFY(reply);
        JCOMPARE((*reply)["data"], parse("{\"logLevel\":\"Info\",\"sdkNodePort\":null}"));
        // Exactly one reply per request: neither a garbage line nor half a line may be counted as
        // another.
        QCOMPARE(_client->replyCount(reqId), 1);
    }
    QVERIFY(_client->unreadable().size() >= 5);
    // Lines the client cannot read are kept as text. Finding this one whole shows that accents and
    // a character made of two UTF-16 units survive the link.
    QVERIFY(_client->unreadable().contains(
        QStringLiteral("Gr\u00fc\u00dfe \U0001F30D \u2728 garbage")));
}

void TestVeltranedSim::slowAndReorderedReplies() {
    // Only get_log is delayed, so the other request sent after it can overtake it.
    QCOMPARE(_sim->command(QStringLiteral("fault slow 300 get_log")), QStringLiteral("ok"));
    const QString slow = _client->send(QStringLiteral("get_log"));
    const QString fast = _client->send(QStringLiteral("get_service_info"));
    QVERIFY(_client->waitForReply(slow));
    QCOMPARE(_client->replyOrder(), (QStringList{fast, slow}));

    QCOMPARE(_sim->command(QStringLiteral("clear slow")), QStringLiteral("ok"));
    QCOMPARE(_sim->command(QStringLiteral("fault reorder")), QStringLiteral("ok"));
    QStringList sent;
    for (const char* type : {"pu", "master", "holonode"}) {
        // The requests are sent without waiting, since the order can change only among replies
        // still outstanding. Nobody is signed in, but for this test a refusal is as good a reply
        // as a list.
        sent.append(_client->send(QStringLiteral("get_nodes_list"), {{"type", type}}));
    }
    for (const QString& id : sent) {
        QVERIFY(_client->waitForReply(id));
        QCOMPARE(_client->replyCount(id), 1);
    }
    // mid(2) skips the two replies from the first half. The other three arrive in reverse:
    // holonode, master, pu.
    QCOMPARE(_client->replyOrder().mid(2), (QStringList{sent[2], sent[1], sent[0]}));
}

void TestVeltranedSim::hugeReply() {
    QCOMPARE(_sim->command(QStringLiteral("fault huge 300000")), QStringLiteral("ok"));
    // A longer wait than usual is allowed, as several hundred thousand characters have to pass
    // through the link.
    const Json log = ok(_client->call("get_log", Json::object(), 20000));
    const QString content = s(log["content"]);
    // The size counts UTF-16 units, and the emoji takes two of them. One unit less than asked for
    // is accepted, so the text need not end inside such a pair.
    QVERIFY(content.size() >= 299999 && content.size() <= 300000);
    QVERIFY(content.contains(QStringLiteral("\U0001F30D")));
}

void TestVeltranedSim::chaosNeverBreaksTheContract() {
    QCOMPARE(_sim->command(QStringLiteral("fault chaos 7 0.6")), QStringLiteral("ok"));
    int answered = 0;
    int links = 1;
    for (int i = 0; i < 40; ++i) {
        // A link lost in the previous round is replaced before the next request, which would
        // otherwise have nothing to travel on.
        if (_client->sawEof()) {
            QVERIFY(_client->connectTo(_sim->pipeDir()));
            ++links;
        }
        const QString id = _client->send(QStringLiteral("get_connection_settings"));
        const auto reply = _client->waitForReply(id, 3000);
        if (reply) {
            ++answered;
            QCOMPARE(_client->replyCount(id), 1);
            // Success or refusal, a reply must carry an object as its data whatever the fault was.
            QVERIFY((*reply)["data"].is_object());
        } else {
            QVERIFY(_client->sawEof()); // the only excuse for no answer is a dropped link
        }
    }
    // More than half of the 40 requests must be answered; a sim that only dropped links would
    // satisfy the checks inside the loop.
    QVERIFY(answered > 20);
    QVERIFY(_sim->state().is_object()); // still alive and answering commands
}

// Starts a privacy route with freely chosen nodes and waits until it is active. Gives its id, or
// -1 if the event does not come, so callers have to check the result. They sign in first.
int TestVeltranedSim::startRoute() {
    const Json started = ok(_client->call(
        "do_route_start", {{"mode", "privacy"}, {"routeConstraint", Json::object()}}));
    const int id = started.value("routeId", -1);
    if (!_client->waitForRouteEvent(id, QStringLiteral("ROUTE_ACTIVE"))) {
        return -1;
    }
    return id;
}

void TestVeltranedSim::silentServiceReadsButSaysNothing() {
    signIn("pat@example.com", "pat-secret-1");
    const int id = startRoute();
    QVERIFY(id > 0);
    QCOMPARE(_sim->command(QStringLiteral("fault silent")), QStringLiteral("ok"));
    const QString unanswered = _client->send(QStringLiteral("get_service_info"));
    // The transcript is read again at each poll, and the check for an empty one must come first
    // because back() needs an element.
    QTRY_VERIFY(!_sim->transcript().empty() &&
                _sim->transcript().back()["reqId"] == unanswered.toStdString());
    JCOMPARE(_sim->transcript().back()["reply"], "unanswered");
    // Neither the request nor a route change is heard of, now or later.
    QCOMPARE(_sim->command(QStringLiteral("route %1 RECONNECTING").arg(id)), QStringLiteral("ok"));
    // The command still reports one link, although the text is held back from it.
    QCOMPARE(_sim->command(QStringLiteral("line hello")), QStringLiteral("ok sent to 1 link(s)"));
    QCOMPARE(_sim->command(QStringLiteral("clear silent")), QStringLiteral("ok"));
    // This answer arrives after the fault is cleared. Anything merely delayed would have had its
    // chance to come before it, which gives the checks below their meaning.
    QVERIFY(ok(_client->call("get_sdk_config")).contains("logLevel"));
    QCOMPARE(_client->replyCount(unanswered), 0);
    // A wait of 0 looks only at events that have already arrived.
    QVERIFY(!_client->waitForRouteEvent(id, QStringLiteral("RECONNECTING"), 0));
    // The pushed "hello" would have ended up here, as it is no JSON message.
    QVERIFY(_client->unreadable().isEmpty());
    QVERIFY(_client->isConnected()); // the link itself stayed up all along
}

void TestVeltranedSim::floodPushesEveryEventAtOnce() {
    signIn("pat@example.com", "pat-secret-1");
    const int id = startRoute();
    QVERIFY(id > 0);
    // Starting the route has already produced events, so the flood is counted from here.
    const std::size_t before = _client->events().size();
    // The command names no route; the answer shows that the sim took the existing one.
    QCOMPARE(_sim->command(QStringLiteral("flood 5001")),
             QStringLiteral("ok 5001 events of route %1 to 1 link(s)").arg(id));
    QTRY_COMPARE(_client->events().size(), before + 5001);
    for (std::size_t i = 0; i < 5001; ++i) {
        const Json& event = _client->events()[before + i];
        JCOMPARE(event["routeId"], id);
        // The two statuses alternate, beginning with RECONNECTING. The count is odd, so the last
        // event, at index 5000, is RECONNECTING again, and the record has to show the same.
        JCOMPARE(event["status"], i % 2 == 0 ? "RECONNECTING" : "ROUTE_ACTIVE");
    }
    // The route's record agrees with the last event.
    JCOMPARE(ok(_client->call("get_route", {{"routeId", id}}))["route"]["status"], "RECONNECTING");
    // Route and statuses are now given. Three events over two statuses end with the first one,
    // PENDING_STOP, and the total rises by 3 to 5004.
    QCOMPARE(_sim->command(QStringLiteral("flood 3 %1 PENDING_STOP,ROUTE_ACTIVE").arg(id)),
             QStringLiteral("ok 3 events of route %1 to 1 link(s)").arg(id));
    QTRY_COMPARE(_client->events().size(), before + 5004);
    JCOMPARE(ok(_client->call("get_route", {{"routeId", id}}))["route"]["status"], "PENDING_STOP");
    // In turn: no count, a count of zero, a route that is not a number, and a name that is not a
    // status.
    for (const char* wrong : {"flood", "flood 0", "flood 2 x", "flood 2 1 ACTIVE"}) {
        QVERIFY2(_sim->command(QString::fromLatin1(wrong)).startsWith(QStringLiteral("error")),
                 wrong);
    }
}

void TestVeltranedSim::unreadableRoute_data() {
    QTest::addColumn<QString>("how");
    QTest::addColumn<QString>("key");  // the key that is broken
    QTest::addColumn<Json>("written"); // what it holds; the route's id stays readable
    // The status is a text of the right type but not one the client knows.
    QTest::newRow("unknown status") << "status"
                                    << "status" << Json("ROUTE_SUSPENDED");
    // The service is an object whose "_id" is a number, where the other services have a text.
    QTest::newRow("broken service") << "service"
                                    << "service" << parse("{\"_id\":2,\"nickname\":null}");
}

void TestVeltranedSim::unreadableRoute() {
    QFETCH(QString, how);
    QFETCH(QString, key);
    QFETCH(Json, written);
    signIn("pat@example.com", "pat-secret-1");
    const int good = startRoute();
    // The first route takes id 1, which is why the rest of the test can name the broken one as 2.
    QCOMPARE(good, 1);
    QCOMPARE(_sim->command(QStringLiteral("fault unreadable-route ") + how),
             QStringLiteral("ok route 2"));
    // The events of the broken route are ordinary ones; only its record is damaged.
    QVERIFY(_client->waitForRouteEvent(2, QStringLiteral("ROUTE_ACTIVE")));

    const Json routes = ok(_client->call("get_all_routes"))["routes"];
    QCOMPARE(routes.size(), std::size_t(2));
    JCOMPARE(routes[0]["status"], "ROUTE_ACTIVE");
    JCOMPARE(routes[1]["id"], 2);
    JCOMPARE(routes[1][key.toStdString()], written);
    // Both ways of asking must give the same damaged record.
    JCOMPARE(ok(_client->call("get_route", {{"routeId", 2}}))["route"], routes[1]);
    // The status command shows what the route really is.
    JCOMPARE(_sim->state()["routes"][1]["unreadable"], how.toStdString());
    JCOMPARE(_sim->state()["routes"][1]["status"], "ROUTE_ACTIVE");

    // Stopped by its id like any other route.
    JCOMPARE(ok(_client->call("do_route_stop", {{"routeId", 2}})), Json::object());
    QVERIFY(_client->waitForRouteEvent(2, QStringLiteral("PENDING_STOP")));
    QTRY_VERIFY(ok(_client->call("get_route", {{"routeId", 2}}))["route"].is_null());
    QCOMPARE(ok(_client->call("get_all_routes"))["routes"].size(), std::size_t(1));

    // Set again, another one; cleared, it goes away (announced as gone).
    QCOMPARE(_sim->command(QStringLiteral("fault unreadable-route")), QStringLiteral("ok route 3"));
    JCOMPARE(ok(_client->call("get_route", {{"routeId", 3}}))["route"]["status"],
             "ROUTE_SUSPENDED");
    QCOMPARE(_sim->command(QStringLiteral("clear unreadable-route")), QStringLiteral("ok"));
    QVERIFY(_client->waitForRouteEvent(3, QStringLiteral("ROUTE_INACTIVE")));
    QVERIFY(ok(_client->call("get_route", {{"routeId", 3}}))["route"].is_null());
    JCOMPARE(ok(_client->call("get_route", {{"routeId", good}}))["route"]["status"],
             "ROUTE_ACTIVE");
    // The id cannot be chosen as the broken part, because the client needs it to stop the route.
    QVERIFY(_sim->command(QStringLiteral("fault unreadable-route id")).startsWith(u"error"));

    // From the command line, the route is there when the first client comes.
    restartWith({QStringLiteral("--fault"), QStringLiteral("unreadable-route ") + how});
    // The first request on the new link, with nobody signed in, already lists the route.
    const Json listed = ok(_client->call("get_all_routes"))["routes"];
    QCOMPARE(listed.size(), std::size_t(1));
    JCOMPARE(listed[0]["id"], 1);
    JCOMPARE(listed[0][key.toStdString()],
             how == u"status" ? written : parse("{\"_id\":1,\"nickname\":null}"));
}

void TestVeltranedSim::endlessLineUntilClearedOrTheLinkEnds() {
    QCOMPARE(_sim->command(QStringLiteral("fault endless-line")), QStringLiteral("ok"));
    // Well past the test client's own line limit: the line goes on as long as it is read.
    QTRY_VERIFY_WITH_TIMEOUT(_client->receivedBytes() > 6 * 1024 * 1024, 30000);
    // The client gave up on the line at its own limit and counted it, without taking any part of
    // it for a message.
    QVERIFY(_client->overlongLines() >= 1);
    QVERIFY(_client->events().empty() && _client->unreadable().isEmpty());
    // Whatever else the link should carry waits behind the line.
    const QString waiting = _client->send(QStringLiteral("get_service_info"));
    // The sim still reads while it writes the endless line: the request shows up in the transcript
    // although its reply cannot leave.
    QTRY_VERIFY(!_sim->transcript().empty() &&
                _sim->transcript().back()["reqId"] == waiting.toStdString());
    QCOMPARE(_client->replyCount(waiting), 0);
    // The sim's own count of bytes written to this link agrees that the line has passed 6 MiB.
    QVERIFY(_sim->state()["links"][0]["endlessBytes"].get<qint64>() > 6 * 1024 * 1024);

    // Cleared: the line ends, and the reply that waited comes after it.
    QCOMPARE(_sim->command(QStringLiteral("clear endless-line")), QStringLiteral("ok"));
    QVERIFY(_client->waitForReply(waiting));
    // A further request proves the link usable again after the line has ended.
    QVERIFY(ok(_client->call("get_sdk_config")).contains("logLevel"));

    // A link that ends in the middle of it costs the sim nothing; the next link gets one too.
    // (The line comes as fast as it is read, so it may pass the client's own line limit between
    // two looks: a new overlong line counts as much as a growing one.)
    const int overlong = _client->overlongLines();
    QCOMPARE(_sim->command(QStringLiteral("fault endless-line")), QStringLiteral("ok"));
    QTRY_VERIFY(_client->partialLength() > 0 || _client->overlongLines() > overlong);
    _client->close();
    QTRY_VERIFY(_sim->log().contains(QStringLiteral("ended during the endless line")));
    // Taken anew after closing, so that the check on the next link does not count a line from the
    // one before.
    const int overlongBefore = _client->overlongLines();
    QVERIFY(_client->connectTo(_sim->pipeDir()));
    // The fault is still set and is not tied to the link it began on, so a new connection gets an
    // endless line without another command.
    QTRY_VERIFY(_client->partialLength() > 1000 || _client->overlongLines() > overlongBefore);
    QVERIFY(_sim->state().is_object());
}

void TestVeltranedSim::foreignAddress_data() {
    QTest::addColumn<QString>("address");
    QTest::addColumn<QString>("scheme");
    QTest::addColumn<Json>("queries");
    // The part after "?" has to appear as a key and a value in the service's "queries".
    QTest::newRow("mail with an attachment") << "mailto:leak@example.com?attach=/etc/passwd"
                                             << "mailto" << parse("{\"attach\":\"/etc/passwd\"}");
    // An address without a query gives an empty object and not null.
    QTest::newRow("local file") << "file:///etc/passwd"
                                << "file" << Json::object();
}

void TestVeltranedSim::foreignAddress() {
    QFETCH(QString, address);
    QFETCH(QString, scheme);
    QFETCH(Json, queries);
    QCOMPARE(_sim->command(QStringLiteral("fault scheme ") + address), QStringLiteral("ok"));
    // The identity provider's page of a single sign-on.
    const Json sso =
        ok(_client->call("do_platform_user_sso_login", {{"email", "sam@corp.example"}}));
    QCOMPARE(s(sso["redirectUri"]), address);
    // The services' local addresses: whole where only localIP gives it, in parts in localURIs.
    signIn("pat@example.com", "pat-secret-1");
    const Json services = ok(_client->call("get_user_services_accesses"))["list"];
    const Json uri = services[0]["localURIs"][0];
    QCOMPARE(s(uri["scheme"]), scheme);
    JCOMPARE(uri["queries"], queries);
    // Only scheme and queries come from the foreign address; the ip stays the one the service had.
    JCOMPARE(uri["ip"], "127.0.10.1");
    // The second service has no localURIs, so the address is put whole into localIP.
    QCOMPARE(s(services[1]["localIP"]), address);
    QVERIFY(!services[1].contains("localURIs"));

    QCOMPARE(_sim->command(QStringLiteral("clear scheme")), QStringLiteral("ok"));
    // The scenario's own address is back, so the fault changed only what was sent and not the
    // stored service.
    JCOMPARE(ok(_client->call("get_user_services_accesses"))["list"][1]["localIP"], "127.0.10.2");
    // A text without a scheme is refused, as there would be nothing to replace the usual one with.
    QVERIFY(_sim->command(QStringLiteral("fault scheme no-scheme-here")).startsWith(u"error"));
}

void TestVeltranedSim::transcriptMasksSecrets() {
    signIn("pat@example.com", "pat-secret-1");
    const Json challenge = ok(_client->call(
        "do_platform_user_login", {{"email", "max@example.com"}, {"password", "max-secret-2"}}));
    // The fixed test code is used, which gives the test a known text to search for.
    ok(_client->call(
        "do_platform_user_response_mfa",
        {{"mfaId", challenge["mfaId"]}, {"mfaType", "totp"}, {"mfaResponse", "246810"}}));
    const QString session = s(ok(_client->call("do_platform_user_sso_login",
                                               {{"email", "sam@corp.example"}}))["ssoSessionId"]);
    ok(_client->call("do_platform_user_sso_get_token", {{"sessionID", session.toStdString()}}));
    // Fails on purpose: a wrong password is often close to the right one and has to be masked as
    // well.
    _client->call("do_platform_user_login",
                  {{"email", "pat@example.com"}, {"password", "wrong-one"}});

    QFile file(_sim->transcriptPath());
    QVERIFY(file.open(QIODevice::ReadOnly));
    // The raw bytes are searched, not the parsed lines, so a secret is found under whatever key it
    // might stand.
    const QByteArray text = file.readAll();
    for (const char* secret : {"pat-secret-1", "max-secret-2", "246810", "wrong-one"}) {
        QVERIFY2(!text.contains(secret), secret);
    }
    // The session id was made by the sim, so it is searched for by its actual value.
    QVERIFY(!text.contains(session.toUtf8()));
    const auto lines = _sim->transcript();
    // One line per request: two logins, the second factor, the start of the single sign-on, one
    // poll and the failed login. The indexes below follow that order.
    QCOMPARE(lines.size(), std::size_t(6));
    JCOMPARE(lines[0]["procedure"], "do_platform_user_login");
    // Only the secret's value is replaced. The key and the address stay, so the line still shows
    // who tried to sign in.
    JCOMPARE(lines[0]["payload"], parse("{\"email\":\"pat@example.com\",\"password\":\"***\"}"));
    JCOMPARE(lines[2]["payload"]["mfaResponse"], "***");
    JCOMPARE(lines[4]["payload"]["sessionID"], "***");
    // The poll came while the user was still at the provider, which counts as a success with empty
    // data.
    JCOMPARE(lines[4]["reply"], "ok");
    JCOMPARE(lines[5]["reply"], "platform");
    for (const auto& line : lines) {
        QVERIFY(line["time"].is_string());
        QVERIFY(line["reqId"].is_string());
    }
    QVERIFY(!_sim->log().contains(QStringLiteral("pat-secret-1")));
}

// No display is needed: the test runs with a QCoreApplication, which also provides the event
// handling Qt's process and socket classes rely on.
QTEST_GUILESS_MAIN(TestVeltranedSim)
#include "test_veltraned_sim.moc"
