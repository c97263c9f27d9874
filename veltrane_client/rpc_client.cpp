#include "veltrane_client/rpc_client.h"

#include "veltrane_client/async.h"
#include "veltrane_log/logger.h"
#include "veltrane_shared/exceptions.h"

#include <QTimer>

namespace veltrane {

namespace {
// Kept out of the coroutines: g++ 12 cannot put arrays of string literals in a coroutine frame.
// Secrets of a sign-in: passwords, second-factor codes and session tokens, and the ids of the
// sessions under way (a second-factor challenge, a single sign-on session and the identity
// provider's address that carries it), with which anyone reading the log could finish them.
QString maskedRequestPayload(const QString& payload) {
    return maskJsonSecrets(payload, {"password", "mfaResponse", "mfaId", "sessionID"});
}

QString maskedReply(const QString& reply) {
    return maskJsonSecrets(reply, {"value", "mfaId", "ssoSessionId", "redirectUri"});
}

// Waits for `task`; if it fails and no failure was noted before, notes this one.
QCoro::Task<void> noteFirstFailure(QCoro::Task<void> task,
                                   std::shared_ptr<std::exception_ptr> first) {
    try {
        co_await std::move(task);
    } catch (...) {
        if (!*first) {
            *first = std::current_exception();
        }
    }
}

// The ids of a get_all_routes answer, each route read on its own: an entry without a readable
// id is logged and left out. Throws RecordReadError when there is no list at all.
QList<qint64> readableRouteIds(const Json& data) {
    const auto list = data.find("routes");
    if (list == data.end() || !list->is_array()) {
        throw RecordReadError(QStringLiteral("PGetAllRoutesResponse: \"routes\" must be a list"));
    }
    QList<qint64> ids;
    for (const Json& entry : *list) {
        const auto id = entry.is_object() ? entry.find("id") : entry.end();
        if (entry.is_object() && id != entry.end() && id->is_number_integer()) {
            ids.append(id->get<qint64>());
        } else {
            logger().error(QStringLiteral("[RPCClient] a route without a readable id cannot be "
                                          "stopped: ") +
                           jsonKindName(entry));
        }
    }
    return ids;
}

QVariantMap jsonDataArgument(const QString& payload) {
    QVariantMap arguments;
    arguments.insert(QStringLiteral("json_data"), payload);
    return arguments;
}
} // namespace

RPCClient& RPCClient::instance() {
    static RPCClient* client = new RPCClient(); // lives for the whole process
    return *client;
}

QCoro::Task<void> RPCClient::start(std::shared_ptr<RPCTransport> transport) {
    if (_link) {
        retireLink();
    }
    auto link = std::make_shared<Link>();
    link->transport = transport;
    // Request channel first: each line reaches it before the event channel.
    link->channelMethod = std::make_unique<MethodChannelDesktop>(transport);
    link->channelEvent = std::make_unique<EventChannelDesktop>(transport);
    link->watchdog = std::make_unique<QTimer>();
    link->watchdog->setSingleShot(true);
    Link* watched = link.get();
    connect(link->watchdog.get(), &QTimer::timeout, this,
            [this, watched] { onLinkSilent(watched); });
    // After the channels: a reply has been taken off the waiting list when this hears it.
    transport->onReceive(watched, [this, watched](const QString&) { onLinkActivity(watched); });
    transport->onActivity([this, watched] { onLinkActivity(watched); });
    _link = link;

    co_await transport->start();

    Link* raw = link.get();
    connect(raw->channelEvent.get(), &EventChannelDesktop::event, this, &RPCClient::onEvent);
    connect(raw->channelEvent.get(), &EventChannelDesktop::closed, this,
            [this, raw] { onStreamEnd(raw); });
    if (raw->channelEvent->isClosed()) {
        // The link ended between the start and this point.
        onStreamEnd(raw);
    }
}

void RPCClient::onEvent(const QString& body) {
    logger().debug(QStringLiteral("Received real-time event: ") + body);
    std::optional<UserRouteEventArgs> args;
    try {
        const Json json = Json::parse(body.toStdString());
        if (!json.is_object()) {
            return;
        }
        const auto type = json.find("type");
        if (type == json.end() || !type->is_string() ||
            type->get<std::string>() != "UserRouteStatus") {
            return;
        }
        args = UserRouteEventArgs::fromJson(json);
    } catch (const std::exception& e) {
        logger().error(QStringLiteral("[RPCClient] dropping an unreadable event: ") +
                       QString::fromUtf8(e.what()));
        return;
    }
    // A handler may add or remove handlers (a reboot): walk a copy.
    const auto handlers = _routeStatusHandlers;
    for (const auto& handler : handlers) {
        handler(*args);
    }
}

void RPCClient::onStreamEnd(Link* link) {
    // Only the end of the current link, and only one the program did not end itself, is a lost
    // link; the end of an older link must not disturb the one a newer boot made.
    if (!_link || _link.get() != link || link->endedByUs) {
        return;
    }
    logger().error(QStringLiteral("[RPCClient] the link to the veltraned service was lost"));
    linkLost();
}

void RPCClient::linkLost() {
    if (_linkLostHandler) {
        _linkLostHandler();
    }
    reset();
}

void RPCClient::onLinkActivity(Link* link) {
    if (!_link || _link.get() != link || link->endedByUs) {
        return;
    }
    if (link->channelMethod->pendingCount() > 0) {
        link->watchdog->start(_linkTimeout);
    } else {
        link->watchdog->stop();
    }
}

void RPCClient::onLinkSilent(Link* link) {
    // A service that accepts the link and then never answers would leave every screen waiting
    // for good: a link silent for this long while a request waits counts as lost.
    if (!_link || _link.get() != link || link->endedByUs ||
        link->channelMethod->pendingCount() == 0) {
        return;
    }
    logger().error(QStringLiteral("[RPCClient] the veltraned service sent nothing for %1 s while "
                                  "a request waited: the link counts as lost")
                       .arg(double(_linkTimeout.count()) / 1000.0));
    linkLost();
}

void RPCClient::retireLink() {
    auto link = std::move(_link);
    _link.reset();
    if (!link) {
        return;
    }
    link->endedByUs = true;
    link->watchdog->stop();
    disconnect(link->channelEvent.get(), nullptr, this, nullptr);
    _retired.push_back(link);
    auto stopping = [](std::shared_ptr<Link> held, RPCClient* self) -> QCoro::Task<void> {
        co_await held->transport->stop();
        // Keep the channels until the transport has stopped calling them; let waiting requests
        // fail on the next turn of the loop rather than inside the transport's callback.
        QTimer::singleShot(0, self, [self, held] { std::erase(self->_retired, held); });
    };
    runDetached(stopping(link, this), QStringLiteral("Stopping the old link"));
}

QCoro::Task<void> RPCClient::stop() {
    if (!_link) {
        co_return;
    }
    auto link = _link;
    link->endedByUs = true;
    co_await link->transport->stop();
}

void RPCClient::reset() {
    retireLink();
    _routeStatusHandlers.clear();
}

void RPCClient::addRouteStatusHandler(RouteStatusHandler handler) {
    _routeStatusHandlers.push_back(std::move(handler));
}

QCoro::Task<std::unique_ptr<IProcedureResponse>>
RPCClient::_makeRPCRequest(const IProcedureRequest& request) {
    const RPCProcedureName procedure = request.name();
    const Json data = co_await _requestData(request);
    co_return parseRPCResponse(procedure, data);
}

QCoro::Task<Json> RPCClient::_requestData(const IProcedureRequest& request) {
    const RPCProcedureName procedure = request.name();
    const QString method = name(procedure);
    const QString payload = compactJson(request.toJson()); // may throw "Invalid state"
    // Masking parses the text again, so it is left out when the log goes nowhere.
    if (logger().listening()) {
        logger().debug(QStringLiteral("✨ [RPCClient] invokeMethod<String>(") + method +
                       QStringLiteral(", { \"json_data\": ") + maskedRequestPayload(payload) +
                       QStringLiteral(" })"));
    }
    if (!_link) {
        throw LinkEndedError();
    }
    if (!_link->watchdog->isActive()) {
        _link->watchdog->start(_linkTimeout);
    }
    // The request is sent before the wait, and the wait holds nothing of the link: when a reboot
    // or a lost link replaces it, its request channel goes and fails the wait with
    // LinkEndedError. Holding the link here would keep that channel, and so this request, alive
    // for ever.
    QCoro::Task<QString> waiting =
        _link->channelMethod->invokeMethod(method, jsonDataArgument(payload));
    const QString replyText = co_await std::move(waiting);
    if (logger().listening()) {
        logger().debug(QStringLiteral("✨ [RPCClient] ") + method + QStringLiteral(" ==> ") +
                       maskedReply(replyText));
    }

    const Json reply = Json::parse(replyText.toStdString());
    const Json data = reply.contains("data") ? reply["data"] : Json(nullptr);
    const auto errorClass = reply.find("errorClass");
    auto requireObject = [&] {
        if (!data.is_object()) {
            throw RecordReadError(QStringLiteral("Reply to %1: \"data\" must be an object, got %2")
                                      .arg(method, jsonKindName(data)));
        }
    };
    if (errorClass == reply.end() || errorClass->is_null()) {
        requireObject();
        co_return data;
    }
    requireObject();
    const std::string cls = errorClass->get<std::string>();
    if (cls == "platform") {
        VeltraneAPIException refusal(data);
        if (refusal.error == VeltraneAPIError::ERR_AUTH_REQUIRED && _sessionRefusedHandler) {
            _sessionRefusedHandler(method);
        }
        throw refusal;
    }
    if (cls == "sdk") {
        throw VeltraneSDKException(data);
    }
    throw VeltraneServiceError(data);
}

template <typename Response>
QCoro::Task<Response> RPCClient::request(const IProcedureRequest& req) {
    std::unique_ptr<IProcedureResponse> response = co_await _makeRPCRequest(req);
    auto* typed = dynamic_cast<Response*>(response.get());
    if (!typed) {
        throw GeneralError(QStringLiteral("Unexpected response record for ") + name(req.name()));
    }
    co_return std::move(*typed);
}

QCoro::Task<ServiceInfo> RPCClient::getServiceInfo() {
    const auto r = co_await request<PServiceInfoResponse>(PServiceInfoRequest());
    co_return ServiceInfo{r.preBootError, r.ciCommitSHA};
}

QCoro::Task<VeltraneUser> RPCClient::getCurrentUser() {
    co_return (co_await request<PUserInfoResponse>(PUserInfoRequest())).user;
}

QCoro::Task<PlatformSigninResponse> RPCClient::userSignin(QString email, QString password) {
    co_return (co_await request<PUserLoginResponse>(PUserLoginRequest(email, password)))
        .signinResponse;
}

QCoro::Task<PlatformSigninResponse> RPCClient::userResponseMFA(QString mfaId, QString code) {
    co_return (co_await request<PUserResponseMFAResponse>(
                   PUserResponseMFARequest(mfaId, QStringLiteral("totp"), code)))
        .signinResponse;
}

QCoro::Task<SSOSession> RPCClient::userSSOLogin(QString email) {
    co_return (co_await request<PUserLoginWithSSOResponse>(PUserLoginWithSSORequest(email)))
        .ssoSession;
}

QCoro::Task<SSOGetTokenResponse> RPCClient::userSSOGetToken(QString sessionID) {
    co_return (co_await request<PUserSSOGetTokenResponse>(PUserSSOGetTokenRequest(sessionID)))
        .getTokenResponse;
}

QCoro::Task<void> RPCClient::userSignout() {
    co_await request<PUserLogoutResponse>(PUserLogoutRequest());
}

QCoro::Task<VeltraneVersion> RPCClient::getLatestVersion() {
    co_return (co_await request<PGetLatestVersionResponse>(PGetLatestVersionRequest())).version;
}

QCoro::Task<QList<VeltraneRoute>> RPCClient::getAllRoutes() {
    co_return (co_await request<PGetAllRoutesResponse>(PGetAllRoutesRequest())).routes;
}

QCoro::Task<std::optional<VeltraneRoute>> RPCClient::getRoute(qint64 routeId) {
    co_return (co_await request<PGetRouteResponse>(PGetRouteRequest(routeId))).route;
}

QCoro::Task<RouteStartResponse> RPCClient::startPrivacyRoute(VeltraneRouteConstraint constraint) {
    co_return (
        co_await request<PStartRouteResponse>(PStartRouteRequest::privacy(std::move(constraint))))
        .response;
}

QCoro::Task<RouteStartResponse> RPCClient::startTunnelRoute(VeltraneTenantAccess access) {
    co_return (co_await request<PStartRouteResponse>(PStartRouteRequest::tunnel(std::move(access))))
        .response;
}

QCoro::Task<void> RPCClient::stopRoute(qint64 routeId) {
    co_await request<PStopRouteResponse>(PStopRouteRequest(routeId));
}

QCoro::Task<void> RPCClient::stopAllRoutes(QSet<qint64> alreadyStopped) {
    // Only the ids are needed to stop: a route the client cannot read as a whole (an unknown
    // status, a broken service record) is stopped all the same, where the full route list
    // would refuse every route for it.
    const Json data = co_await _requestData(PGetAllRoutesRequest());
    const QList<qint64> ids = readableRouteIds(data);
    // Every stop goes out before any answer is awaited. Each is watched as it ends, so the
    // failure reported is the first to arrive, not the first in list order.
    auto firstFailure = std::make_shared<std::exception_ptr>();
    std::vector<QCoro::Task<void>> stops;
    stops.reserve(static_cast<size_t>(ids.size()));
    for (const qint64 id : ids) {
        if (!alreadyStopped.contains(id)) {
            stops.push_back(noteFirstFailure(stopRoute(id), firstFailure));
        }
    }
    for (auto& stop : stops) {
        co_await std::move(stop);
    }
    if (*firstFailure) {
        std::rethrow_exception(*firstFailure);
    }
}

QCoro::Task<VeltraneNodeList> RPCClient::getNodeList(VeltraneNodeCompat type) {
    co_return (co_await request<PGetNodeListResponse>(PGetNodeListRequest(type))).list;
}

QCoro::Task<VeltraneNodeList> RPCClient::getListHolo() {
    return getNodeList(VeltraneNodeCompat::holonode);
}
QCoro::Task<VeltraneNodeList> RPCClient::getListMaster() {
    return getNodeList(VeltraneNodeCompat::master);
}
QCoro::Task<VeltraneNodeList> RPCClient::getListSnodes() {
    return getNodeList(VeltraneNodeCompat::pu);
}

QCoro::Task<void> RPCClient::setConnectionSettings(VeltraneSDKConnSettings settings) {
    co_await request<PSetConnSettingsResponse>(PSetConnSettingsRequest(settings));
}

QCoro::Task<SDKConfig> RPCClient::getSDKConfig() {
    co_return (co_await request<PGetSDKConfigResponse>(PGetSDKConfigRequest())).config;
}

QCoro::Task<void> RPCClient::setSDKConfig(SDKConfig config) {
    co_await request<PSetSDKConfigResponse>(PSetSDKConfigRequest(config));
}

QCoro::Task<void> RPCClient::restartService() {
    co_await request<PRestartServiceResponse>(PRestartServiceRequest());
}

QCoro::Task<ServiceLog> RPCClient::getServiceLog() {
    const auto r = co_await request<PGetLogResponse>(PGetLogRequest());
    co_return ServiceLog{r.content, r.platform};
}

QCoro::Task<QList<VeltraneTenantAccess>> RPCClient::getUserInvisibleServices() {
    co_return (co_await request<PUserAccessesResponse>(PUserAccessesRequest())).list;
}

} // namespace veltrane
