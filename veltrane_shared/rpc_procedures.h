#pragma once

#include "veltrane_models/base_model.h"
#include "veltrane_models/node_model.h"
#include "veltrane_models/route_constraint_model.h"
#include "veltrane_models/route_model.h"
#include "veltrane_models/service_model.h"
#include "veltrane_models/signin_model.h"
#include "veltrane_models/tenant_access_model.h"
#include "veltrane_models/user_model.h"
#include "veltrane_models/version_model.h"
#include "veltrane_shared/exceptions.h"
#include "veltrane_shared/rpc_common.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <memory>
#include <optional>

namespace veltrane {

// Each element's text form, in order: a text stays itself, a number becomes its decimal form,
// true, false and null become "true", "false" and "null". Throws RecordReadError unless `array`
// is an array.
QStringList listDynamicToListString(const Json& array);

// ---- Requests ------------------------------------------------------------------------------

// A request record: the procedure it asks for and its payload object.
class IProcedureRequest {
public:
    virtual ~IProcedureRequest() = default;
    virtual RPCProcedureName name() const = 0;
    // The payload object sent as the envelope's "data".
    virtual Json toJson() const = 0;

protected:
    IProcedureRequest() = default;
    IProcedureRequest(const IProcedureRequest&) = default;
    IProcedureRequest& operator=(const IProcedureRequest&) = default;
};

// A request without arguments: its payload is {}.
template <RPCProcedureName Procedure> class PNoArgumentsRequest : public IProcedureRequest {
public:
    RPCProcedureName name() const override { return Procedure; }
    Json toJson() const override { return Json::object(); }
};

using PServiceInfoRequest = PNoArgumentsRequest<RPCProcedureName::get_service_info>;
using PUserLogoutRequest = PNoArgumentsRequest<RPCProcedureName::do_platform_user_logout>;
using PUserInfoRequest = PNoArgumentsRequest<RPCProcedureName::get_platform_user_info>;
using PUserAccessesRequest = PNoArgumentsRequest<RPCProcedureName::get_user_services_accesses>;
using PGetAllRoutesRequest = PNoArgumentsRequest<RPCProcedureName::get_all_routes>;
using PGetLogRequest = PNoArgumentsRequest<RPCProcedureName::get_log>;
using PGetSDKConfigRequest = PNoArgumentsRequest<RPCProcedureName::get_sdk_config>;
using PGetLatestVersionRequest = PNoArgumentsRequest<RPCProcedureName::get_latest_version>;
using PRestartServiceRequest = PNoArgumentsRequest<RPCProcedureName::do_restart_service>;

// Holds a password: never log its payload unmasked.
class PUserLoginRequest : public IProcedureRequest {
public:
    PUserLoginRequest(QString email_, QString password_)
        : email(std::move(email_))
        , password(std::move(password_)) {}
    QString email;
    QString password;

    RPCProcedureName name() const override { return RPCProcedureName::do_platform_user_login; }
    Json toJson() const override;
};

// Holds a second-factor code: never log its payload unmasked.
class PUserResponseMFARequest : public IProcedureRequest {
public:
    PUserResponseMFARequest(QString mfaId_, QString mfaType_, QString mfaResponse_)
        : mfaId(std::move(mfaId_))
        , mfaType(std::move(mfaType_))
        , mfaResponse(std::move(mfaResponse_)) {}
    QString mfaId;
    QString mfaType;
    QString mfaResponse;

    RPCProcedureName name() const override {
        return RPCProcedureName::do_platform_user_response_mfa;
    }
    Json toJson() const override;
};

class PGetNodeListRequest : public IProcedureRequest {
public:
    explicit PGetNodeListRequest(VeltraneNodeCompat type_)
        : type(type_) {}
    VeltraneNodeCompat type;

    RPCProcedureName name() const override { return RPCProcedureName::get_nodes_list; }
    Json toJson() const override;
};

class PSetConnSettingsRequest : public IProcedureRequest {
public:
    explicit PSetConnSettingsRequest(VeltraneSDKConnSettings connSettings_)
        : connSettings(connSettings_) {}
    VeltraneSDKConnSettings connSettings;

    RPCProcedureName name() const override { return RPCProcedureName::do_set_connection_settings; }
    Json toJson() const override { return connSettings.toJson(); }
};

class PGetRouteRequest : public IProcedureRequest {
public:
    explicit PGetRouteRequest(qint64 routeId_)
        : routeId(routeId_) {}
    qint64 routeId;

