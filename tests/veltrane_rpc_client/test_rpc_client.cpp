// The service client over a real transport and a real service peer: what each operation sends
// and reads back, the three error classes, the log lines, route events, stopping all routes,
// and what happens to the link and its waiting requests when it ends or is replaced.
#include "service_peer.h"
#include "veltrane_client/rpc_client.h"
#include "veltrane_config/config.h"
#include "veltrane_i18n/locale_settings.h"
#include "veltrane_shared/exceptions.h"

#include <QDesktopServices>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>
#include <QUrl>
#include <functional>
#include <map>

using namespace veltrane;
using namespace veltrane::testing;

namespace {

// Throws if the JSON value is not a text, so a fixture field of the wrong type stops the test
// instead of comparing as an empty string.
QString qstr(const Json& text) {
    return QString::fromStdString(text.get<std::string>());
}

Json parsed(const char* text) {
    return Json::parse(text);
}

// Replaces "$name" texts by the fixture's object of that name.
Json expand(const Json& value, const Json& fixture) {
    // The "$" is cut off and the rest is looked up, so "$access" gives the object under "access".
    // The object found is returned as it is, without expanding names inside it. The fixture is
    // const here, so the lookup cannot add a missing key: the name has to exist.
    if (value.is_string() && value.get<std::string>().starts_with('$')) {
        return fixture[value.get<std::string>().substr(1)];
    }
    // Works on a copy and overwrites it element by element. Object keys and array positions stay,
    // and the shared fixture is not changed.
    Json out = value;
    if (value.is_object() || value.is_array()) {
        for (auto& element : out) {
            element = expand(element, fixture);
        }
    }
    return out;
}

// Read and parsed once, on first use, then kept for the whole run, so references into it stay
// valid. A missing file ends the program through qFatal, because no row could be built without it.
const Json& operationsFixture() {
    static const Json fixture = [] {
        QFile file(QStringLiteral(VELTRANE_TEST_DATA "/operations.json"));
        if (!file.open(QIODevice::ReadOnly)) {
            qFatal("cannot open operations.json");
        }
        return Json::parse(file.readAll().toStdString());
    }();
    return fixture;
}

// Each operation called with the fixture's arguments; the result as JSON for comparison.
using Call = std::function<QCoro::Task<Json>()>;

// Gives operations without a result a value to compare: the fixture's "result" for them has to be
// the text "done". The task is taken by value so that it lives in this coroutine's frame until it
// ends. An exception from it passes through to whoever follows the outer task.
QCoro::Task<Json> done(QCoro::Task<void> task) {
    co_await std::move(task);
    co_return Json("done");
}

// Reduces the node list to its ids in the order received, so a changed order fails the comparison
// just as a missing node does.
QCoro::Task<Json> nodeIds(QCoro::Task<VeltraneNodeList> task) {
    Json ids = Json::array();
    for (const auto& node : co_await std::move(task)) {
        ids.push_back(node.id.toStdString());
    }
    co_return ids;
}

QCoro::Task<Json> startResult(QCoro::Task<RouteStartResponse> task) {
    co_return Json((co_await std::move(task)).routeId);
}

// For result types with a toJson of their own. The comparison therefore covers both directions:
// the reply is read into T and T is written out again.
template <typename T> QCoro::Task<Json> asJson(QCoro::Task<T> task) {
    const T value = co_await std::move(task);
    co_return value.toJson();
}

// An absent pr becomes JSON null and not an empty text, so the two cases stay distinct in the
// expected result.
Json routeSummary(const VeltraneRoute& route) {
    return Json::array({route.id, name(route.status).toStdString(),
                        route.pr ? Json(route.pr->toStdString()) : Json(nullptr)});
}

// Shows the service nickname as third element, where routeSummary shows pr. The expected results
// of getAllRoutes and getRoute therefore differ in form even for the same route.
QCoro::Task<Json> allRoutes() {
    Json out = Json::array();
    for (const auto& route : co_await RPCClient::instance().getAllRoutes()) {
        out.push_back(Json::array(
            {route.id, name(route.status).toStdString(),
             route.service ? Json(route.service->nickname.toStdString()) : Json(nullptr)}));
    }
    co_return out;
}

// An empty optional turns into JSON null, so "no such route" is an expected result that a fixture
// case can state, not a failure.
QCoro::Task<Json> oneRoute(qint64 id) {
    const auto route = co_await RPCClient::instance().getRoute(id);
    co_return route ? routeSummary(*route) : Json(nullptr);
}

QCoro::Task<Json> serviceInfo() {
    const ServiceInfo info = co_await RPCClient::instance().getServiceInfo();
    Json out = Json::object();
    // A default-made Json is null, which is how an absent boot error appears in the expected
    // result.
    out["preBootError"] = info.preBootError ? Json(info.preBootError->toStdString()) : Json();
    out["ciCommitSHA"] = info.ciCommitSHA.toStdString();
    co_return out;
}

QCoro::Task<Json> currentUser() {
    const VeltraneUser user = co_await RPCClient::instance().getCurrentUser();
    co_return Json::array(
        {user.id.toStdString(), user.email.toStdString(), user.getPlanDisplayName().toStdString()});
}

QCoro::Task<Json> serviceLog() {
    const ServiceLog log = co_await RPCClient::instance().getServiceLog();
    co_return Json::array({log.content.toStdString(), log.platform.toStdString()});
}

QCoro::Task<Json> services() {
    Json out = Json::array();
    for (const auto& access : co_await RPCClient::instance().getUserInvisibleServices()) {
        out.push_back(Json::array({access.id.toStdString(), access.nickname.toStdString(),
                                   access.tenantName.toStdString()}));
    }
    co_return out;
}

// Maps the fixture's "call" text to a function that starts that operation. The arguments are fixed
// here, so the payload in the fixture must agree with them: changing one means changing the other.
// The functions capture nothing and fetch the client only when run, so the table can be shared
// between rows. A name missing here makes the at() in operations() throw.
const std::map<std::string, Call>& calls() {
    static const std::map<std::string, Call> table = [] {
        std::map<std::string, Call> t;
        t["getServiceInfo"] = [] {
            return serviceInfo();
        };
        t["getCurrentUser"] = [] {
            return currentUser();
        };
        t["userSignin"] = [] {
            RPCClient& c = RPCClient::instance();
            return asJson(c.userSignin(QStringLiteral("ada@example.org"), QStringLiteral("pw-1")));
        };
        t["userResponseMFA"] = [] {
            RPCClient& c = RPCClient::instance();
            return asJson(c.userResponseMFA(QStringLiteral("m1"), QStringLiteral("123456")));
        };
        t["userSSOLogin"] = [] {
            RPCClient& c = RPCClient::instance();
            return asJson(c.userSSOLogin(QStringLiteral("ada@example.org")));
        };
        t["userSSOGetToken"] = [] {
            RPCClient& c = RPCClient::instance();
            return asJson(c.userSSOGetToken(QStringLiteral("sso-1")));
        };
        t["userSignout"] = [] {
            RPCClient& c = RPCClient::instance();
            return done(c.userSignout());
        };
        t["getLatestVersion"] = [] {
            RPCClient& c = RPCClient::instance();
            return asJson(c.getLatestVersion());
        };
        t["getAllRoutes"] = [] {
            return allRoutes();
        };
        // The id is 3 for each getRoute row, so rows of this call can differ in their reply but
        // not in their request.
        t["getRoute"] = [] {
            return oneRoute(3);
        };
        // Sets just one field on each of two parts of the constraint; the others keep their
        // defaults, and the expected payload has to show how those defaults are sent.
        t["startPrivacyRoute"] = [] {
            RPCClient& c = RPCClient::instance();
            VeltraneRouteConstraint constraint;
            constraint.pu1.country = QStringLiteral("DE");
            constraint.pr.ip = QStringLiteral("0x5");
            return startResult(c.startPrivacyRoute(constraint));
        };
        // Built from the same fixture object that a payload can name as "$access", so the data
        // does not have to be written twice.
        t["startTunnelRoute"] = [] {
            RPCClient& c = RPCClient::instance();
            return startResult(
                c.startTunnelRoute(VeltraneTenantAccess::fromJson(operationsFixture()["access"])));
        };
        t["stopRoute"] = [] {
            RPCClient& c = RPCClient::instance();
            return done(c.stopRoute(12));
        };
        t["getListHolo"] = [] {
            RPCClient& c = RPCClient::instance();
            return nodeIds(c.getListHolo());
        };
        t["getListMaster"] = [] {
            RPCClient& c = RPCClient::instance();
            return nodeIds(c.getListMaster());
        };
        t["getListSnodes"] = [] {
            RPCClient& c = RPCClient::instance();
            return nodeIds(c.getListSnodes());
        };
        t["setConnectionSettings"] = [] {
            RPCClient& c = RPCClient::instance();
            VeltraneSDKConnSettings settings;
            settings.autoReconnect = true;
            settings.killSwitch = false;
            return done(c.setConnectionSettings(settings));
        };
        t["getSDKConfig"] = [] {
            RPCClient& c = RPCClient::instance();
            return asJson(c.getSDKConfig());
        };
        // The second member is left without a value, so this row also fixes how an absent setting
        // appears in the request.
        t["setSDKConfig"] = [] {
            RPCClient& c = RPCClient::instance();
            return done(c.setSDKConfig(SDKConfig{SDKLogLevel::Error, std::nullopt}));
        };
        t["restartService"] = [] {
            RPCClient& c = RPCClient::instance();
            return done(c.restartService());
        };
        t["getServiceLog"] = [] {
            return serviceLog();
        };
        t["getUserInvisibleServices"] = [] {
            return services();
        };
        return t;
    }();
    return table;
}

// How an operation ended, in one comparable line.
template <typename T> QString describeOutcome(const Outcome<T>& outcome) {
    if (!outcome.done) {
        return QStringLiteral("still waiting");
    }
    if (!outcome.error) {
        return QStringLiteral("ok");
    }
    // Rethrowing is the way to get at the type inside an exception_ptr. The handler for
    // std::exception must stay last, since the first one that matches is taken and it would hide
    // more specific classes derived from it.
    try {
        std::rethrow_exception(outcome.error);
    } catch (const VeltraneAPIException& e) {
        return QStringLiteral("platform ") + name(e.error) + QLatin1Char(' ') + e.message;
    } catch (const VeltraneSDKException& e) {
        return QStringLiteral("sdk ") + name(e.error) + QLatin1Char(' ') + e.message;
    } catch (const VeltraneServiceError& e) {
        return QStringLiteral("generic ") + e.error + QStringLiteral(" / ") + e.stack;
    } catch (const RecordReadError&) {
        return QStringLiteral("unreadable");
    } catch (const LinkEndedError&) {
        return QStringLiteral("link ended");
    } catch (const std::exception& e) {
        return QStringLiteral("other: ") + QString::fromUtf8(e.what());
    }
}

} // namespace

