/*
 * Reads a scenario from JSON and checks it strictly, so that a mistake stops the load with a
 * message naming the place instead of showing up later as odd behaviour. Scenario::load() parses
 * the file and passes the tree to fromJson(), which walks the sections and hands users, nodes and
 * services to a reader or checker for each entry. The small typed getters throw ScenarioError
 * through fail(), and a `where` text grows along the way down to say which entry was wrong. Timing
 * and the SDK configuration check report problems by return value instead, which lets callers word
 * the error.
 */
#include "tools/veltraned_sim/scenario.h"

#include "tools/veltraned_sim/totp.h"

#include <QFile>

namespace veltrane::sim {

namespace {

// Always throws; [[noreturn]] lets the getters below use the value right after their check without
// an else branch. The message reads like "x.json: nodes[0].status: "active" must be true or
// false".
[[noreturn]] void fail(const QString& where, const QString& what) {
    throw ScenarioError((where + QStringLiteral(": ") + what).toStdString());
}

// A required text: a missing key, null or another type fails, but an empty text passes. Some
// callers drop the result and use this only as a check.
QString text(const Json& object, const char* key, const QString& where) {
    auto it = object.find(key);
    if (it == object.end() || !it->is_string()) {
        fail(where, QStringLiteral("\"%1\" must be a text").arg(QLatin1String(key)));
    }
    return QString::fromStdString(it->get<std::string>());
}

// A missing key and null both give nullopt, while an empty text is a value of its own. Another
// type is an error, not an absence.
std::optional<QString> optionalText(const Json& object, const char* key, const QString& where) {
    auto it = object.find(key);
    if (it == object.end() || it->is_null()) {
        return std::nullopt;
    }
    if (!it->is_string()) {
        fail(where, QStringLiteral("\"%1\" must be a text or null").arg(QLatin1String(key)));
    }
    return QString::fromStdString(it->get<std::string>());
}

// Accepts only JSON true and false; 1 or "true" fails, and so does a missing key.
bool boolean(const Json& object, const char* key, const QString& where) {
    auto it = object.find(key);
    if (it == object.end() || !it->is_boolean()) {
        fail(where, QStringLiteral("\"%1\" must be true or false").arg(QLatin1String(key)));
    }
    return it->get<bool>();
}

// The result refers into `parent`, so it is valid only while that tree lives and is not changed.
const Json& object(const Json& parent, const char* key, const QString& where) {
    auto it = parent.find(key);
    if (it == parent.end() || !it->is_object()) {
        fail(where, QStringLiteral("\"%1\" must be an object").arg(QLatin1String(key)));
    }
    return *it;
}

// Splits a user entry in two: the settings that steer the simulator go to fields of their own, and
// the rest becomes the profile. Throws at the first problem.
ScenarioUser readUser(const Json& user, const QString& where) {
    if (!user.is_object()) {
        fail(where, QStringLiteral("a user must be an object"));
    }
    ScenarioUser out;
    // Checked for presence and type only; the values stay in the profile, which is copied from the
    // entry below.
    for (const char* key : {"_id", "name", "email", "plan", "cancels"}) {
        text(user, key, where);
    }
    out.email = text(user, "email", where);
    out.password = optionalText(user, "password", where);
    if (auto secret = optionalText(user, "totpSecret", where)) {
        auto key = decodeBase32(*secret);
        // Text that decodes to no bytes is refused as well, so a totpKey that is set always has at
        // least one byte.
        if (!key || key->isEmpty()) {
            fail(where, QStringLiteral("\"totpSecret\" must be base32 text"));
        }
        out.totpKey = *key;
    }
    out.mfaTestCode = optionalText(user, "mfaTestCode", where);
    // Tested after the secret has been read, because the rule depends on totpKey: a test code
    // without a key is refused.
    if (out.mfaTestCode && !out.totpKey) {
        fail(where, QStringLiteral("\"mfaTestCode\" needs a \"totpSecret\""));
    }
    // A null "sso" counts as absent, but an object must bring its "redirectUri".
    if (user.contains("sso") && !user["sso"].is_null()) {
        out.ssoRedirectUri = text(object(user, "sso", where), "redirectUri", where + ".sso");
    }
    if (user.contains("verified")) {
        out.verified = boolean(user, "verified", where);
    }
    // Missing or null leaves serviceIds as constructed, while an empty list is assigned like any
    // other. The ids are checked to be texts here, not looked up among the scenario's services.
    if (user.contains("services") && !user["services"].is_null()) {
        if (!user["services"].is_array()) {
            fail(where, QStringLiteral("\"services\" must be a list of service ids"));
        }
        QStringList ids;
        for (const auto& id : user["services"]) {
            if (!id.is_string()) {
                fail(where, QStringLiteral("\"services\" must be a list of service ids"));
            }
            ids.append(QString::fromStdString(id.get<std::string>()));
        }
        out.serviceIds = ids;
    }
    // Each user needs at least one way to sign in; having both is allowed.
    if (!out.password && !out.ssoRedirectUri) {
        fail(where, QStringLiteral("a user needs a \"password\" or \"sso\""));
    }
    // The profile starts as a full copy, so keys unknown to this reader are kept. The keys erased
    // next are the ones read above for the simulator, among them the password and the TOTP secret.
    // Erasing a key that is absent does nothing. A new simulator-only key must be added to the
    // list, or it stays in the profile.
    out.profile = user;
    for (const char* key :
         {"password", "totpSecret", "mfaTestCode", "sso", "verified", "services"}) {
        out.profile.erase(key);
    }
    return out;
}

// Copies the values the simulator needs into fields and keeps the entry as the record. "_id" and
// "masterCompatible" are only checked here and stay in the record.
ScenarioNode readNode(const Json& node, const QString& where) {
    if (!node.is_object()) {
        fail(where, QStringLiteral("a node must be an object"));
    }
    ScenarioNode out;
    text(node, "_id", where);
    out.address = text(node, "address", where);
    boolean(node, "masterCompatible", where);
    out.active = boolean(object(node, "status", where), "active", where + ".status");
    const Json& location = object(node, "location", where);
    out.country = text(location, "country", where + ".location");
    for (const char* key : {"lat", "lng"}) {
        // The client reads coordinates as reals only: 48 fails where 48.0 reads.
        if (!location.contains(key) || !location[key].is_number_float()) {
            fail(where + ".location",
                 QStringLiteral("\"%1\" must be a real written with a fraction")
                     .arg(QLatin1String(key)));
        }
    }
    // The tests run left to right, so "types" is looked up only once it is known to exist. An
    // empty list is refused, so each node gets at least one of the three types.
    if (!node.contains("types") || !node["types"].is_array() || node["types"].empty()) {
        fail(where, QStringLiteral("\"types\" must list \"pu\", \"master\" and/or \"holonode\""));
    }
    for (const auto& type : node["types"]) {
        // An element that is not a text becomes an empty name and so ends in the same error as an
        // unknown type. Naming a type twice just sets its flag again.
        const std::string name = type.is_string() ? type.get<std::string>() : std::string();
        if (name == "pu") {
            out.pu = true;
        } else if (name == "master") {
            out.master = true;
        } else if (name == "holonode") {
            out.holonode = true;
        } else {
            fail(where, QStringLiteral("unknown node type in \"types\""));
        }
    }
    // The record is the entry without "types", which now lives in the three flags; all other keys
    // are kept, known or not.
    out.record = node;
    out.record.erase("types");
    return out;
}

// Only checks: it returns nothing, and fromJson() stores the entry unchanged afterwards. Throws at
// the first field that is missing or of the wrong type.
void checkService(const Json& service, const QString& where) {
    if (!service.is_object()) {
        fail(where, QStringLiteral("a service must be an object"));
    }
    for (const char* key : {"_id", "nickname", "publicIP", "localIP"}) {
        text(service, key, where);
    }
    boolean(object(service, "status", where), "active", where + ".status");
    text(object(service, "tenant", where), "name", where + ".tenant");
    if (service.contains("localURIs") && !service["localURIs"].is_null()) {
        const Json& uris = service["localURIs"];
        // The size is tested before uris[0] is touched. Only the first element is checked; later
        // ones are kept as they are.
        if (!uris.is_array() || uris.empty() || !uris[0].is_object()) {
            fail(where,
                 QStringLiteral("\"localURIs\" must be a list whose first element is an object"));
        }
        text(uris[0], "ip", where + ".localURIs[0]");
    }
}

} // namespace

// Used for both the scenario's "timing" section and --timing. Zero is allowed; a negative value or
// an unknown name returns false and changes nothing.
bool Timing::set(const QString& name, int value) {
    if (value < 0) {
        return false;
    }
    // Maps each name to the address of this object's own field, so the map is built anew on each
    // call. A new timing value has to be added here, in names() and in toJson(), or it can't be
    // set, is missing from the error messages or is not reported.
    const std::map<QString, int*> fields{{QStringLiteral("routeStartMs"), &routeStartMs},
                                         {QStringLiteral("routeStopMs"), &routeStopMs},
                                         {QStringLiteral("routeRemoveMs"), &routeRemoveMs},
                                         {QStringLiteral("restartMs"), &restartMs},
                                         {QStringLiteral("mfaExpiryMs"), &mfaExpiryMs},
                                         {QStringLiteral("ssoPendingPolls"), &ssoPendingPolls},
                                         {QStringLiteral("ssoExpiryMs"), &ssoExpiryMs}};
    auto it = fields.find(name);
    if (it == fields.end()) {
        return false;
    }
    *it->second = value;
    return true;
}

// The names set() accepts, which the error messages list for the user.
QStringList Timing::names() {
    return {QStringLiteral("routeStartMs"),  QStringLiteral("routeStopMs"),
            QStringLiteral("routeRemoveMs"), QStringLiteral("restartMs"),
            QStringLiteral("mfaExpiryMs"),   QStringLiteral("ssoPendingPolls"),
            QStringLiteral("ssoExpiryMs")};
}

// The keys are the names set() accepts, so the result has the form of a scenario's "timing"
// section.
Json Timing::toJson() const {
    return Json{{"routeStartMs", routeStartMs},   {"routeStopMs", routeStopMs},
                {"routeRemoveMs", routeRemoveMs}, {"restartMs", restartMs},
                {"mfaExpiryMs", mfaExpiryMs},     {"ssoPendingPolls", ssoPendingPolls},
                {"ssoExpiryMs", ssoExpiryMs}};
}

// Built on the first call and kept until the program ends, so the reference stays valid. Names are
// compared with case: "Info" is accepted, "info" is not.
const QStringList& sdkLogLevels() {
    static const QStringList levels{QStringLiteral("Data"),    QStringLiteral("Trace"),
                                    QStringLiteral("Debug"),   QStringLiteral("Info"),
                                    QStringLiteral("Warning"), QStringLiteral("Error"),
                                    QStringLiteral("None")};
    return levels;
}

// Returns an empty text when the configuration is acceptable, else the problem. It does not throw,
// so the caller decides how to report it.
QString checkSdkConfig(const Json& config) {
    if (!config.is_object()) {
        return QStringLiteral("the configuration must be an object");
    }
    // The order matters: operator[] on a const object must not be used with a missing key, and
    // get<std::string>() throws on another type.
    if (!config.contains("logLevel") || !config["logLevel"].is_string() ||
        !sdkLogLevels().contains(QString::fromStdString(config["logLevel"].get<std::string>()))) {
        return QStringLiteral("\"logLevel\" must be one of ") +
               sdkLogLevels().join(QStringLiteral(", "));
    }
    if (config.contains("sdkNodePort") && !config["sdkNodePort"].is_null()) {
        const Json& port = config["sdkNodePort"];
        // Read as long long so that the range test sees the full number: 65616 is refused, whereas
        // cut to 16 bits it would pass as 80. A real such as 80.0 is refused too, because it is
        // not an integer in JSON terms.
        if (!port.is_number_integer() || port.get<long long>() < 1 ||
            port.get<long long>() > 65535) {
            return QStringLiteral("\"sdkNodePort\" must be null or a port number from 1 to 65535");
        }
    }
    return {};
}

Scenario Scenario::load(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        throw ScenarioError(
            QStringLiteral("%1: cannot open: %2").arg(path, file.errorString()).toStdString());
    }
    const QByteArray bytes = file.readAll();
    // The last argument turns parse exceptions off, so bad syntax gives a discarded value, which
    // becomes a ScenarioError naming the file.
    Json root = Json::parse(bytes.constBegin(), bytes.constEnd(), nullptr, false);
    if (root.is_discarded()) {
        throw ScenarioError(QStringLiteral("%1: not valid JSON").arg(path).toStdString());
    }
    Scenario scenario = fromJson(root, path);
    scenario.path = path;
    return scenario;
}