    RPCProcedureName name() const override { return RPCProcedureName::get_route; }
    Json toJson() const override;
};

class PStopRouteRequest : public IProcedureRequest {
public:
    explicit PStopRouteRequest(qint64 routeId_)
        : routeId(routeId_) {}
    qint64 routeId;

    RPCProcedureName name() const override { return RPCProcedureName::do_route_stop; }
    Json toJson() const override;
};

// Starts a privacy route (with its constraint) or a tunnel route (with the service to reach).
class PStartRouteRequest : public IProcedureRequest {
public:
    PStartRouteRequest(VeltraneMode mode_, std::optional<VeltraneRouteConstraint> routeConstraint_,
                       std::optional<VeltraneTenantAccess> service_)
        : mode(mode_)
        , routeConstraint(std::move(routeConstraint_))
        , service(std::move(service_)) {}
    static PStartRouteRequest privacy(VeltraneRouteConstraint constraint) {
        return PStartRouteRequest(VeltraneMode::privacy, std::move(constraint), std::nullopt);
    }
    static PStartRouteRequest tunnel(VeltraneTenantAccess access) {
        return PStartRouteRequest(VeltraneMode::tunnel, std::nullopt, std::move(access));
    }

    VeltraneMode mode;
    std::optional<VeltraneRouteConstraint> routeConstraint;
    std::optional<VeltraneTenantAccess> service;

    RPCProcedureName name() const override { return RPCProcedureName::do_route_start; }
    // privacy: {"mode": "privacy", "routeConstraint": …}; tunnel: {"mode": "tunnel", "service":
    // the access's object as received}. Throws GeneralError "Invalid state" when the field the
    // mode needs is not set.
    Json toJson() const override;
};

class PSetSDKConfigRequest : public IProcedureRequest {
public:
    explicit PSetSDKConfigRequest(SDKConfig config_)
        : config(config_) {}
    SDKConfig config;

    RPCProcedureName name() const override { return RPCProcedureName::do_set_sdk_config; }
    Json toJson() const override { return config.toJson(); }
};

class PUserLoginWithSSORequest : public IProcedureRequest {
public:
    explicit PUserLoginWithSSORequest(QString email_)
        : email(std::move(email_)) {}
    QString email;

    RPCProcedureName name() const override { return RPCProcedureName::do_platform_user_sso_login; }
    Json toJson() const override;
};

class PUserSSOGetTokenRequest : public IProcedureRequest {
public:
    explicit PUserSSOGetTokenRequest(QString sessionID_)
        : sessionID(std::move(sessionID_)) {}
    QString sessionID;

    RPCProcedureName name() const override {
        return RPCProcedureName::do_platform_user_sso_get_token;
    }
    Json toJson() const override;
};

// ---- Responses -----------------------------------------------------------------------------
//
// Each response record reads a successful reply's data object with `fromJson` (RecordReadError,
// or GeneralError for a broken sign-in answer) and gives back an object of the same shape.

class IProcedureResponse {
public:
    virtual ~IProcedureResponse() = default;
    virtual Json toJson() const = 0;
    QString toString() const { return textForm(toJson()); }

protected:
    IProcedureResponse() = default;
    IProcedureResponse(const IProcedureResponse&) = default;
    IProcedureResponse& operator=(const IProcedureResponse&) = default;
};

// A reply without result content: nothing of the data is read; its object is {}.
template <RPCProcedureName Procedure> class PEmptyResponse : public IProcedureResponse {
public:
    static PEmptyResponse fromJson(const Json&) { return {}; }
    Json toJson() const override { return Json::object(); }
};

using PSetConnSettingsResponse = PEmptyResponse<RPCProcedureName::do_set_connection_settings>;
using PSetSDKConfigResponse = PEmptyResponse<RPCProcedureName::do_set_sdk_config>;
using PStopRouteResponse = PEmptyResponse<RPCProcedureName::do_route_stop>;
using PRestartServiceResponse = PEmptyResponse<RPCProcedureName::do_restart_service>;
using PUserLogoutResponse = PEmptyResponse<RPCProcedureName::do_platform_user_logout>;
using PUserSignupResponse = PEmptyResponse<RPCProcedureName::do_platform_user_signup>;

class PServiceInfoResponse : public IProcedureResponse {
public:
    std::optional<QString> preBootError;
    QString ciCommitSHA;

