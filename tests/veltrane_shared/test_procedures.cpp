// The procedure catalogue: every request's payload and every reply's reading.
#include "veltrane_shared/rpc_procedures.h"

#include <QFile>
#include <QTest>
#include <map>
#include <typeindex>

using namespace veltrane;

namespace {

// Parses the file anew on each call, so each caller owns its copy. A file that cannot be opened
// ends the whole run through qFatal, which suits the callers that are data functions and have no
// row yet to fail.
Json loadFixture(const QString& name) {
    QFile file(QStringLiteral(VELTRANE_TEST_DATA "/") + name);
    // The name goes into the message because several tests load fixtures, and after qFatal this
    // text is all that is left to go by.
    if (!file.open(QIODevice::ReadOnly))
        qFatal("cannot open fixture %s", qPrintable(name));
    return Json::parse(file.readAll().toStdString());
}

// Replaces every text "$name" with the fixture's top-level value of that name.
Json expand(const Json& value, const Json& fixture) {
    // Only a text that begins with "$" is replaced, and then as a whole. "$access" becomes the
    // fixture's "access" value of any JSON type, while "x$access" stays as it is.
    if (value.is_string()) {
        const auto& t = value.get_ref<const std::string&>();
        // substr(1) drops the "$". at() throws for a name the fixture lacks, so a misspelt
        // reference cannot pass as an ordinary text. The value found is returned unexpanded: a
        // "$name" inside it would stay.
        return t.starts_with('$') ? fixture.at(t.substr(1)) : value;
    }
    // The items are overwritten in this copy, so keys keep their places and the caller's value is
    // left alone. Numbers, booleans and null match neither branch below and come back unchanged.
    Json out = value;
    if (value.is_object()) {
        for (auto& [key, item] : out.items())
            item = expand(item, fixture);
    } else if (value.is_array()) {
        for (auto& item : out)
            item = expand(item, fixture);
    }
    return out;
}

// Ties the record names used in the fixture to C++ types. type_index stands in for type_info,
// which cannot be copied into a map. A new reply record needs its line here before a fixture case
// can name it, because the lookup uses at() and throws for an unknown name.
const std::map<std::string, std::type_index>& recordTypes() {
    static const std::map<std::string, std::type_index> types{
        {"PServiceInfoResponse", typeid(PServiceInfoResponse)},
        {"PGetNodeListResponse", typeid(PGetNodeListResponse)},
        {"PGetNodeCountryListResponse", typeid(PGetNodeCountryListResponse)},
        {"PGetConnSettingsResponse", typeid(PGetConnSettingsResponse)},
        {"PSetConnSettingsResponse", typeid(PSetConnSettingsResponse)},
        {"PGetSDKConfigResponse", typeid(PGetSDKConfigResponse)},
        {"PSetSDKConfigResponse", typeid(PSetSDKConfigResponse)},
        {"PGetAllRoutesResponse", typeid(PGetAllRoutesResponse)},
        {"PGetRouteResponse", typeid(PGetRouteResponse)},
        {"PStartRouteResponse", typeid(PStartRouteResponse)},
        {"PStopRouteResponse", typeid(PStopRouteResponse)},
        {"PGetLogResponse", typeid(PGetLogResponse)},
        {"PRestartServiceResponse", typeid(PRestartServiceResponse)},
        {"PGetLatestVersionResponse", typeid(PGetLatestVersionResponse)},
        {"PUserLoginResponse", typeid(PUserLoginResponse)},
        {"PUserResponseMFAResponse", typeid(PUserResponseMFAResponse)},
        {"PUserLogoutResponse", typeid(PUserLogoutResponse)},
        {"PUserLoginWithSSOResponse", typeid(PUserLoginWithSSOResponse)},
        {"PUserSSOGetTokenResponse", typeid(PUserSSOGetTokenResponse)},
        {"PUserInfoResponse", typeid(PUserInfoResponse)},
        {"PUserAccessesResponse", typeid(PUserAccessesResponse)},
        {"PUserSignupResponse", typeid(PUserSignupResponse)},
    };
    return types;
}

// Takes JSON so that a fixture value can be handed over directly. The check must come before the
// dereference, since fromName gives an empty result for a text that names no procedure.
RPCProcedureName procedureNamed(const Json& text) {
    const auto p = fromName<RPCProcedureName>(toQString(text.get<std::string>()));
    if (!p)
        qFatal("unknown procedure in fixture");
    return *p;
}

// Puts the request's own name and payload into the first two columns and the expected ones into
// the last two. The payload is built here, while the table is filled, not in the test body. Both
// payloads are compared as compact text, so key order, escaping and null values all count.
void addRequest(const char* row, const IProcedureRequest& request, const char* procedure,
                const char* payload) {
    // The expected payload is read as UTF-8 because one row holds "zoë". The procedure names are
    // plain ASCII, for which Latin-1 gives the same result.
    QTest::newRow(row) << name(request.name()) << compactJson(request.toJson())
                       << QString::fromLatin1(procedure) << QString::fromUtf8(payload);
}

} // namespace

