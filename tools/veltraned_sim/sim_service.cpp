/*
 * Answers named procedure calls with JSON replies, playing a service whose users, nodes, services
 * and timings come from a scenario, with a set of faults laid over them. A call enters through
 * handle, which picks a handler; account handlers set the signed-in user that node listing,
 * service listing and route starting require. Routes live in one map and move through their
 * statuses by timers on the event loop, and a generation counter on each route cancels steps that
 * a later change has overtaken. Status changes go out as events after the reply. A second group of
 * methods lets a controller change state directly, past the client's checks.
 */
#include "tools/veltraned_sim/sim_service.h"

#include "tools/veltraned_sim/totp.h"
#include "veltrane_config/config.h"
#include "veltrane_log/logger.h"

#include <QDateTime>
#include <QSysInfo>
#include <QTimer>
#include <QUrl>
#include <QUrlQuery>
#include <QUuid>
#include <algorithm>
#include <array>
#include <climits>
#include <set>

namespace veltrane::sim {

namespace {
// These strings are the JSON keys of a route's positions, both in a client's constraint and in
// route records. startPrivacy also walks them in this order, so within one pass an earlier
// position picks its node first.
constexpr std::array<const char*, 5> kPositions{"pu1", "pu2", "ps1", "ps2", "pr"};

std::string str(const QString& text) {
    return text.toStdString();
}

// Throws when the value is not a text. Client input therefore goes through textArg, which checks
// first; direct callers rely on the scenario's records holding texts there.
QString qstr(const Json& value) {
    return QString::fromStdString(value.get<std::string>());
}

// The text under `key`, or none when it is missing or not a text.
std::optional<QString> textArg(const Json& data, const char* key) {
    auto it = data.find(key);
    if (it == data.end() || !it->is_string()) {
        return std::nullopt;
    }
    return qstr(*it);
}

// Reads the number as long long first, so that a value such as 2147483648 is refused instead of
// wrapping to a negative id. A number written with a fraction, even 3.0, is not an integer here
// and also gives none.
std::optional<int> intArg(const Json& data, const char* key) {
    auto it = data.find(key);
    if (it == data.end() || !it->is_number_integer()) {
        return std::nullopt;
    }
    const auto value = it->get<long long>();
    if (value < INT_MIN || value > INT_MAX) {
        return std::nullopt;
    }
    return static_cast<int>(value);
}

Reply invalid(const QString& message) {
    return Reply::platform("ERR_VALIDATION", message);
}

// Draws 32 bytes from the system generator and writes them as 64 hex digits. The buffer starts
// uninitialized, which is fine because the loop writes each byte before toHex reads it.
QString newToken() {
    QByteArray bytes(32, Qt::Uninitialized);
    for (auto& byte : bytes) {
        byte = static_cast<char>(QRandomGenerator::system()->bounded(256));
    }
    return QString::fromLatin1(bytes.toHex());
}

QString newId() {
    return QUuid::createUuid().toString(QUuid::WithoutBraces);
}
} // namespace

// The list is separate from the dispatch tables in handle and nothing ties the two together, so a
// new procedure has to be added in both places.
const QStringList& procedureNames() {
    static const QStringList names{
        QStringLiteral("get_service_info"),
        QStringLiteral("get_nodes_list"),
        QStringLiteral("get_nodes_country"),
        QStringLiteral("get_connection_settings"),
        QStringLiteral("do_set_connection_settings"),
        QStringLiteral("get_sdk_config"),
        QStringLiteral("do_set_sdk_config"),
        QStringLiteral("get_all_routes"),
        QStringLiteral("get_route"),
        QStringLiteral("do_route_start"),
        QStringLiteral("do_route_stop"),
        QStringLiteral("get_log"),
        QStringLiteral("do_restart_service"),
        QStringLiteral("get_latest_version"),
        QStringLiteral("do_platform_user_login"),
        QStringLiteral("do_platform_user_response_mfa"),
        QStringLiteral("do_platform_user_logout"),
        QStringLiteral("do_platform_user_sso_login"),
        QStringLiteral("do_platform_user_sso_get_token"),
        QStringLiteral("get_platform_user_info"),
        QStringLiteral("get_platform_latest_version"),
        QStringLiteral("get_user_services_accesses"),
        QStringLiteral("do_platform_user_signup"),
    };
    return names;
}

// setRouteStatus and flood accept just these names. ROUTE_SUSPENDED, which routeJson reports for a
// route with a broken status, is left out on purpose: a client is meant not to know it.
const QStringList& routeStatusNames() {
    static const QStringList names{
        QStringLiteral("PENDING_START"), QStringLiteral("ROUTE_ACTIVE"),
        QStringLiteral("PENDING_STOP"),  QStringLiteral("ROUTE_INACTIVE"),
        QStringLiteral("RECONNECTING"),  QStringLiteral("RECONNECTING_WITH_KILLSW")};
    return names;
}

Reply Reply::ok(Json data) {
    return Reply{Kind::Ok, std::move(data)};
}

// An empty message leaves the "message" key out altogether instead of sending an empty text; sdk
// does the same, and generic does so for "stack".
Reply Reply::platform(const char* code, const QString& message) {
    Json data{{"platform_code", code}};
    if (!message.isEmpty()) {
        data["message"] = str(message);
    }
    return Reply{Kind::Platform, std::move(data)};
}

Reply Reply::sdk(int code, const QString& message) {
    Json data{{"code", code}};
    if (!message.isEmpty()) {
        data["message"] = str(message);
    }
    return Reply{Kind::Sdk, std::move(data)};
}

Reply Reply::generic(const QString& error, const QString& stack) {
    Json data{{"error", str(error)}};
    if (!stack.isEmpty()) {
        data["stack"] = str(stack);
    }
    return Reply{Kind::Generic, std::move(data)};
}

// An error class other than "platform" or "sdk" becomes generic, so a misspelt class still yields
// an error reply. The refusal's data is passed on unchanged.
Reply Reply::fromRefusal(const Refusal& refusal) {
    const Kind kind = refusal.errorClass == u"platform" ? Kind::Platform
                      : refusal.errorClass == u"sdk"    ? Kind::Sdk
                                                        : Kind::Generic;
    return Reply{kind, refusal.data};
}

const char* Reply::className() const {
    switch (kind) {
    case Kind::Ok:
        return "ok";
    case Kind::Platform:
        return "platform";
    case Kind::Sdk:
        return "sdk";
    case Kind::Generic:
        return "generic";
    }
    // Reached only if kind holds a value outside the enumeration; the switch above returns for
    // each named kind.
    return "ok";
}

// The settings are copied out of the member _scenario, not the parameter, which has already been
// moved from. _scenario must therefore stay declared ahead of them in the class, since members are
// initialized in declaration order. From then on the set procedures change the copies and the
// scenario keeps its starting values.
SimService::SimService(Scenario scenario, Faults& faults, QObject* parent)
    : QObject(parent)
    , _scenario(std::move(scenario))
    , _faults(faults)
    , _rng(QRandomGenerator::securelySeeded())
    , _autoReconnect(_scenario.autoReconnect)
    , _killSwitch(_scenario.killSwitch)
    , _sdkConfig(_scenario.sdkConfig) {
    _clock.start();
    // A starting user is put in place directly, without the log line and token that signedInAnswer
    // would produce.
    if (_scenario.startingUser) {
        _signedIn = userIndex(_scenario.findUser(*_scenario.startingUser));
    }
}

// Gets the index by pointer subtraction, so the pointer must not be null and must point into
// _scenario.users. Callers that look up an address sent by a client test for null first.
// Challenges and sessions store this index instead of a pointer.
int SimService::userIndex(const ScenarioUser* user) const {
    return static_cast<int>(user - _scenario.users.data());
}

// The three-argument form of arg fills all places in one pass, so a "%1" inside the message is
// left as it is and not taken for a placeholder.
void SimService::appendLog(const QString& level, const QString& message) {
    _runtimeLog.append(
        QStringLiteral("%1 [%2] %3")
            .arg(QDateTime::currentDateTimeUtc().toString(Qt::ISODateWithMs), level, message));
    while (_runtimeLog.size() > 2000) {
        _runtimeLog.removeFirst();
    }
}

// Looks the name up among the handlers that take data, then among those that ignore it, and falls
// back to a generic error. Sign-in is not checked here: each handler that needs a user has to
// check for itself. The tables are built once, on the first call.
Reply SimService::handle(const QString& procedure, const Json& data) {
    using Handler = Reply (SimService::*)(const Json&);
    using Plain = Reply (SimService::*)();
    static const std::map<QString, Handler> withData{
        {QStringLiteral("get_nodes_list"), &SimService::nodesList},
        {QStringLiteral("do_set_connection_settings"), &SimService::setConnectionSettings},
        {QStringLiteral("do_set_sdk_config"), &SimService::setSdkConfig},
        {QStringLiteral("get_route"), &SimService::route},
        {QStringLiteral("do_route_start"), &SimService::routeStart},
        {QStringLiteral("do_route_stop"), &SimService::routeStop},
        {QStringLiteral("do_platform_user_login"), &SimService::userLogin},
        {QStringLiteral("do_platform_user_response_mfa"), &SimService::userMfa},
        {QStringLiteral("do_platform_user_sso_login"), &SimService::ssoLogin},
        {QStringLiteral("do_platform_user_sso_get_token"), &SimService::ssoGetToken},
    };
    static const std::map<QString, Plain> plain{
        {QStringLiteral("get_service_info"), &SimService::serviceInfo},
        {QStringLiteral("get_nodes_country"), &SimService::nodesCountry},
        {QStringLiteral("get_connection_settings"), &SimService::connectionSettings},
        {QStringLiteral("get_sdk_config"), &SimService::sdkConfig},
        {QStringLiteral("get_all_routes"), &SimService::allRoutes},
        {QStringLiteral("get_log"), &SimService::log},
        {QStringLiteral("do_restart_service"), &SimService::restart},
        {QStringLiteral("get_latest_version"), &SimService::latestVersion},
        {QStringLiteral("get_platform_latest_version"), &SimService::latestVersion},
        {QStringLiteral("do_platform_user_logout"), &SimService::userLogout},
        {QStringLiteral("get_platform_user_info"), &SimService::userInfo},
        {QStringLiteral("get_user_services_accesses"), &SimService::userServices},
    };
    if (auto it = withData.find(procedure); it != withData.end()) {
        return (this->*(it->second))(data);
    }
    if (auto it = plain.find(procedure); it != plain.end()) {
        return (this->*(it->second))();
    }
    if (procedure == u"do_platform_user_signup") {
        return Reply::ok(); // sign-up happens in the web console; nothing to do here
    }
    return Reply::generic(QStringLiteral("Unknown procedure: %1").arg(procedure));
}

// --- service ---------------------------------------------------------------------------------

Reply SimService::serviceInfo() {
    Json data = Json::object();
    // A fault wins over the scenario, and the commit below follows the same order, with the
    // built-in value as the last resort. Without an error the key is still sent, as null.
    const auto preBoot = _faults.preBootError ? _faults.preBootError : _scenario.preBootError;
    data["preBootError"] = preBoot ? Json(str(*preBoot)) : Json(nullptr);
    const QString sha = _faults.mismatchSha     ? *_faults.mismatchSha
                        : _scenario.ciCommitSHA ? *_scenario.ciCommitSHA
                                                : Config::CI_COMMIT_SHA;
    data["ciCommitSHA"] = str(sha);
    return Reply::ok(std::move(data));
}

Reply SimService::connectionSettings() {
    return Reply::ok(Json{{"autoReconnect", _autoReconnect}, {"killSwitch", _killSwitch}});
}

// Both keys are checked before either setting is written, so a refused request changes nothing.
// The kill switch set here later decides which status reconnectRoute uses.
Reply SimService::setConnectionSettings(const Json& data) {
    for (const char* key : {"autoReconnect", "killSwitch"}) {
        if (!data.contains(key) || !data[key].is_boolean()) {
            return invalid(QStringLiteral("\"%1\" must be true or false").arg(QLatin1String(key)));
        }
    }
    _autoReconnect = data["autoReconnect"].get<bool>();
    _killSwitch = data["killSwitch"].get<bool>();
    appendLog(QStringLiteral("INFO"),
              QStringLiteral("connection settings: autoReconnect=%1 killSwitch=%2")
                  .arg(_autoReconnect)
                  .arg(_killSwitch));
    return Reply::ok();
}

Reply SimService::sdkConfig() {
    return Reply::ok(_sdkConfig);
}

// The check has to come first: "logLevel" is read below with operator[] on a constant object,
// which needs the key to exist. Just the two known keys are kept, and a missing "sdkNodePort" is
// stored as null.
Reply SimService::setSdkConfig(const Json& data) {
    const QString problem = checkSdkConfig(data);
    if (!problem.isEmpty()) {
        return invalid(problem);
    }
    _sdkConfig =
        Json{{"logLevel", data["logLevel"]}, {"sdkNodePort", data.value("sdkNodePort", Json())}};
    appendLog(
        QStringLiteral("INFO"),
        QStringLiteral("configuration saved: %1").arg(QString::fromStdString(_sdkConfig.dump())));
    return Reply::ok();
}

// Puts the scenario's lines before those gathered at run time. With the huge-log fault the text is
// padded or cut to the wanted length, counted in UTF-16 units and not in bytes.
Reply SimService::log() {
    QStringList lines = _scenario.log;
    lines += _runtimeLog;
    QString content = lines.join(u'\n');
    if (_faults.hugeChars > 0) {
        // Filler with characters of one, two and four bytes in UTF-8 and a surrogate pair in
        // UTF-16, so that chunk borders fall everywhere.
        static const QString filler =
            QStringLiteral("veltraned huge log \u00e9\u00df \u2603 \U0001F30D\n");
        content.reserve(_faults.hugeChars);
        while (content.size() < _faults.hugeChars) {
            content += filler;
        }
        content.truncate(_faults.hugeChars);
        // The cut may fall inside a surrogate pair, and half a pair has no valid UTF-8 form. The
        // filler is 27 units long with the pair at units 25 and 26, so an empty log and a length
        // of 25 would end on the first half; dropping it leaves 24 units.
        if (content.size() > 0 && content.back().isHighSurrogate()) {
            content.chop(1);
        }
    }
    const QString platform =
        _scenario.platform
            ? *_scenario.platform
            : QStringLiteral("%1 (%2 %3, %4), veltraned-sim")
                  .arg(QSysInfo::prettyProductName(), QSysInfo::kernelType(),
                       QSysInfo::kernelVersion(), QSysInfo::currentCpuArchitecture());
    return Reply::ok(Json{{"content", str(content)}, {"platform", str(platform)}});
}

// The timer fires from the event loop, so this reply is returned before restartRequested runs.
// Nothing is reset here; acting on the restart is left to whoever listens.
Reply SimService::restart() {
    appendLog(QStringLiteral("INFO"), QStringLiteral("restart requested"));
    QTimer::singleShot(0, this, &SimService::restartRequested);
    return Reply::ok();
}

Reply SimService::latestVersion() {
    return Reply::ok(Json{{"version", str(_scenario.latestVersion.value_or(Config::APP_VERSION))}});
}

// --- accounts --------------------------------------------------------------------------------

Reply SimService::signedInAnswer(int user) {
    _signedIn = user;
    appendLog(
        QStringLiteral("INFO"),
        QStringLiteral("signed in: %1").arg(_scenario.users[static_cast<std::size_t>(user)].email));
    return Reply::ok(Json{{"value", str(newToken())}});
}

// The order of checks matters: an unverified account is reported only to someone who gave the
// right password. A user with a second factor is not signed in yet but gets a challenge id, which
// userMfa turns into a sign-in.
Reply SimService::userLogin(const Json& data) {
    const auto email = textArg(data, "email");
    const auto password = textArg(data, "password");
    if (!email || !password) {
        return invalid(QStringLiteral("\"email\" and \"password\" must be texts"));
    }
    const ScenarioUser* user = _scenario.findUser(*email);
    // Unknown address and wrong password answer alike, so the answer tells nothing about
    // which addresses have accounts.
    if (!user || !user->password ||
        !equalConstantTime(user->password->toUtf8(), password->toUtf8())) {
        return Reply::platform("ERR_USER_EMAIL_PASSWORD_INCORRECT");
    }
    if (!user->verified) {
        return Reply::platform("ERR_USER_NOT_VERIFIED");
    }
    if (user->totpKey) {
        const QString mfaId = newId();
        // A further login adds another challenge under its own id, and earlier ones stay usable
        // until they expire.
        _mfa[mfaId] = MfaChallenge{userIndex(user), nowMs()};
        return Reply::ok(Json{{"mfaId", str(mfaId)}, {"mfaTypes", Json::array({"totp"})}});
    }
    return signedInAnswer(userIndex(user));
}

// A challenge is spent by success or by expiry. A wrong code or factor type leaves it in place, so
// the client can try again with the same id.
Reply SimService::userMfa(const Json& data) {
    const auto mfaId = textArg(data, "mfaId");
    const auto mfaType = textArg(data, "mfaType");
    const auto code = textArg(data, "mfaResponse");
    if (!mfaId || !mfaType || !code) {
        return invalid(QStringLiteral("\"mfaId\", \"mfaType\" and \"mfaResponse\" must be texts"));
    }
    auto it = _mfa.find(*mfaId);
    if (it == _mfa.end()) {
        return Reply::platform("ERR_MFA_EXPIRED");
    }
    // Age is checked only when the id is used; no timer clears old challenges. Reaching the limit
    // already counts as expired: with a limit of 1000 ms, an answer after 999 ms is accepted and
    // one after 1000 ms is not.
    if (nowMs() - it->second.createdMs >= _scenario.timing.mfaExpiryMs) {
        _mfa.erase(it);
        return Reply::platform("ERR_MFA_EXPIRED");
    }
    if (*mfaType != u"totp") {
        return invalid(QStringLiteral("the only second factor is \"totp\""));
    }
    const int userIdx = it->second.user;
    const ScenarioUser& user = _scenario.users[static_cast<std::size_t>(userIdx)];
    const QString typed = code->trimmed();
    const qint64 now = QDateTime::currentSecsSinceEpoch();
    const bool testCode =
        user.mfaTestCode && equalConstantTime(user.mfaTestCode->toUtf8(), typed.toUtf8());
    // The key can be read without a test because challenges are created just for users who have
    // one, in userLogin and ssoGetToken. A fixed test code from the scenario is accepted as well,
    // whatever the time.
    if (!totpAccepts(*user.totpKey, typed, now) && !testCode) {
        return Reply::platform("ERR_MFA_INVALID");
    }
    // The user's index was copied out above because erasing the entry invalidates the iterator.
    _mfa.erase(it);
    return signedInAnswer(userIdx);
}

// Succeeds even when nobody is signed in, and then logs nothing. Routes keep running, and they can
// still be listed and stopped without a user.
Reply SimService::userLogout() {
    if (_signedIn) {
        appendLog(QStringLiteral("INFO"), QStringLiteral("signed out"));
    }
    _signedIn.reset();
    return Reply::ok();
}

// Opens a session that ssoGetToken then polls. The id goes out as "ssoSessionId" but must come
// back as "sessionID". It also replaces the "{session}" placeholder in the redirect address, if
// there is one, including in an address set by a fault.
Reply SimService::ssoLogin(const Json& data) {
    const auto email = textArg(data, "email");
    if (!email) {
        return invalid(QStringLiteral("\"email\" must be a text"));
    }
    const ScenarioUser* user = _scenario.findUser(*email);
    if (!user || !user->ssoRedirectUri) {
        return Reply::platform("ERR_SSO_NOT_CONFIGURED");
    }
    const QString session = newId();
    _sso[session] = SsoSession{userIndex(user), nowMs(), _scenario.timing.ssoPendingPolls};
    QString redirect = _faults.foreignAddress.value_or(*user->ssoRedirectUri);
    redirect.replace(QStringLiteral("{session}"),
                     QString::fromLatin1(QUrl::toPercentEncoding(session)));
    return Reply::ok(
        Json{{"ssoSessionId", str(session)}, {"type", "saml"}, {"redirectUri", str(redirect)}});
}

Reply SimService::ssoGetToken(const Json& data) {
    const auto session = textArg(data, "sessionID");
    if (!session) {
        return invalid(QStringLiteral("\"sessionID\" must be a text"));
    }
    auto it = _sso.find(*session);
    if (it == _sso.end()) {
        return Reply::platform("ERR_SSO_SESSION_INVALID");
    }
    if (nowMs() - it->second.createdMs >= _scenario.timing.ssoExpiryMs) {
        _sso.erase(it);
        return Reply::platform("ERR_SSO_SESSION_INVALID");
    }
    // Each early poll uses up one count and gets an ok reply without a token. With two pending
    // polls, the first and second calls come back empty and the third finishes the sign-in.
    if (it->second.pollsLeft > 0) {
        --it->second.pollsLeft;
        return Reply::ok(); // the user has not finished at the identity provider yet
    }
    const int userIdx = it->second.user;
    // The session is used up before the second factor is asked for, so a failed code is retried
    // through the new challenge and not by polling again; a further poll gets
    // ERR_SSO_SESSION_INVALID.
    _sso.erase(it);
    const ScenarioUser& user = _scenario.users[static_cast<std::size_t>(userIdx)];
    if (user.totpKey) {
        const QString mfaId = newId();
        _mfa[mfaId] = MfaChallenge{userIdx, nowMs()};
        return Reply::ok(Json{{"mfaId", str(mfaId)}, {"mfaTypes", Json::array({"totp"})}});
    }
    return signedInAnswer(userIdx);
}

Reply SimService::userInfo() {
    if (!_signedIn) {
        return Reply::platform("ERR_AUTH_REQUIRED");
    }
    return Reply::ok(_scenario.users[static_cast<std::size_t>(*_signedIn)].profile);
}

// A user without a service list gets all services, while an empty list gives none. The pointers
// lead into _scenario.services and hold only as long as that list is not changed.
std::vector<const Json*> SimService::servicesOf(int user) const {
    std::vector<const Json*> out;
    const auto& ids = _scenario.users[static_cast<std::size_t>(user)].serviceIds;
    for (const auto& service : _scenario.services) {
        if (!ids || ids->contains(qstr(service["_id"]))) {
            out.push_back(&service);
        }
    }
    return out;
}

Reply SimService::userServices() {
    if (!_signedIn) {
        return Reply::platform("ERR_AUTH_REQUIRED");
    }
    Json list = Json::array();
    for (const Json* service : servicesOf(*_signedIn)) {
        // withForeignAddress takes its argument by value, so the fault alters a copy and the
        // scenario's record stays as it was.
        list.push_back(withForeignAddress(*service));
    }
    return Reply::ok(Json{{"list", std::move(list)}});
}

// Signs a user in by address alone, skipping the password, verification and second factor. Returns
// an empty text on success and the problem otherwise, as do the other controller methods that
// return a text.
QString SimService::signIn(const QString& email) {
    const ScenarioUser* user = _scenario.findUser(email);
    if (!user) {
        return QStringLiteral("no user %1 in the scenario").arg(email);
    }
    signedInAnswer(userIndex(user));
    return {};
}

void SimService::signOut() {
    userLogout();
}

// --- nodes -----------------------------------------------------------------------------------

Reply SimService::nodesList(const Json& data) {
    if (!_signedIn) {
        return Reply::platform("ERR_AUTH_REQUIRED");
    }
    const auto type = textArg(data, "type");
    if (!type || (*type != u"pu" && *type != u"master" && *type != u"holonode")) {
        return invalid(QStringLiteral("\"type\" must be \"holonode\", \"master\" or \"pu\""));
    }
    Json list = Json::array();
    for (const auto& node : _scenario.nodes) {
        if ((*type == u"pu" && node.pu) || (*type == u"master" && node.master) ||
            (*type == u"holonode" && node.holonode)) {
            list.push_back(node.record);
        }
    }
    return Reply::ok(Json{{"list", std::move(list)}});
}

Reply SimService::nodesCountry() {
    if (!_signedIn) {
        return Reply::platform("ERR_AUTH_REQUIRED");
    }
    Json list = Json::array();
    QStringList seen;
    for (const auto& node : _scenario.nodes) {
        if (!seen.contains(node.country)) {
            seen.append(node.country);
            list.push_back(str(node.country));
        }
    }
    return Reply::ok(Json{{"list", std::move(list)}});
}

// --- routes ----------------------------------------------------------------------------------

Json SimService::routeJson(const Route& route) const {
    Json out{{"id", route.id}};
    for (const char* key : kPositions) {
        out[key] = route.positions.value(key, Json());
    }
    // An unreadable route keeps a readable id, so a client can still stop it by that alone.
    out["status"] = route.unreadable == u"status" ? "ROUTE_SUSPENDED" : str(route.status);
    out["service"] = route.unreadable == u"service" ? Json{{"_id", route.id}, {"nickname", nullptr}}
                                                    : route.service;
    return out;
}

Json SimService::withForeignAddress(Json service) const {
    if (!_faults.foreignAddress) {
        return service;
    }
    // A service whose address is only its localIP gets the address there; one with localURIs
    // gets it taken apart into the first element's parts, which the client puts together.
    const QUrl url(*_faults.foreignAddress);
    // The address fault replaces the whole "localURIs" list by a single element.
    if (!service.contains("localURIs")) {
        service["localIP"] = str(*_faults.foreignAddress);
        return service;
    }
    Json uri = Json::object();
    uri["scheme"] = str(url.scheme());
    uri["host"] = str(url.host());
    const Json& uris = service["localURIs"];
    // The "ip" of the first original element is kept where there is one, since the foreign address
    // supplies only the other parts.
    uri["ip"] = uris.is_array() && !uris.empty() && uris[0].is_object()
                    ? uris[0].value("ip", Json(""))
                    : Json("");
    // QUrl gives -1 when the address names no port, and the key is then left out.
    if (url.port() >= 0) {
        uri["port"] = url.port();
    }
    uri["path"] = str(url.path());
    Json queries = Json::object();
    for (const auto& [key, value] : QUrlQuery(url).queryItems(QUrl::FullyDecoded)) {
        // A query key that occurs twice ends up with its last value, because an object holds one
        // value for each key.
        queries[str(key)] = str(value);
    }
    uri["queries"] = std::move(queries);
    service["localURIs"] = Json::array({std::move(uri)});
    return service;
}

Reply SimService::allRoutes() {
    Json routes = Json::array();
    for (const auto& [id, route] : _routes) {
        routes.push_back(routeJson(route));
    }
    return Reply::ok(Json{{"routes", std::move(routes)}});
}

Reply SimService::route(const Json& data) {
    const auto id = intArg(data, "routeId");
    if (!id) {
        return invalid(QStringLiteral("\"routeId\" must be an integer"));
    }
    auto it = _routes.find(*id);
    // An unknown id is a normal answer with a null "route", unlike routeStop, which reports an
    // error for it.
    return Reply::ok(Json{{"route", it == _routes.end() ? Json() : routeJson(it->second)}});
}

// This sign-in check is also what lets startTunnel read the current user without testing again. A
// missing mode is an empty optional, which equals neither name and so ends at the last reply.
Reply SimService::routeStart(const Json& data) {
    if (!_signedIn) {
        return Reply::platform("ERR_AUTH_REQUIRED");
    }
    const auto mode = textArg(data, "mode");
    if (mode == u"privacy") {
        if (!data.contains("routeConstraint") || !data["routeConstraint"].is_object()) {
            return invalid(QStringLiteral("a privacy route needs a \"routeConstraint\" object"));
        }
        return startPrivacy(data["routeConstraint"]);
    }
    if (mode == u"tunnel") {
        if (!data.contains("service") || !data["service"].is_object()) {
            return invalid(QStringLiteral("a tunnel route needs a \"service\" object"));
        }
        return startTunnel(data["service"]);
    }
    return invalid(QStringLiteral("\"mode\" must be \"privacy\" or \"tunnel\""));
}

// Checks the whole constraint, then fills positions in three rounds: fixed addresses, wanted
// countries, and free choices. The route is stored and its id taken only after all positions are
// filled, so a refusal leaves no trace.
Reply SimService::startPrivacy(const Json& constraint) {
    // Which node list serves which position: the slave (ps2) is a pu node like pu1 and pu2,
    // the master (ps1) comes from the master list and the exit (pr) is a Holonode.
    auto inPool = [](const ScenarioNode& node, const char* position) {
        // The copy makes the comparisons below compare text; two plain character pointers would be
        // compared by address.
        const std::string p = position;
        return p == "ps1" ? node.master : p == "pr" ? node.holonode : node.pu;
    };
    struct Wanted {
        std::optional<QString> ip;
        std::optional<QString> country;
    };
    std::map<std::string, Wanted> wanted;
    for (const char* position : kPositions) {
        Wanted w;
        auto it = constraint.find(position);
        if (it != constraint.end() && !it->is_null()) {
            if (!it->is_object()) {
                return invalid(QStringLiteral("\"%1\" must be an object or null")
                                   .arg(QLatin1String(position)));
            }
            for (const char* key : {"ip", "country"}) {
                if (it->contains(key) && !(*it)[key].is_null() && !(*it)[key].is_string()) {
                    return invalid(QStringLiteral("\"%1\".\"%2\" must be a text or null")
                                       .arg(QLatin1String(position), QLatin1String(key)));
                }
            }
            w.ip = textArg(*it, "ip");
            w.country = textArg(*it, "country");
        }
        wanted[position] = w;
    }
    Json positions = Json::object();
    std::set<QString> used;
    // Fixed addresses first, so that an automatic choice never takes a node asked for by name.
    for (const char* position : kPositions) {
        const auto& ip = wanted[position].ip;
        if (!ip) {
            continue;
        }
        // A fixed address must belong to the pool of its position but need not be active. When a
        // country is given as well, it is ignored.
        const auto node = std::find_if(
            _scenario.nodes.begin(), _scenario.nodes.end(),
            [&](const ScenarioNode& n) { return n.address == *ip && inPool(n, position); });
        if (node == _scenario.nodes.end()) {
            return Reply::platform("ERR_NODE_NOT_FOUND",
                                   QStringLiteral("No node %1 can take the %2 position")
                                       .arg(*ip, QLatin1String(position)));
        }
        // insert reports false for an address already taken, for example when pu1 and pu2 name the
        // same node.
        if (!used.insert(*ip).second) {
            return invalid(QStringLiteral("The route uses the node %1 twice").arg(*ip));
        }
        positions[position] = str(*ip);
    }
    for (int pass = 0; pass < 2; ++pass) {
        for (const char* position : kPositions) {
            const Wanted& w = wanted[position];
            // Pass 0 skips positions without a country and pass 1 those with one. If pu1 is free
            // and pu2 wants a country with a single node, choosing pu1 first could take that node
            // and make pu2 fail.
            if (w.ip || (pass == 0) != w.country.has_value()) {
                continue; // countries in the first pass, automatic positions in the second
            }
            std::vector<const ScenarioNode*> candidates;
            for (const auto& node : _scenario.nodes) {
                if (node.active && inPool(node, position) && !used.count(node.address) &&
                    (!w.country || node.country.compare(*w.country, Qt::CaseInsensitive) == 0)) {
                    candidates.push_back(&node);
                }
            }
            // Must come before the random draw, which needs at least one candidate to index.
            if (candidates.empty()) {
                return Reply::platform("ERR_NOT_ENOUGH_NODES");
            }
            const ScenarioNode* chosen =
                candidates[_rng.bounded(static_cast<quint32>(candidates.size()))];
            used.insert(chosen->address);
            positions[position] = str(chosen->address);
        }
    }
    Route route;
    route.id = _nextRouteId++;
    route.positions = std::move(positions);
    route.service = nullptr;
    route.status = QStringLiteral("PENDING_START");
    const int id = route.id;
    _routes[id] = route;
    appendLog(QStringLiteral("INFO"),
              QStringLiteral("privacy route %1 starting: %2")
                  .arg(id)
                  .arg(QString::fromStdString(_routes[id].positions.dump())));
    announce(id, route.status);
    // The route has to be in the map by now, or scheduleStep would find nothing and set no timer.
    scheduleStep(id, _scenario.timing.routeStartMs, &SimService::stepActive);
    return Reply::ok(Json{{"routeId", id}});
}

Reply SimService::startTunnel(const Json& service) {
    const auto id = textArg(service, "_id");
    if (!id) {
        return invalid(QStringLiteral("the service needs its \"_id\""));
    }
    const Json* known = nullptr;
    // The client's record is used only for its "_id". Permission, the active flag and the nickname
    // are taken from the scenario, so an outdated copy at the client cannot make an offline
    // service look reachable.
    for (const Json* candidate : servicesOf(*_signedIn)) {
        if (qstr((*candidate)["_id"]) == *id) {
            known = candidate;
        }
    }
    if (!known) {
        return Reply::platform("ERR_USER_NOT_PERMITTED");
    }
    if (!(*known)["status"]["active"].get<bool>()) {
        return Reply::sdk(1031, QStringLiteral("%1 is offline").arg(qstr((*known)["nickname"])));
    }
    Route route;
    route.id = _nextRouteId++;
    route.service = service; // echoed exactly as the client sent it
    route.status = QStringLiteral("PENDING_START");
    const int routeId = route.id;
    _routes[routeId] = route;
    appendLog(QStringLiteral("INFO"),
              QStringLiteral("tunnel route %1 starting to %2").arg(routeId).arg(*id));
    announce(routeId, route.status);
    scheduleStep(routeId, _scenario.timing.routeStartMs, &SimService::stepActive);
    return Reply::ok(Json{{"routeId", routeId}});
}

Reply SimService::routeStop(const Json& data) {
    const auto id = intArg(data, "routeId");
    if (!id) {
        return invalid(QStringLiteral("\"routeId\" must be an integer"));
    }
    auto it = _routes.find(*id);
    if (it == _routes.end()) {
        return Reply::platform("ERR_NODE_NOT_FOUND");
    }
    Route& route = it->second;
    // A second stop must not go through setStatus again: that would raise the generation, cancel
    // the pending step and start the wait anew.
    if (route.status == u"PENDING_STOP" || route.status == u"ROUTE_INACTIVE") {
        return Reply::ok(); // already on its way out
    }
    // A route stopped while still starting never becomes active, because this change also cancels
    // its waiting stepActive.
    setStatus(route, QStringLiteral("PENDING_STOP"));
    scheduleStep(*id, _scenario.timing.routeStopMs, &SimService::stepInactive);
    return Reply::ok();
}

void SimService::announce(int routeId, const QString& status) {
    // The event carries its own copy of the data, so it can still be sent after the route has been
    // erased.
    const Json body{{"type", "UserRouteStatus"}, {"routeId", routeId}, {"status", str(status)}};
    // From the event loop: a change caused by a request is announced after its reply.
    QTimer::singleShot(0, this, [this, body] { emit routeEvent(body); });
}

// Raising the generation cancels any step still waiting for this route. A follow-up step must
// therefore be scheduled after this call; one scheduled before it would never run.
void SimService::setStatus(Route& route, const QString& status) {
    ++route.generation;
    route.status = status;
    appendLog(QStringLiteral("INFO"), QStringLiteral("route %1 %2").arg(route.id).arg(status));
    announce(route.id, status);
}

// Each route has at most one live step, as scheduling raises the generation too. From 4, setStatus
// gives 5 and scheduling gives 6, which the timer remembers; a manual status change makes it 7,
// and the timer then finds 6 outdated and does nothing.
void SimService::scheduleStep(int routeId, int delayMs, void (SimService::*step)(int)) {
    auto it = _routes.find(routeId);
    if (it == _routes.end()) {
        return;
    }
    const int generation = ++it->second.generation;
    QTimer::singleShot(delayMs, this, [this, routeId, generation, step] {
        // The route is looked up again by id because it may have been erased during the wait,
        // which would leave a stored reference dangling.
        auto route = _routes.find(routeId);
        if (route != _routes.end() && route->second.generation == generation) {
            (this->*step)(routeId);
        }
    });
}

// Like stepInactive, relies on the timer having just found the route: operator[] would create an
// empty record for an unknown id. With the fault set, the route goes inactive without ever being
// active and is removed later.
void SimService::stepActive(int routeId) {
    Route& route = _routes[routeId];
    if (_faults.routeFail) {
        setStatus(route, QStringLiteral("ROUTE_INACTIVE"));
        scheduleStep(routeId, _scenario.timing.routeRemoveMs, &SimService::stepRemove);
        return;
    }
    setStatus(route, QStringLiteral("ROUTE_ACTIVE"));
}

// With a stop time of 500 ms and a remove time of 1000 ms, a stopped route turns inactive after
// 500 ms and leaves the map after 1500 ms, still listed in between.
void SimService::stepInactive(int routeId) {
    setStatus(_routes[routeId], QStringLiteral("ROUTE_INACTIVE"));
    scheduleStep(routeId, _scenario.timing.routeRemoveMs, &SimService::stepRemove);
}

// Announces ROUTE_INACTIVE even though the timed path has already done so; for a route removed
// directly, this is the one notice the client gets.
void SimService::stepRemove(int routeId) {
    _routes.erase(routeId);
    appendLog(QStringLiteral("INFO"), QStringLiteral("route %1 removed").arg(routeId));
    announce(routeId, QStringLiteral("ROUTE_INACTIVE"));
}

// Any known status may follow any other. The change cancels a waiting step and schedules none, so
// the route stays in this status until something else changes it; even ROUTE_INACTIVE does not
// lead to removal.
QString SimService::setRouteStatus(int routeId, const QString& status) {
    auto it = _routes.find(routeId);
    if (it == _routes.end()) {
        return QStringLiteral("no route %1").arg(routeId);
    }
    if (!routeStatusNames().contains(status)) {
        return QStringLiteral("unknown status %1").arg(status);
    }
    setStatus(it->second, status);
    return {};
}

QString SimService::removeRoute(int routeId) {
    // Tested here because stepRemove would log and announce an id that does not exist.
    if (!_routes.count(routeId)) {
        return QStringLiteral("no route %1").arg(routeId);
    }
    stepRemove(routeId);
    return {};
}

QString SimService::reconnectRoute(int routeId) {
    return setRouteStatus(routeId, _killSwitch ? QStringLiteral("RECONNECTING_WITH_KILLSW")
                                               : QStringLiteral("RECONNECTING"));
}

QString SimService::recoverRoute(int routeId) {
    return setRouteStatus(routeId, QStringLiteral("ROUTE_ACTIVE"));
}

// Builds the events and adds them to the caller's list without sending any. All arguments are
// checked first, so on an error the list is untouched.
QString SimService::flood(int count, std::optional<int> routeId, const QStringList& statuses,
                          std::vector<Json>* events) {
    for (const QString& status : statuses) {
        if (!routeStatusNames().contains(status)) {
            return QStringLiteral("unknown status %1").arg(status);
        }
    }
    if (statuses.isEmpty() || count < 1) {
        return QStringLiteral("usage: flood N [ROUTE [STATUS,STATUS...]]");
    }
    // Without a route named, the first route takes the flood (any id will do when none runs).
    const int id = routeId.value_or(_routes.empty() ? 1 : _routes.begin()->first);
    // The statuses repeat in turn, so five events over two statuses end on index 4 % 2 = 0, the
    // first one. The check for an empty list above also keeps this from dividing by zero.
    const QString last = statuses[(count - 1) % statuses.size()];
    if (auto it = _routes.find(id); it != _routes.end()) {
        // The record agrees with the last event, and no timed step undoes it.
        ++it->second.generation;
        it->second.status = last;
    }
    appendLog(QStringLiteral("INFO"),
              QStringLiteral("route %1: %2 status events, ending %3").arg(id).arg(count).arg(last));
    events->reserve(static_cast<std::size_t>(count));
    for (int i = 0; i < count; ++i) {
        events->push_back(Json{{"type", "UserRouteStatus"},
                               {"routeId", id},
                               {"status", str(statuses[i % statuses.size()])}});
    }
    return {};
}

// Brings the routes in line with the unreadable-route fault. Returns the id of a newly made route,
// or 0 when none was made, including when clearing the fault removed some.
int SimService::syncFaults() {
    if (_faults.unreadableRoute.isEmpty()) {
        // Ids are collected first because stepRemove erases from the map, which would break a loop
        // running over it.
        std::vector<int> broken;
        for (const auto& [id, route] : _routes) {
            if (!route.unreadable.isEmpty()) {
                broken.push_back(id);
            }
        }
        for (int id : broken) {
            stepRemove(id);
        }
        return 0;
    }
    if (!_faults.unreadableRoutePending) {
        return 0;
    }
    // Clearing the flag makes one request produce one route, however often this runs. The new
    // route starts out active with no timed step, so it stays until it is stopped or removed or
    // the fault is cleared.
    _faults.unreadableRoutePending = false;
    Route route;
    route.id = _nextRouteId++;
    route.service = nullptr;
    route.status = QStringLiteral("ROUTE_ACTIVE");
    route.unreadable = _faults.unreadableRoute;
    const int id = route.id;
    _routes[id] = route;
    appendLog(QStringLiteral("INFO"),
              QStringLiteral("route %1 up (unreadable: broken %2)").arg(id).arg(route.unreadable));
    announce(id, route.status);
    return id;
}

// Sends no events and writes no log. The id counter is not reset, so a timer left from a dropped
// route cannot hit a new one with the same id.
void SimService::dropAllRoutes() {
    _routes.clear(); // pending steps find nothing and do nothing
}

// Shows a controller the current state, including settings changed since the start. Without a
// signed-in user, "signedIn" is null.
Json SimService::stateJson() const {
    Json routes = Json::array();
    for (const auto& [id, route] : _routes) {
        Json record = routeJson(route);
        if (!route.unreadable.isEmpty()) {
            // Tests and people see what the route really is, and how the client sees it broken.
            record["status"] = str(route.status);
            record["service"] = route.service;
            record["unreadable"] = str(route.unreadable);
        }
        routes.push_back(std::move(record));
    }
    return Json{{"signedIn",
                 _signedIn ? Json(str(_scenario.users[static_cast<std::size_t>(*_signedIn)].email))
                           : Json()},
                {"routes", std::move(routes)},
                {"connectionSettings",
                 Json{{"autoReconnect", _autoReconnect}, {"killSwitch", _killSwitch}}},
                {"sdkConfig", _sdkConfig},
                {"timing", _scenario.timing.toJson()}};
}

} // namespace veltrane::sim