    static PServiceInfoResponse fromJson(const Json& data);
    Json toJson() const override;
    ServiceInfo serviceInfo() const { return ServiceInfo{preBootError, ciCommitSHA}; }
};

class PGetNodeListResponse : public IProcedureResponse {
public:
    VeltraneNodeList list;

    static PGetNodeListResponse fromJson(const Json& data);
    // {"list": each node's object as received}
    Json toJson() const override;
};

class PGetNodeCountryListResponse : public IProcedureResponse {
public:
    QStringList list;

    static PGetNodeCountryListResponse fromJson(const Json& data);
    Json toJson() const override;
};

class PGetConnSettingsResponse : public IProcedureResponse {
public:
    VeltraneSDKConnSettings connSettings;

    static PGetConnSettingsResponse fromJson(const Json& data);
    Json toJson() const override { return connSettings.toJson(); }
};

class PGetSDKConfigResponse : public IProcedureResponse {
public:
    SDKConfig config;

    static PGetSDKConfigResponse fromJson(const Json& data);
    Json toJson() const override { return config.toJson(); }
};

class PGetAllRoutesResponse : public IProcedureResponse {
public:
    QList<VeltraneRoute> routes;

    static PGetAllRoutesResponse fromJson(const Json& data);
    Json toJson() const override;
};

class PGetRouteResponse : public IProcedureResponse {
public:
    std::optional<VeltraneRoute> route;

    static PGetRouteResponse fromJson(const Json& data);
    // {"route": the route's object or null}
    Json toJson() const override;
};

class RouteStartResponse {
public:
    qint64 routeId = -1;
};

class PStartRouteResponse : public IProcedureResponse {
public:
    RouteStartResponse response;

    static PStartRouteResponse fromJson(const Json& data);
    Json toJson() const override;
};

class PGetLogResponse : public IProcedureResponse {
public:
    QString content;
    QString platform;

    static PGetLogResponse fromJson(const Json& data);
    Json toJson() const override;
    ServiceLog serviceLog() const { return ServiceLog{content, platform}; }
};

class PGetLatestVersionResponse : public IProcedureResponse {
public:
    VeltraneVersion version;

    static PGetLatestVersionResponse fromJson(const Json& data);
    Json toJson() const override { return version.toJson(); }
};

// The answer of a password or a second-factor step; both are read the same way.
template <RPCProcedureName Procedure> class PSigninStepResponse : public IProcedureResponse {
public:
    PlatformSigninResponse signinResponse;

    static PSigninStepResponse fromJson(const Json& data) {
        PSigninStepResponse out;
        out.signinResponse = PlatformSigninResponse::fromJson(data);
        return out;
    }
    // Redacts the token.
    Json toJson() const override { return signinResponse.toJson(); }
};

using PUserLoginResponse = PSigninStepResponse<RPCProcedureName::do_platform_user_login>;
using PUserResponseMFAResponse =
    PSigninStepResponse<RPCProcedureName::do_platform_user_response_mfa>;

class PUserLoginWithSSOResponse : public IProcedureResponse {
public:
    SSOSession ssoSession;

    static PUserLoginWithSSOResponse fromJson(const Json& data);
    Json toJson() const override { return ssoSession.toJson(); }
};

class PUserSSOGetTokenResponse : public IProcedureResponse {
public:
    SSOGetTokenResponse getTokenResponse;

    static PUserSSOGetTokenResponse fromJson(const Json& data);
    Json toJson() const override { return getTokenResponse.toJson(); }
};

class PUserInfoResponse : public IProcedureResponse {
public:
    VeltraneUser user;

    static PUserInfoResponse fromJson(const Json& data);
    Json toJson() const override { return user.toJson(); }
};

class PUserAccessesResponse : public IProcedureResponse {
public:
    QList<VeltraneTenantAccess> list;

    static PUserAccessesResponse fromJson(const Json& data);
    // {"list": each access's object as received}
    Json toJson() const override;
};

// Reads a successful reply's data object into the response record of `procedure`. Throws
// RecordReadError (or GeneralError for a broken sign-in answer) when the data breaks a rule.
std::unique_ptr<IProcedureResponse> parseRPCResponse(RPCProcedureName procedure, const Json& data);

} // namespace veltrane