// Every test function gets a new peer and a new link from init(), but the client and the log
// capture are shared by the whole process. Whatever a test leaves in them has to be put back by
// init() or cleanup(), or it reaches the next test.
class TestRPCClient : public QObject {
    Q_OBJECT

    QTemporaryDir _dir;
    std::unique_ptr<ServicePeer> _peer;
    // Links started towards the present peer. It is compared with the peer's own connection count,
    // so it must go back to 0 whenever the peer is replaced.
    int _links = 0;
    // How often the client's link-lost hook has run since init(). Tests compare exact values, so a
    // second run for the same loss shows up.
    int _linkLost = 0;
    QStringList _routeEvents;
    QList<QUrl> _openedUrls;

    RPCClient& client() { return RPCClient::instance(); }

    // A new link to the peer through a fresh transport, as each boot makes one.
    bool startLink() {
        // A finished start is not enough, because the peer may notice the connection later. With
        // an older link still up, connected() alone could be true too early, so the count is
        // checked as well: the second start in a test waits until the peer has seen 2 connections.
        const auto started = follow(client().start(quickTransport()));
        ++_links;
        return QTest::qWaitFor([&] { return started->done; }) && !started->error &&
               QTest::qWaitFor(
                   [&] { return _peer->txConnections == _links && _peer->connected(); });
    }
    // Waits for at least this many requests since the peer was made, then demands exactly that
    // many. With 4 received, a wait for 3 ends at once and returns false, so surplus requests are
    // caught as well as missing ones.
    bool waitForRequests(std::size_t count) {
        return QTest::qWaitFor([&] { return _peer->requests.size() >= count; }) &&
               _peer->requests.size() == count;
    }
    // One full request and reply on the current link.
    bool roundTrip() {
        // Counting from what is already there lets this run at any point of a test. Since
        // waitForRequests wants the exact number, a stray request that arrives along with the
        // restart makes it fail too.
        const std::size_t before = _peer->requests.size();
        const auto restart = follow(client().restartService());
        if (!waitForRequests(before + 1)) {
            return false;
        }
        _peer->reply(_peer->requests.back(), Json::object());
        return QTest::qWaitFor([&] { return restart->done; }) && !restart->error;
    }
    // The tag is copied into the handler, which outlives this call. An event for route 4 seen by
    // tag "A" is noted as "A 4 PENDING_STOP", so one list shows which handler ran, for what, and
    // in which order.
    RPCClient::RouteStatusHandler recorder(const QString& tag) {
        return [this, tag](const UserRouteEventArgs& args) {
            _routeEvents
                << QStringLiteral("%1 %2 %3").arg(tag).arg(args.routeId).arg(name(args.status));
        };
    }

public slots:
    // The system browser, as far as these tests are concerned.
    void openUrl(const QUrl& url) { _openedUrls << url; }

private slots:
    // Runs once before all tests. The pipe directory has to be in the environment before the first
    // link is made, and it is the same one the peers are given. The locale is fixed because
    // replyClasses and others compare translated English texts.
    void initTestCase() {
        QVERIFY(_dir.isValid());
        qputenv("VELTRANE_PIPE_DIR", _dir.path().toLocal8Bit());
        LogCapture::instance();
        LocaleSettings::instance().setLocaleRaw(QStringLiteral("en"));
        QDesktopServices::setUrlHandler(QStringLiteral("https"), this, "openUrl");
        QDesktopServices::setUrlHandler(QStringLiteral("http"), this, "openUrl");
    }
    // The handlers are global and point to this object, so they are removed before it goes away.
    void cleanupTestCase() {
        QDesktopServices::unsetUrlHandler(QStringLiteral("https"));
        QDesktopServices::unsetUrlHandler(QStringLiteral("http"));
    }