// Requests are checked by the exact text they write, replies by the type of record made and the
// text that record writes back, and failures by exception type and message. A slot ending in _data
// fills the rows for the slot of the same name, and its column names must match the QFETCH names
// there.
class TestProcedures : public QObject {
    Q_OBJECT
private slots:
    void requestPayloads_data() {
        QTest::addColumn<QString>("procedure");
        QTest::addColumn<QString>("payload");
        QTest::addColumn<QString>("expectedProcedure");
        QTest::addColumn<QString>("expectedPayload");
        // A request without parameters still writes an empty object, not null and not an empty
        // text.
        addRequest("service info", PServiceInfoRequest(), "get_service_info", "{}");
        addRequest("logout", PUserLogoutRequest(), "do_platform_user_logout", "{}");
        addRequest("user info", PUserInfoRequest(), "get_platform_user_info", "{}");
        addRequest("services", PUserAccessesRequest(), "get_user_services_accesses", "{}");
        addRequest("all routes", PGetAllRoutesRequest(), "get_all_routes", "{}");
        addRequest("log", PGetLogRequest(), "get_log", "{}");
        addRequest("sdk config", PGetSDKConfigRequest(), "get_sdk_config", "{}");
        addRequest("latest version", PGetLatestVersionRequest(), "get_latest_version", "{}");
        addRequest("restart", PRestartServiceRequest(), "do_restart_service", "{}");
        addRequest("login", PUserLoginRequest("zoë@example.org", "pa\"ss\nword"),
                   "do_platform_user_login",
                   "{\"email\":\"zoë@example.org\",\"password\":\"pa\\\"ss\\nword\"}");
        addRequest("second factor", PUserResponseMFARequest("m1", "totp", "123456"),
                   "do_platform_user_response_mfa",
                   "{\"mfaId\":\"m1\",\"mfaType\":\"totp\",\"mfaResponse\":\"123456\"}");
        // The three node types share one procedure and differ only in the "type" text, so each
        // enumerator gets a row to pin its spelling.
        addRequest("holonodes", PGetNodeListRequest(VeltraneNodeCompat::holonode), "get_nodes_list",
                   "{\"type\":\"holonode\"}");
        addRequest("masters", PGetNodeListRequest(VeltraneNodeCompat::master), "get_nodes_list",
                   "{\"type\":\"master\"}");
        addRequest("pu nodes", PGetNodeListRequest(VeltraneNodeCompat::pu), "get_nodes_list",
                   "{\"type\":\"pu\"}");
        addRequest("connection settings",
                   PSetConnSettingsRequest(VeltraneSDKConnSettings{false, true}),
                   "do_set_connection_settings", "{\"autoReconnect\":false,\"killSwitch\":true}");
        addRequest("get route", PGetRouteRequest(12), "get_route", "{\"routeId\":12}");
        addRequest("stop route", PStopRouteRequest(12), "do_route_stop", "{\"routeId\":12}");
        addRequest("set sdk config", PSetSDKConfigRequest(SDKConfig{SDKLogLevel::Error, 4000}),
                   "do_set_sdk_config", "{\"logLevel\":\"Error\",\"sdkNodePort\":4000}");
        // A port that is not set is written as null. The key stays in the payload, unlike a field
        // that is simply left out.
        addRequest("set sdk config without port",
                   PSetSDKConfigRequest(SDKConfig{SDKLogLevel::Data, std::nullopt}),
                   "do_set_sdk_config", "{\"logLevel\":\"Data\",\"sdkNodePort\":null}");
        addRequest("sso start", PUserLoginWithSSORequest("ada@example.org"),
                   "do_platform_user_sso_login", "{\"email\":\"ada@example.org\"}");
        addRequest("sso poll", PUserSSOGetTokenRequest("sso-1"), "do_platform_user_sso_get_token",
                   "{\"sessionID\":\"sso-1\"}");
        // Two of the ten fields are set, in different positions. The expected text shows that all
        // five positions are written, in the order pu1, pu2, ps1, ps2, pr, with null for each
        // field left unset.
        VeltraneRouteConstraint constraint;
        constraint.pu1.country = QStringLiteral("DE");
        constraint.pr.ip = QStringLiteral("0x5");
        addRequest("privacy start", PStartRouteRequest::privacy(constraint), "do_route_start",
                   "{\"mode\":\"privacy\",\"routeConstraint\":{"
                   "\"pu1\":{\"country\":\"DE\",\"ip\":null},"
                   "\"pu2\":{\"country\":null,\"ip\":null},"
                   "\"ps1\":{\"country\":null,\"ip\":null},"
                   "\"ps2\":{\"country\":null,\"ip\":null},"
                   "\"pr\":{\"country\":null,\"ip\":\"0x5\"}}}");
    }
    void requestPayloads() {
        QFETCH(QString, procedure);
        QFETCH(QString, payload);
        QFETCH(QString, expectedProcedure);
        QFETCH(QString, expectedPayload);
        // The name is compared before the payload, so a request sent under the wrong procedure is
        // reported as such first.
        QCOMPARE(procedure, expectedProcedure);
        QCOMPARE(payload, expectedPayload);
    }

