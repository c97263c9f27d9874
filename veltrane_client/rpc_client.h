#pragma once

#include "veltrane_client/channel_desktop.h"
#include "veltrane_models/node_model.h"
#include "veltrane_models/route_constraint_model.h"
#include "veltrane_models/route_model.h"
#include "veltrane_models/service_model.h"
#include "veltrane_models/signin_model.h"
#include "veltrane_models/tenant_access_model.h"
#include "veltrane_models/user_model.h"
#include "veltrane_models/version_model.h"
#include "veltrane_runtime/rpc_transport.h"
#include "veltrane_shared/rpc_procedures.h"

#include <QObject>
#include <QSet>
#include <QTimer>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <qcoro/qcorotask.h>
#include <vector>

namespace veltrane {

// The one way into the background service: one asynchronous operation per service function,
// and the route status events it pushes. Each boot hands it a fresh transport through start().
class RPCClient : public QObject {
    Q_OBJECT
public:
    using RouteStatusHandler = std::function<void(const UserRouteEventArgs&)>;

    static RPCClient& instance();

    // Life cycle.
    QCoro::Task<void> start(std::shared_ptr<RPCTransport> transport);
    QCoro::Task<void> stop();
    void reset();

    // Called when the event stream of the current link ends, i.e. the link to the service was
    // lost (the application's crash handling). Not called for a link the program ended itself.
    void setLinkLostHandler(std::function<void()> handler) {
        _linkLostHandler = std::move(handler);
    }

    // Called with the procedure's name whenever the platform refuses a request because nobody
    // is signed in (ERR_AUTH_REQUIRED), before the refusal reaches the caller: the service may
    // end a session on its own, and whichever request notices it first tells the window.
    void setSessionRefusedHandler(std::function<void(const QString& procedure)> handler) {
        _sessionRefusedHandler = std::move(handler);
    }

    // routeStatusEvent: handlers run in the order they were added.
    void addRouteStatusHandler(RouteStatusHandler handler);
    qsizetype routeStatusHandlerCount() const {
        return static_cast<qsizetype>(_routeStatusHandlers.size());
    }

    // Operations.
    QCoro::Task<ServiceInfo> getServiceInfo();
    QCoro::Task<VeltraneUser> getCurrentUser();
    QCoro::Task<PlatformSigninResponse> userSignin(QString email, QString password);
    QCoro::Task<PlatformSigninResponse> userResponseMFA(QString mfaId, QString code);
    QCoro::Task<SSOSession> userSSOLogin(QString email);
    QCoro::Task<SSOGetTokenResponse> userSSOGetToken(QString sessionID);
    // Opens the web console's sign-up page; nothing goes to the service. Throws GeneralError
    // when no browser could be started. Opening a page is the desktop's business, so this one
    // is defined by the window's layer (veltrane_app/signup_page.cpp), and only programs that
    // link it can call it: the client core stays free of Qt GUI.
    void userSignup();
    QCoro::Task<void> userSignout();
    QCoro::Task<VeltraneVersion> getLatestVersion();
    QCoro::Task<QList<VeltraneRoute>> getAllRoutes();
    QCoro::Task<std::optional<VeltraneRoute>> getRoute(qint64 routeId);
    QCoro::Task<RouteStartResponse> startPrivacyRoute(VeltraneRouteConstraint constraint);
    QCoro::Task<RouteStartResponse> startTunnelRoute(VeltraneTenantAccess access);
    QCoro::Task<void> stopRoute(qint64 routeId);
    // Asks for every route and stops each, all stops sent before any answer is awaited. Routes
    // in `alreadyStopped` had their stop sent by the caller and are left out.
    QCoro::Task<void> stopAllRoutes(QSet<qint64> alreadyStopped = {});
    QCoro::Task<VeltraneNodeList> getListHolo();
    QCoro::Task<VeltraneNodeList> getListMaster();
    QCoro::Task<VeltraneNodeList> getListSnodes();
    QCoro::Task<void> setConnectionSettings(VeltraneSDKConnSettings settings);
    QCoro::Task<SDKConfig> getSDKConfig();
    QCoro::Task<void> setSDKConfig(SDKConfig config);
    QCoro::Task<void> restartService();
    QCoro::Task<ServiceLog> getServiceLog();
    QCoro::Task<QList<VeltraneTenantAccess>> getUserInvisibleServices();

    // Sends `request` and reads the reply (the shared path of every operation above).
    QCoro::Task<std::unique_ptr<IProcedureResponse>>
    _makeRPCRequest(const IProcedureRequest& request);

    // Sends `request` and returns the "data" object of a successful reply (the service's
    // refusals are thrown as their error records).
    QCoro::Task<Json> _requestData(const IProcedureRequest& request);

    bool hasLink() const { return _link != nullptr; }

    // How long a link may stay silent while a request waits before it counts as lost (30 s;
    // shorter in tests). Bytes of a reply still under way count as life.
    void setLinkTimeout(std::chrono::milliseconds timeout) { _linkTimeout = timeout; }
    std::chrono::milliseconds linkTimeout() const { return _linkTimeout; }

private:
    RPCClient() = default;

    struct Link {
        std::shared_ptr<RPCTransport> transport;
        std::unique_ptr<MethodChannelDesktop> channelMethod;
        std::unique_ptr<EventChannelDesktop> channelEvent;
        // Set when the program itself ends this link (reset, stop): its end is no loss.
        bool endedByUs = false;
        // Runs while a request waits; restarted by every byte that arrives.
        std::unique_ptr<QTimer> watchdog;
    };

    template <typename Response> QCoro::Task<Response> request(const IProcedureRequest& request);
    QCoro::Task<VeltraneNodeList> getNodeList(VeltraneNodeCompat type);
    void onEvent(const QString& body);
    void onStreamEnd(Link* link);
    // The current link is gone (closed by the service, or silent for too long).
    void linkLost();
    // Bytes or a line arrived on `link`: while requests wait, the silence count starts anew.
    void onLinkActivity(Link* link);
    void onLinkSilent(Link* link);
    // Ends the current link (without waiting) and keeps it until its transport has stopped.
    void retireLink();

    std::shared_ptr<Link> _link;
    std::vector<std::shared_ptr<Link>> _retired;
    std::vector<RouteStatusHandler> _routeStatusHandlers;
    std::function<void()> _linkLostHandler;
    std::function<void(const QString&)> _sessionRefusedHandler;
    std::chrono::milliseconds _linkTimeout{30000};
};

} // namespace veltrane