    // Runs before each test function and each data row. The peer must be listening before the link
    // is started, and the counters are zeroed before startLink() raises _links to 1. The log is
    // cleared last, so a test sees no lines from its own connecting.
    void init() {
        _peer = std::make_unique<ServicePeer>(_dir.path());
        QVERIFY(_peer->listening());
        _links = 0;
        _linkLost = 0;
        _routeEvents.clear();
        client().setLinkLostHandler([this] { ++_linkLost; });
        QVERIFY(startLink());
        LogCapture::instance().lines.clear();
    }
    // Ending the link with reset comes first, and the peer is dropped only after it has seen the
    // end. The link-lost hook is removed by hand because reset keeps it: a loss after a reset is
    // still counted in linksEndedByTheProgramAreNoLoss.
    void cleanup() {
        client().reset();
        client().setLinkLostHandler({});
        QTRY_VERIFY(_peer->linkClosed());
        _peer.reset();
    }

    void operations_data() {
        QTest::addColumn<QString>("call");
        QTest::addColumn<QString>("procedure");
        QTest::addColumn<QString>("payload");
        QTest::addColumn<QString>("reply");
        QTest::addColumn<QString>("result");
        const Json& fixture = operationsFixture();
        int row = 0;
        // The running number keeps row names distinct when one call has several cases. Payload and
        // reply have their "$name" texts expanded, the result does not, so a "$" text there would
        // be compared literally.
        for (const Json& c : fixture["cases"]) {
            const std::string label = c["call"].get<std::string>() + " #" + std::to_string(++row);
            QTest::newRow(label.c_str())
                << qstr(c["call"]) << qstr(c["procedure"])
                << compactJson(expand(c["payload"], fixture))
                << compactJson(expand(c["reply"], fixture)) << compactJson(c["result"]);
        }
    }
    // The operation is started without blocking, and the waits turn the event loop while it is
    // pending. Request and result are compared as compact JSON text, so the form of a value
    // counts: 5 and "5" differ.
    void operations() {
        QFETCH(QString, call);
        QFETCH(QString, procedure);
        QFETCH(QString, payload);
        QFETCH(QString, reply);
        QFETCH(QString, result);
        const auto outcome = follow(calls().at(call.toStdString())());
        QVERIFY(waitForRequests(1));
        const Json& request = _peer->requests[0];
        QCOMPARE(qstr(request["procedure"]), procedure);
        QCOMPARE(compactJson(request["data"]), payload);
        _peer->reply(request, Json::parse(reply.toStdString()));
        QTRY_VERIFY(outcome->done);
        QCOMPARE(describeOutcome(*outcome), QStringLiteral("ok"));
        // Read only after the outcome has compared as "ok", because QCOMPARE leaves the function
        // on a mismatch and a failed operation has no value to look at.
        QCOMPARE(compactJson(*outcome->value), result);
    }