    // The service gets its own object back, unknown keys and key order included.
    void tunnelStartCarriesTheServiceAsReceived() {
        const Json fixture = loadFixture(QStringLiteral("responses.json"));
        Json data = Json::object();
        // The reply is built around the fixture's access object, so that the same object can be
        // followed from the reply into the request.
        data["list"] = Json::array({fixture["access"]});
        const auto services = PUserAccessesResponse::fromJson(data);
        // A failed QCOMPARE leaves the function, so list[0] below is reached only when there is an
        // entry.
        QCOMPARE(services.list.size(), 1);
        const Json payload = PStartRouteRequest::tunnel(services.list[0]).toJson();
        // The expected text is put together by hand around the fixture's own compact form. A
        // service rebuilt from known fields would lose unknown keys or change their order, and the
        // texts would differ.
        QCOMPARE(compactJson(payload), QStringLiteral("{\"mode\":\"tunnel\",\"service\":") +
                                           compactJson(fixture["access"]) + QLatin1Char('}'));
    }

    // Covers a mode with nothing given and a mode given only what the other one needs: a
    // constraint does not stand in for a tunnel's service, nor a service for a privacy constraint.
    void startWithoutWhatItsModeNeeds_data() {
        // The mode travels through the table as an int and is cast back in the test body.
        QTest::addColumn<int>("mode");
        QTest::addColumn<bool>("withConstraint");
        QTest::addColumn<bool>("withService");
        QTest::newRow("tunnel without service")
            << static_cast<int>(VeltraneMode::tunnel) << false << false;
        QTest::newRow("tunnel with only a constraint")
            << static_cast<int>(VeltraneMode::tunnel) << true << false;
        QTest::newRow("privacy with only a service")
            << static_cast<int>(VeltraneMode::privacy) << false << true;
    }
    void startWithoutWhatItsModeNeeds() {
        QFETCH(int, mode);
        QFETCH(bool, withConstraint);
        QFETCH(bool, withService);
        const Json fixture = loadFixture(QStringLiteral("responses.json"));
        // Uses the constructor, because the privacy and tunnel factories take the very part that
        // is to be missing here. It stands outside the try block: an incomplete request can be
        // made, and the refusal is expected only when its payload is written.
        const PStartRouteRequest request(
            static_cast<VeltraneMode>(mode),
            withConstraint ? std::optional(VeltraneRouteConstraint{}) : std::nullopt,
            withService ? std::optional(VeltraneTenantAccess::fromJson(fixture["access"]))
                        : std::nullopt);
        try {
            // The result is dropped on purpose; only the GeneralError matters. Reaching the next
            // line means an incomplete request would have been sent.
            request.toJson();
            QFAIL("the payload was built");
        } catch (const GeneralError& e) {
            QCOMPARE(e.message(), QStringLiteral("Invalid state"));
        }
    }