// Every top-level section is optional, so {} is a valid scenario with default values. `origin`
// serves only to begin the error messages. The first problem throws, so a caller never gets a
// half-filled scenario.
Scenario Scenario::fromJson(const Json& root, const QString& origin) {
    if (!root.is_object()) {
        fail(origin, QStringLiteral("the scenario must be a JSON object"));
    }
    Scenario s;
    if (root.contains("service")) {
        const Json& service = object(root, "service", origin);
        const QString where = origin + QStringLiteral(": service");
        s.latestVersion = optionalText(service, "latestVersion", where);
        s.ciCommitSHA = optionalText(service, "ciCommitSHA", where);
        s.preBootError = optionalText(service, "preBootError", where);
        s.platform = optionalText(service, "platform", where);
        // A single text is split at each newline with empty lines kept, so "a\nb\n" gives "a", "b"
        // and "". In a list, each element is one entry and is not split.
        if (service.contains("log")) {
            const Json& log = service["log"];
            if (log.is_string()) {
                s.log = QString::fromStdString(log.get<std::string>()).split(u'\n');
            } else if (log.is_array()) {
                for (const auto& line : log) {
                    if (!line.is_string()) {
                        fail(where, QStringLiteral("\"log\" must be a text or a list of texts"));
                    }
                    s.log.append(QString::fromStdString(line.get<std::string>()));
                }
            } else {
                fail(where, QStringLiteral("\"log\" must be a text or a list of texts"));
            }
        }
        if (service.contains("sdkConfig")) {
            const QString problem = checkSdkConfig(service["sdkConfig"]);
            if (!problem.isEmpty()) {
                fail(where + QStringLiteral(".sdkConfig"), problem);
            }
            // Rebuilt from the two known keys, so others are dropped and "sdkNodePort" is present
            // in the result, as null when the file leaves it out.
            s.sdkConfig = Json{{"logLevel", service["sdkConfig"]["logLevel"]},
                               {"sdkNodePort", service["sdkConfig"].value("sdkNodePort", Json())}};
        }
        // The section may be missing, but once given it needs both settings, because boolean()
        // fails on a missing key.
        if (service.contains("connectionSettings")) {
            const Json& settings = object(service, "connectionSettings", where);
            s.autoReconnect =
                boolean(settings, "autoReconnect", where + QStringLiteral(".connectionSettings"));
            s.killSwitch =
                boolean(settings, "killSwitch", where + QStringLiteral(".connectionSettings"));
        }
    }
    if (root.contains("timing")) {
        const Json& timing = object(root, "timing", origin);
        for (auto it = timing.begin(); it != timing.end(); ++it) {
            // set() is reached only for integers, so 1.5 or "100" is refused by the type test, and
            // -1 or an unknown name by set() itself.
            if (!it->is_number_integer() ||
                !s.timing.set(QString::fromStdString(it.key()), it->get<int>())) {
                fail(origin + QStringLiteral(": timing"),
                     QStringLiteral("\"%1\" is not one of %2 with a whole number from 0 up")
                         .arg(QString::fromStdString(it.key()),
                              Timing::names().join(QStringLiteral(", "))));
            }
        }
    }
    if (root.contains("users")) {
        if (!root["users"].is_array()) {
            fail(origin, QStringLiteral("\"users\" must be a list"));
        }
        // Counted by index so that an error can name the entry, as in "x.json: users[1]: ...",
        // counting from 0.
        for (std::size_t i = 0; i < root["users"].size(); ++i) {
            s.users.push_back(
                readUser(root["users"][i], origin + QStringLiteral(": users[%1]").arg(i)));
        }
    }
    if (root.contains("nodes")) {
        if (!root["nodes"].is_array()) {
            fail(origin, QStringLiteral("\"nodes\" must be a list"));
        }
        for (std::size_t i = 0; i < root["nodes"].size(); ++i) {
            s.nodes.push_back(
                readNode(root["nodes"][i], origin + QStringLiteral(": nodes[%1]").arg(i)));
        }
    }
    if (root.contains("services")) {
        if (!root["services"].is_array()) {
            fail(origin, QStringLiteral("\"services\" must be a list"));
        }
        for (std::size_t i = 0; i < root["services"].size(); ++i) {
            // Checked before it is copied, so the stored services have all passed checkService().
            checkService(root["services"][i], origin + QStringLiteral(": services[%1]").arg(i));
            s.services.push_back(root["services"][i]);
        }
    }
    // Must come after the users are read, because findUser() searches s.users. Without
    // "startingUser" the value stays unset and the check is skipped.
    s.startingUser = optionalText(root, "startingUser", origin);
    if (s.startingUser && !s.findUser(*s.startingUser)) {
        fail(origin, QStringLiteral("\"startingUser\" names no user of the scenario"));
    }
    return s;
}

// Ignores case, and spaces around the text searched for but not around the stored one. If two
// users share an email, the first in the list is found. Returns nullptr when there is no match;
// otherwise the pointer refers into `users` and is valid only while that list is unchanged.
const ScenarioUser* Scenario::findUser(const QString& email) const {
    const QString wanted = email.trimmed();
    for (const auto& user : users) {
        if (user.email.compare(wanted, Qt::CaseInsensitive) == 0) {
            return &user;
        }
    }
    return nullptr;
}

} // namespace veltrane::sim