    // How a reply is turned into a result or one of the error records.
    void replyClasses_data() {
        QTest::addColumn<QString>("operation");
        QTest::addColumn<QString>("reply");
        QTest::addColumn<QString>("outcome");
        QTest::newRow("stop finishes") << "stop"
                                       << "{\"data\":{}}"
                                       << "ok";
        // The route id has the wrong type, yet the stop succeeds: an operation without a result
        // does not look at the fields in its data.
        QTest::newRow("stop reads nothing") << "stop"
                                            << "{\"data\":{\"routeId\":\"x\"}}"
                                            << "ok";
        QTest::newRow("null error class") << "stop"
                                          << "{\"data\":{},\"errorClass\":null}"
                                          << "ok";
        // The code comes from "platform_code" here and from "code" in the next row; both are read.
        // With neither a message nor a translation, the code's name serves as the message, hence
        // the same word twice.
        QTest::newRow("platform, no text of its own")
            << "stop"
            << "{\"data\":{\"platform_code\":\"ERR_NODE_NOT_FOUND\"},\"errorClass\":\"platform\"}"
            << "platform ERR_NODE_NOT_FOUND ERR_NODE_NOT_FOUND";
        QTest::newRow("platform, translated text")
            << "stop"
            << "{\"data\":{\"code\":\"ERR_AUTH_REQUIRED\"},\"errorClass\":\"platform\"}"
            << "platform ERR_AUTH_REQUIRED Session expired, please login again.";
        // The number 1031 is turned into the name tcp_error, which also stands in for the message
        // that was not given.
        QTest::newRow("sdk") << "stop"
                             << "{\"data\":{\"code\":1031},\"errorClass\":\"sdk\"}"
                             << "sdk tcp_error tcp_error";
        // Missing fields get default texts, but only missing ones: the row with a number as
        // "stack" further down is unreadable.
        QTest::newRow("generic, empty") << "stop"
                                        << "{\"data\":{},\"errorClass\":\"generic\"}"
                                        << "generic Unknown error / Unknown stack trace";
        QTest::newRow("generic, given")
            << "stop"
            << "{\"data\":{\"error\":\"boom\",\"stack\":\"at x\"},\"errorClass\":\"generic\"}"
            << "generic boom / at x";
        // Although a stop reads no fields, the data itself must be an object. Null, absent and
        // array data are all refused, so an empty envelope never counts as success.
        QTest::newRow("null data") << "stop"
                                   << "{\"data\":null}"
                                   << "unreadable";
        QTest::newRow("missing data") << "stop"
                                      << "{}"
                                      << "unreadable";
        QTest::newRow("data not an object") << "stop"
                                            << "{\"data\":[]}"
                                            << "unreadable";
        // An error class does not excuse missing data; the outcome is the reading error and not a
        // platform error without a code.
        QTest::newRow("platform without data") << "stop"
                                               << "{\"errorClass\":\"platform\"}"
                                               << "unreadable";
        QTest::newRow("sdk with a text as data") << "stop"
                                                 << "{\"data\":\"x\",\"errorClass\":\"sdk\"}"
                                                 << "unreadable";
        QTest::newRow("platform code of the wrong type")
            << "stop"
            << "{\"data\":{\"platform_code\":5},\"errorClass\":\"platform\"}"
            << "unreadable";
        QTest::newRow("generic stack of the wrong type")
            << "stop"
            << "{\"data\":{\"stack\":1},\"errorClass\":\"generic\"}"
            << "unreadable";
        QTest::newRow("result of the wrong type") << "route"
                                                  << "{\"data\":{\"route\":5}}"
                                                  << "unreadable";
        // The same empty object that is enough for a stop fails here, since the start has to
        // return a route id.
        QTest::newRow("start without route id") << "start"
                                                << "{\"data\":{}}"
                                                << "unreadable";
    }
    void replyClasses() {
        QFETCH(QString, operation);
        QFETCH(QString, reply);
        QFETCH(QString, outcome);
        std::shared_ptr<Outcome<Json>> result;
        if (operation == QLatin1String("stop")) {
            result = follow(done(client().stopRoute(12)));
        } else if (operation == QLatin1String("route")) {
            result = follow(oneRoute(3));
        } else {
            result = follow(startResult(client().startPrivacyRoute({})));
        }
        QVERIFY(waitForRequests(1));
        // The row holds only the part under test. The request id is known only once the request
        // has arrived, so it is added here; without it the reply could not be matched to the
        // waiting operation. The envelope goes out through sendJson so that the row decides
        // whether "data" and "errorClass" exist at all.
        Json envelope = Json::parse(reply.toStdString());
        envelope["reqId"] = _peer->requests[0]["reqId"];
        envelope["type"] = "procedure";
        _peer->sendJson(envelope);
        QTRY_VERIFY(result->done);
        QCOMPARE(describeOutcome(*result), outcome);
    }