    // Both "data" and "object" are expanded, so a large value can be written once at the fixture's
    // top level and used on the input side, the expected side or both.
    void replies_data() {
        QTest::addColumn<QString>("procedure");
        QTest::addColumn<QString>("data");
        QTest::addColumn<QString>("record");
        QTest::addColumn<QString>("object");
        const Json fixture = loadFixture(QStringLiteral("responses.json"));
        for (const Json& c : fixture["replies"]) {
            QTest::newRow(c["name"].get<std::string>().c_str())
                << toQString(c["procedure"].get<std::string>())
                << compactJson(expand(c["data"], fixture))
                << toQString(c["record"].get<std::string>())
                << compactJson(expand(c["object"], fixture));
        }
    }
    void replies() {
        QFETCH(QString, procedure);
        QFETCH(QString, data);
        QFETCH(QString, record);
        QFETCH(QString, object);
        // The procedure alone selects the record type; the data carries no type of its own.
        // Turning the name back into JSON only fits it to procedureNamed.
        const auto response = parseRPCResponse(procedureNamed(Json(procedure.toStdString())),
                                               Json::parse(data.toStdString()));
        QVERIFY(response);
        // typeid applied to a reference to a polymorphic object gives the type of the object
        // itself, not of the interface.
        const IProcedureResponse& r = *response;
        // Comparing the type names as text lets a failure print both of them.
        QCOMPARE(QString::fromLatin1(typeid(r).name()),
                 QString::fromLatin1(recordTypes().at(record.toStdString()).name()));
        // The expected object is a separate fixture field, so what a record writes back may differ
        // from the data it was read from.
        QCOMPARE(compactJson(response->toJson()), object);
        // A session token never leaves a reply record.
        QVERIFY(!response->toString().contains(QStringLiteral("s3cr3t")));
    }

    // Every procedure name has a reply record, and the table above touches each of them.
    void everyProcedureIsCovered() {
        // A set counts a procedure with several cases once. Names are not checked here, so a
        // misspelt one would count too; the replies test ends the run on it.
        QSet<QString> seen;
        const Json fixture = loadFixture(QStringLiteral("responses.json"));
        for (const Json& c : fixture["replies"])
            seen.insert(toQString(c["procedure"].get<std::string>()));
        // QCOMPARE wants the same type on both sides, hence the cast. Adding a procedure to the
        // enumeration fails here until the fixture has a reply for it.
        QCOMPARE(seen.size(), static_cast<qsizetype>(enumCount<RPCProcedureName>()));
        // A number outside the enumeration reads like sign-up: nothing is read.
        const auto r = parseRPCResponse(static_cast<RPCProcedureName>(99), Json(5));
        // dynamic_cast gives null for a null pointer as well, so a missing reply fails here just
        // as a wrong type does.
        QVERIFY(dynamic_cast<const PUserSignupResponse*>(r.get()));
    }

    void replyFields() {
        // The extra key, even with a null value, must not disturb the reading of routeId.
        const auto start =
            PStartRouteResponse::fromJson(Json::parse("{\"routeId\":7,\"extra\":null}"));
        QCOMPARE(start.response.routeId, 7);
        // A start record that was not filled from a reply holds -1, which tells it apart from one
        // holding an id such as 7.
        QCOMPARE(RouteStartResponse{}.routeId, -1);

        // A key holding null and a key that is absent are both accepted: preBootError is null and
        // reads as not set, ciCommitSHA is absent and reads as an empty text.
        const auto info = PServiceInfoResponse::fromJson(Json::parse("{\"preBootError\":null}"));
        QVERIFY(!info.serviceInfo().preBootError);
        QCOMPARE(info.serviceInfo().ciCommitSHA, QString());

        // The doubled backslash leaves a JSON escape in the text, which the parser turns into a
        // real line break.
        const auto log = PGetLogResponse::fromJson(
            Json::parse("{\"content\":\"a\\nb\",\"platform\":\"Linux\"}"));
        QCOMPARE(log.serviceLog().content, QStringLiteral("a\nb"));
        QCOMPARE(log.serviceLog().platform, QStringLiteral("Linux"));

        const auto login = PUserLoginResponse::fromJson(Json::parse("{\"value\":\"tok-1\"}"));
        // Comparing with a filled optional checks in one step that a token is there and what it
        // is.
        QCOMPARE(login.signinResponse.value, std::optional<QString>(QStringLiteral("tok-1")));

        const auto route = PGetRouteResponse::fromJson(
            Json::parse("{\"route\":{\"id\":3,\"status\":\"ROUTE_ACTIVE\"}}"));
        // Must hold before the two lines below go through the optional route.
        QVERIFY(route.route);
        QCOMPARE(route.route->id, 3);
        QCOMPARE(route.route->status, UserRouteStatus::ROUTE_ACTIVE);
    }

