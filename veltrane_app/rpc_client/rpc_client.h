#pragma once

#include "veltrane_app/rpc_client/channel_desktop.h"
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
    // when no browser could be started.
    void userSignup();
    QCoro::Task<void> userSignout();
    QCoro::Task<VeltraneVersion> getLatestVersion();
    QCoro::Task<QList<VeltraneRoute>> getAllRoutes();
    QCoro::Task<std::optional<VeltraneRoute>> getRoute(qint64 routeId);
    QCoro::Task<RouteStartResponse> startPrivacyRoute(VeltraneRouteConstraint constraint);
    QCoro::Task<RouteStartResponse> startTunnelRoute(VeltraneTenantAccess access);
    QCoro::Task<void> stopRoute(qint64 routeId);
    QCoro::Task<void> stopAllRoutes();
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

    bool hasLink() const { return _link != nullptr; }

private:
    RPCClient() = default;

    struct Link {
        std::shared_ptr<RPCTransport> transport;
        std::unique_ptr<MethodChannelDesktop> channelMethod;
        std::unique_ptr<EventChannelDesktop> channelEvent;
        // Set when the program itself ends this link (reset, stop): its end is no loss.
        bool endedByUs = false;
    };

    template <typename Response> QCoro::Task<Response> request(const IProcedureRequest& request);
    QCoro::Task<VeltraneNodeList> getNodeList(VeltraneNodeCompat type);
    void onEvent(const QString& body);
    void onStreamEnd(Link* link);
    // Ends the current link (without waiting) and keeps it until its transport has stopped.
    void retireLink();

    std::shared_ptr<Link> _link;
    std::vector<std::shared_ptr<Link>> _retired;
    std::vector<RouteStatusHandler> _routeStatusHandlers;
    std::function<void()> _linkLostHandler;
};

} // namespace veltrane