    // The request and reply lines name the procedure and show the payload, but never a
    // password, a second-factor code or a session token.
    void logLinesHideSecrets() {
        const auto signin = follow(client().userSignin(QStringLiteral("ada@example.org"),
                                                       QStringLiteral("hunter2-secret")));
        QVERIFY(waitForRequests(1));
        // The peer must get the real password: the hiding applies to the log lines, not to what is
        // sent.
        QVERIFY(_peer->requests[0]["data"]["password"] == "hunter2-secret");
        _peer->reply(_peer->requests[0], parsed("{\"value\":\"tok-s3cret-1\"}"));
        QTRY_VERIFY(signin->done);
        QVERIFY(signin->value && signin->value->isSignedIn());

        const auto mfa =
            follow(client().userResponseMFA(QStringLiteral("m1"), QStringLiteral("654321")));
        QVERIFY(waitForRequests(2));
        _peer->reply(_peer->requests[1], parsed("{\"value\":\"tok-s3cret-2\"}"));
        QTRY_VERIFY(mfa->done);

        const auto sso = follow(client().userSSOGetToken(QStringLiteral("sso-1")));
        QVERIFY(waitForRequests(3));
        _peer->reply(_peer->requests[2], parsed("{\"value\":\"tok-s3cret-3\",\"mfaId\":null}"));
        QTRY_VERIFY(sso->done);
        QVERIFY(!sso->error);

        const auto ssoLogin = follow(client().userSSOLogin(QStringLiteral("ada@example.org")));
        QVERIFY(waitForRequests(4));
        _peer->reply(_peer->requests[3],
                     parsed("{\"ssoSessionId\":\"sso-s3cret-4\",\"type\":\"saml\","
                            "\"redirectUri\":\"https://idp.example/login?s=sso-s3cret-4\"}"));
        QTRY_VERIFY(ssoLogin->done);
        QVERIFY(!ssoLogin->error);

        const auto& log = LogCapture::instance();
        // Only the named fields are masked, so the email and "totp" stay readable. A null mfaId is
        // shown as "***" too, so the line does not tell whether one was given. The redirect
        // address is masked whole because the session id is part of it.
        const QStringList expected{
            QStringLiteral(
                "✨ [RPCClient] invokeMethod<String>(do_platform_user_login, { "
                "\"json_data\": {\"email\":\"ada@example.org\",\"password\":\"***\"} })"),
            QStringLiteral(
                "✨ [RPCClient] do_platform_user_login ==> {\"data\":{\"value\":\"***\"}}"),
            QStringLiteral("✨ [RPCClient] invokeMethod<String>(do_platform_user_response_mfa, { "
                           "\"json_data\": {\"mfaId\":\"***\",\"mfaType\":\"totp\","
                           "\"mfaResponse\":\"***\"} })"),
            QStringLiteral("✨ [RPCClient] do_platform_user_response_mfa ==> "
                           "{\"data\":{\"value\":\"***\"}}"),
            QStringLiteral("✨ [RPCClient] invokeMethod<String>(do_platform_user_sso_get_token, { "
                           "\"json_data\": {\"sessionID\":\"***\"} })"),
            QStringLiteral("✨ [RPCClient] do_platform_user_sso_get_token ==> "
                           "{\"data\":{\"value\":\"***\",\"mfaId\":\"***\"}}"),
            QStringLiteral("✨ [RPCClient] do_platform_user_sso_login ==> "
                           "{\"data\":{\"ssoSessionId\":\"***\",\"type\":\"saml\","
                           "\"redirectUri\":\"***\"}}"),
        };
        for (const QString& line : expected) {
            QVERIFY2(log.contains(LogLevel::Debug, line), qPrintable(line));
        }
        // Worker threads' lines reach the capture through the main loop.
        QCoreApplication::processEvents();
        // The part "tok-s3cret" covers the tokens of all three replies. The text m1 is searched
        // with its quotes, so that the same two characters inside another word do not count.
        for (const char* secret : {"hunter2-secret", "654321", "tok-s3cret", "sso-s3cret", "sso-1",
                                   "\"m1\""}) {
            QVERIFY2(!log.mentions(QString::fromLatin1(secret)), secret);
        }
    }

