#pragma once

#include "tools/veltraned_sim/faults.h"
#include "tools/veltraned_sim/scenario.h"

#include <QElapsedTimer>
#include <QObject>
#include <QRandomGenerator>
#include <map>
#include <optional>

namespace veltrane::sim {

// The 23 procedure names in their wire spelling, in catalogue order.
const QStringList& procedureNames();
// The six route status names.
const QStringList& routeStatusNames();

// The answer to one request: success with a data object, or a failure of one of the three
// error classes with its error object.
struct Reply {
    enum class Kind { Ok, Platform, Sdk, Generic };
    Kind kind = Kind::Ok;
    Json data = Json::object();

    static Reply ok(Json data = Json::object());
    static Reply platform(const char* code, const QString& message = {});
    static Reply sdk(int code, const QString& message = {});
    static Reply generic(const QString& error, const QString& stack = {});
    static Reply fromRefusal(const Refusal& refusal);
    // "ok", "platform", "sdk" or "generic".
    const char* className() const;
};

// What the service knows and does: accounts and the signed-in user, nodes, organisation
// services, routes with their status walks, settings, log and versions. It does no I/O; the
// server feeds it requests and forwards its route events. Its state lives as long as the
// process, so a client that connects again finds itself signed in and its routes running.
class SimService : public QObject {
    Q_OBJECT
public:
    SimService(Scenario scenario, Faults& faults, QObject* parent = nullptr);

    Reply handle(const QString& procedure, const Json& data);

    // Commands from tests and people. Each returns an empty text on success, else why not.
    QString setRouteStatus(int routeId, const QString& status);
    QString removeRoute(int routeId);
    QString reconnectRoute(int routeId);
    QString recoverRoute(int routeId);
    QString signIn(const QString& email);
    void signOut();
    // A restart: the routes are gone (no events: nobody is connected to hear them).
    void dropAllRoutes();
    // `count` status events of route `routeId` (default: the first route), the statuses taken
    // in turn from `statuses`, for the caller to push at once; a route of that id ends with the
    // last one (its walk stops). Returns why not, or an empty text.
    QString flood(int count, std::optional<int> routeId, const QStringList& statuses,
                  std::vector<Json>* events);
    // Brings the routes in line with the faults: makes the route the unreadable-route fault asks
    // for, or removes such routes once the fault is cleared. Returns the new route's id, or 0.
    int syncFaults();

    Timing& timing() { return _scenario.timing; }
    void setSeed(quint32 seed) { _rng.seed(seed); }
    void appendLog(const QString& level, const QString& message);
    Json stateJson() const;

signals:
    // A route status event body, to be pushed to every connected client.
    void routeEvent(const veltrane::sim::Json& body);
    // Emitted (from the event loop, after the reply) when a client asked for a restart.
    void restartRequested();

private:
    struct Route {
        int id = 0;
        Json positions = Json::object(); // pu1, pu2, ps1, ps2, pr: addresses or null
        Json service;                    // the tunnel's service object as the client sent it
        QString status;
        int generation = 0; // bumped whenever a pending timed step must be forgotten
        // "status" or "service": the record is written broken that way (unreadable-route).
        QString unreadable;
    };
    struct MfaChallenge {
        int user = 0;
        qint64 createdMs = 0;
    };
    struct SsoSession {
        int user = 0;
        qint64 createdMs = 0;
        int pollsLeft = 0;
    };

    Reply serviceInfo();
    Reply nodesList(const Json& data);
    Reply nodesCountry();
    Reply connectionSettings();
    Reply setConnectionSettings(const Json& data);
    Reply sdkConfig();
    Reply setSdkConfig(const Json& data);
    Reply allRoutes();
    Reply route(const Json& data);
    Reply routeStart(const Json& data);
    Reply routeStop(const Json& data);
    Reply log();
    Reply restart();
    Reply latestVersion();
    Reply userLogin(const Json& data);
    Reply userMfa(const Json& data);
    Reply userLogout();
    Reply ssoLogin(const Json& data);
    Reply ssoGetToken(const Json& data);
    Reply userInfo();
    Reply userServices();

    Reply startPrivacy(const Json& constraint);
    Reply startTunnel(const Json& service);
    Reply signedInAnswer(int user);
    std::vector<const Json*> servicesOf(int user) const;
    int userIndex(const ScenarioUser* user) const;
    Json routeJson(const Route& route) const;
    // A service object with the scheme fault's address in place of its local address.
    Json withForeignAddress(Json service) const;
    void setStatus(Route& route, const QString& status);
    void scheduleStep(int routeId, int delayMs, void (SimService::*step)(int));
    void stepActive(int routeId);
    void stepInactive(int routeId);
    void stepRemove(int routeId);
    void announce(int routeId, const QString& status);
    qint64 nowMs() const { return _clock.elapsed(); }

    Scenario _scenario;
    Faults& _faults;
    QElapsedTimer _clock;
    QRandomGenerator _rng;
    std::optional<int> _signedIn;
    std::map<QString, MfaChallenge> _mfa;
    std::map<QString, SsoSession> _sso;
    std::map<int, Route> _routes;
    int _nextRouteId = 1;
    bool _autoReconnect = false;
    bool _killSwitch = false;
    Json _sdkConfig;
    QStringList _runtimeLog;
};

} // namespace veltrane::sim
