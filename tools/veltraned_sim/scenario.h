#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <map>
#include <nlohmann/json.hpp>
#include <optional>
#include <stdexcept>
#include <vector>

namespace veltrane::sim {

using Json = nlohmann::ordered_json;

struct ScenarioError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// Delays and counts that shape how the service behaves over time. Every value can be changed
// from the command line (--timing NAME=VALUE) and at run time (the `timing` command).
struct Timing {
    int routeStartMs = 1500;  // PENDING_START -> ROUTE_ACTIVE
    int routeStopMs = 800;    // PENDING_STOP -> ROUTE_INACTIVE
    int routeRemoveMs = 400;  // ROUTE_INACTIVE -> removed
    int restartMs = 2000;     // do_restart_service: sockets gone for this long
    int mfaExpiryMs = 300000; // a second-factor challenge is answerable for this long
    int ssoPendingPolls = 2;  // token polls answered "not yet" before the signed-in answer
    int ssoExpiryMs = 600000; // a single-sign-on session is pollable for this long

    // Sets one value by name; false for an unknown name or a negative value.
    bool set(const QString& name, int value);
    static QStringList names();
    Json toJson() const;
};

struct ScenarioUser {
    Json profile; // what get_platform_user_info answers: the user object without the sim's keys
    QString email;
    std::optional<QString> password;
    std::optional<QByteArray> totpKey; // a second factor is asked for when set
    std::optional<QString> mfaTestCode;
    std::optional<QString> ssoRedirectUri; // single sign-on is configured when set
    bool verified = true;
    std::optional<QStringList> serviceIds; // none: every service of the scenario
};

struct ScenarioNode {
    Json record; // sent as is, less the sim's "types" key
    QString address;
    QString country;
    bool active = true;
    bool pu = false;
    bool master = false;
    bool holonode = false;
};

struct Scenario {
    QString path;
    std::vector<ScenarioUser> users;
    std::vector<ScenarioNode> nodes;
    std::vector<Json> services;
    std::optional<QString> startingUser;
    std::optional<QString> latestVersion;
    std::optional<QString> ciCommitSHA;
    std::optional<QString> preBootError;
    std::optional<QString> platform;
    QStringList log;
    Json sdkConfig = Json{{"logLevel", "Info"}, {"sdkNodePort", nullptr}};
    bool autoReconnect = false;
    bool killSwitch = false;
    Timing timing;

    // Reads and checks a scenario file; throws ScenarioError naming what is wrong and where.
    static Scenario load(const QString& path);
    static Scenario fromJson(const Json& root, const QString& origin);

    const ScenarioUser* findUser(const QString& email) const;
};

// The seven service log levels, in their wire spelling.
const QStringList& sdkLogLevels();
// Checks an SDK configuration object; returns the problem, or an empty text.
QString checkSdkConfig(const Json& config);

} // namespace veltrane::sim