    // The stops go out together, before any answer; the failure that arrives first is the one
    // reported, whichever route it belongs to.
    void stopAllRoutes() {
        const auto stopped = follow(client().stopAllRoutes());
        QVERIFY(waitForRequests(1));
        QVERIFY(_peer->requests[0]["procedure"] == "get_all_routes");
        _peer->reply(_peer->requests[0],
                     parsed("{\"routes\":[{\"id\":1,\"status\":\"ROUTE_ACTIVE\"},"
                            "{\"id\":2,\"status\":\"PENDING_START\"},"
                            "{\"id\":3,\"status\":\"ROUTE_ACTIVE\"}]}"));
        // No stop has been answered yet, so sending them one after another would leave this
        // waiting for requests 3 and 4 until it times out. Route 2 is still pending and is stopped
        // like the active ones.
        QVERIFY(waitForRequests(4));
        for (std::size_t i = 1; i <= 3; ++i) {
            QVERIFY(_peer->requests[i]["procedure"] == "do_route_stop");
            QCOMPARE(_peer->requests[i]["data"]["routeId"].get<int>(), static_cast<int>(i));
        }
        QVERIFY(!stopped->done);
        // The answers come in the order route 3, route 1, route 2. Reporting by list order would
        // give the sdk error of route 1, so the expected text tells the two rules apart. It also
        // shows that a message in the reply is used in place of the code's name.
        _peer->reply(_peer->requests[3],
                     parsed("{\"platform_code\":\"ERR_NETWORK\",\"message\":\"first\"}"),
                     "platform");
        _peer->reply(_peer->requests[1], parsed("{\"code\":1031}"), "sdk");
        _peer->reply(_peer->requests[2], Json::object());
        QTRY_VERIFY(stopped->done);
        QCOMPARE(describeOutcome(*stopped), QStringLiteral("platform ERR_NETWORK first"));
    }
    void stopAllRoutesWithoutRoutes() {
        const auto stopped = follow(client().stopAllRoutes());
        QVERIFY(waitForRequests(1));
        _peer->reply(_peer->requests[0], parsed("{\"routes\":[]}"));
        QTRY_VERIFY(stopped->done);
        QCOMPARE(describeOutcome(*stopped), QStringLiteral("ok"));
        QVERIFY(roundTrip());
        // The two requests are the route list and the restart from roundTrip(), so no stop was
        // sent for the empty list.
        QCOMPARE(_peer->requests.size(), std::size_t{2});
    }