    // A case names its expected text under "generalError" or under "error". Which of the two keys
    // is present also decides the exception type expected.
    void replyFailures_data() {
        QTest::addColumn<QString>("procedure");
        QTest::addColumn<QString>("data");
        QTest::addColumn<QString>("error");
        QTest::addColumn<bool>("general");
        const Json fixture = loadFixture(QStringLiteral("responses.json"));
        for (const Json& c : fixture["failures"]) {
            const bool general = c.contains("generalError");
            QTest::newRow(c["name"].get<std::string>().c_str())
                << toQString(c["procedure"].get<std::string>())
                << compactJson(expand(c["data"], fixture))
                << toQString(c[general ? "generalError" : "error"].get<std::string>()) << general;
        }
    }
    void replyFailures() {
        QFETCH(QString, procedure);
        QFETCH(QString, data);
        QFETCH(QString, error);
        QFETCH(bool, general);
        // Name and data are prepared outside the try block, so that a mistake in a row is not
        // taken for a reply that was refused.
        const RPCProcedureName p = procedureNamed(Json(procedure.toStdString()));
        const Json json = Json::parse(data.toStdString());
        try {
            parseRPCResponse(p, json);
            QFAIL("the reply was read");
        } catch (const RecordReadError& e) {
            // Both handlers check the flag, so the right text thrown with the wrong type still
            // fails. The message is printed to show which error came instead.
            QVERIFY2(!general, qPrintable(e.message()));
            QCOMPARE(e.message(), error);
        } catch (const GeneralError& e) {
            QVERIFY2(general, qPrintable(e.message()));
            QCOMPARE(e.message(), error);
        }
    }

    void listDynamicToListString_data() {
        QTest::addColumn<QString>("array");
        QTest::addColumn<QStringList>("texts");
        QTest::newRow("mixed") << "[1,\"DE\",null]" << QStringList{"1", "DE", "null"};
        // Text is taken without quotes and numbers keep their JSON form, so 1.0 stays "1.0" and
        // does not become "1". An empty text remains an element, and the result is as long as the
        // array.
        QTest::newRow("words and numbers") << "[true,false,-3,2.5,1.0,\"\"]"
                                           << QStringList{"true", "false", "-3", "2.5", "1.0", ""};
        // A nested array or object becomes a single text in an unquoted form, "[1, a]" or "{k:
        // v}", and is not flattened into the list.
        QTest::newRow("nested") << "[[1,\"a\"],{\"k\":\"v\"}]" << QStringList{"[1, a]", "{k: v}"};
        QTest::newRow("empty") << "[]" << QStringList{};
    }
    void listDynamicToListString() {
        QFETCH(QString, array);
        QFETCH(QStringList, texts);
        QCOMPARE(veltrane::listDynamicToListString(Json::parse(array.toStdString())), texts);
    }

    // An object is refused even though it has values that could be listed.
    void listDynamicToListStringNeedsAnArray() {
        QVERIFY_THROWS_EXCEPTION(RecordReadError,
                                 veltrane::listDynamicToListString(Json::parse("{\"a\":1}")));
    }
};

// Runs with a QCoreApplication, so no display is needed. The moc include below is required because
// the Q_OBJECT class is defined in a source file.
QTEST_GUILESS_MAIN(TestProcedures)
#include "test_procedures.moc"