    void routeEventsReachTheHandlersInOrder() {
        client().addRouteStatusHandler(recorder(QStringLiteral("A")));
        client().addRouteStatusHandler(recorder(QStringLiteral("B")));
        _peer->event(
            parsed("{\"type\":\"UserRouteStatus\",\"routeId\":4,\"status\":\"PENDING_STOP\"}"));
        // This event and the four after it must reach no handler: another type, no type, an
        // unknown status, a route id given as text, and an array. The good event for route 5
        // follows them to show that none of them ends the delivery.
        _peer->event(parsed("{\"type\":\"Other\",\"routeId\":4,\"status\":\"PENDING_STOP\"}"));
        _peer->event(parsed("{\"routeId\":4,\"status\":\"PENDING_STOP\"}"));
        _peer->event(
            parsed("{\"type\":\"UserRouteStatus\",\"routeId\":4,\"status\":\"EXPLODED\"}"));
        _peer->event(
            parsed("{\"type\":\"UserRouteStatus\",\"routeId\":\"4\",\"status\":\"ROUTE_ACTIVE\"}"));
        _peer->event(parsed("[\"UserRouteStatus\"]"));
        _peer->event(
            parsed("{\"type\":\"UserRouteStatus\",\"routeId\":5,\"status\":\"ROUTE_ACTIVE\"}"));
        const QStringList expected{
            QStringLiteral("A 4 PENDING_STOP"), QStringLiteral("B 4 PENDING_STOP"),
            QStringLiteral("A 5 ROUTE_ACTIVE"), QStringLiteral("B 5 ROUTE_ACTIVE")};
        // Route 5 is sent last, so once its entries are there the earlier events have been dealt
        // with, and an exact match rules out entries from the bad ones. Both handlers get route 4
        // before either gets route 5.
        QTRY_COMPARE(_routeEvents, expected);
        // An event that no handler receives is still written to the log.
        QVERIFY(LogCapture::instance().contains(
            LogLevel::Debug, QStringLiteral("Received real-time event: {\"type\":\"Other\","
                                            "\"routeId\":4,\"status\":\"PENDING_STOP\"}")));
    }

    // reset removes the handlers: events on the next link reach none until one is added again.
    void resetRemovesTheHandlers() {
        client().addRouteStatusHandler(recorder(QStringLiteral("old")));
        client().reset();
        QTRY_VERIFY(_peer->linkClosed());
        QVERIFY(startLink());
        QCOMPARE(client().routeStatusHandlerCount(), 0);
        _peer->event(
            parsed("{\"type\":\"UserRouteStatus\",\"routeId\":7,\"status\":\"ROUTE_ACTIVE\"}"));
        // Waiting for the log line makes sure event 7 has arrived before the new handler is added.
        // Otherwise the new handler could still receive it and the test would depend on timing.
        QTRY_VERIFY(LogCapture::instance().contains(
            LogLevel::Debug,
            QStringLiteral("Received real-time event: {\"type\":\"UserRouteStatus\","
                           "\"routeId\":7,\"status\":\"ROUTE_ACTIVE\"}")));
        client().addRouteStatusHandler(recorder(QStringLiteral("new")));
        _peer->event(
            parsed("{\"type\":\"UserRouteStatus\",\"routeId\":8,\"status\":\"ROUTE_ACTIVE\"}"));
        // The exact list excludes "old 8" as well as an entry for route 7 from either handler.
        QTRY_COMPARE(_routeEvents, QStringList{QStringLiteral("new 8 ROUTE_ACTIVE")});
    }

    // The service goes away: the hook runs once, the handlers go, and what was waiting fails.
    void lostLinkCallsTheHookOnce() {
        client().addRouteStatusHandler(recorder(QStringLiteral("A")));
        const auto waiting = follow(client().getServiceLog());
        QVERIFY(waitForRequests(1));
        _peer->closeLink();
        QTRY_COMPARE(_linkLost, 1);
        QTRY_VERIFY(waiting->done);
        QCOMPARE(describeOutcome(*waiting), QStringLiteral("link ended"));
        QVERIFY(!client().hasLink());
        QCOMPARE(client().routeStatusHandlerCount(), 0);
        // A request without a link fails at once instead of waiting.
        const auto orphan = follow(client().getServiceLog());
        QTRY_VERIFY(orphan->done);
        QCOMPARE(describeOutcome(*orphan), QStringLiteral("link ended"));

        QVERIFY(startLink());
        // Besides proving the new link works, this would fail if the request made without a link
        // had been kept and sent now, because one request more than expected would arrive.
        QVERIFY(roundTrip());
        QCOMPARE(_linkLost, 1);
    }

    // Links the program ends itself are no loss: reset, stop, and an older link after a newer
    // start. Requests waiting on a replaced link fail with LinkEndedError.
    void linksEndedByTheProgramAreNoLoss_data() {
        QTest::addColumn<QString>("how");
        QTest::newRow("reset") << "reset";
        QTest::newRow("stop, then a new start") << "stop";
        QTest::newRow("a newer start") << "start";
    }
    // In each row the request is left unanswered, so it is still waiting when its link ends. The
    // rows differ only in how the end comes about; the checks afterwards are shared.
    void linksEndedByTheProgramAreNoLoss() {
        QFETCH(QString, how);
        const auto waiting = follow(client().getServiceLog());
        QVERIFY(waitForRequests(1));
        if (how == QLatin1String("reset")) {
            client().reset();
            QTRY_VERIFY(_peer->linkClosed());
            QVERIFY(startLink());
        } else if (how == QLatin1String("stop")) {
            const auto stopped = follow(client().stop());
            QTRY_VERIFY(stopped->done);
            QTRY_VERIFY(_peer->linkClosed());
            QVERIFY(startLink());
        } else {
            // The old link is not ended first: the new start itself has to replace it. startLink()
            // waits for the peer's second connection, so the old link cannot satisfy it.
            QVERIFY(startLink());
        }
        QTRY_VERIFY(waiting->done);
        QCOMPARE(describeOutcome(*waiting), QStringLiteral("link ended"));
        QVERIFY(roundTrip());
        // Checked after a full round trip, which gives a late call of the hook time to show up.
        QCOMPARE(_linkLost, 0);
        // The newer link's own end still counts.
        _peer->closeLink();
        QTRY_COMPARE(_linkLost, 1);
    }

    // No service: start fails, and the link that never came up is no loss. A request made on
    // it waits until the next start replaces it.
    void startWithoutService() {
        // The link is ended before the peer is destroyed, so that losing the peer cannot count as
        // a lost link and the next start finds nothing listening.
        client().reset();
        QTRY_VERIFY(_peer->linkClosed());
        _peer.reset();
        const auto started = follow(client().start(quickTransport()));
        QTRY_VERIFY(started->done);
        QVERIFY(started->failure<RPCTransportConnectError>());
        // Unlike the request after a lost link, which fails at once, this one stays pending,
        // because the failed start leaves a link in place.
        const auto waiting = follow(client().getServiceLog());

        _peer = std::make_unique<ServicePeer>(_dir.path());
        // The new peer counts connections from zero, and the failed start did not go through
        // startLink(), so the count begins again here.
        _links = 0;
        QVERIFY(startLink());
        QTRY_VERIFY(waiting->done);
        QCOMPARE(describeOutcome(*waiting), QStringLiteral("link ended"));
        QVERIFY(roundTrip());
        // The one request is the restart from roundTrip(). The request made on the failed link was
        // ended with an error and not carried over to the new link.
        QCOMPARE(_peer->requests.size(), std::size_t{1});
        QCOMPARE(_linkLost, 0);
    }

    void signupGoesToTheBrowserOnly() {
        // init() does not clear this list, so it is emptied here before the exact comparison.
        _openedUrls.clear();
        client().userSignup();
        QCOMPARE(_openedUrls,
                 QList<QUrl>{QUrl(Config::CONSOLE_URL + QStringLiteral("/auth/signup"))});
        // The round trip gives a request wrongly sent by the signup the chance to arrive. Finding
        // only the restart shows that the service was not asked.
        QVERIFY(roundTrip());
        QCOMPARE(_peer->requests.size(), std::size_t{1});
    }
};

// The class uses Q_OBJECT inside a .cpp file, so the moc code has to be included after it; without
// that its slots and meta-object would be missing when linking.
QTEST_MAIN(TestRPCClient)
#include "test_rpc_client.moc"
