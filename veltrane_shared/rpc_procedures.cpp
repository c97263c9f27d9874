/*
 * Turns request records into the JSON payloads sent to the service and reads the data of
 * successful replies back into typed records. A reply's envelope carries a reqId but no procedure
 * name, so the caller has to remember which procedure it asked for and pass it to
 * parseRPCResponse, which picks the matching record. That record's fromJson checks the data and
 * reports a broken rule by throwing, so a caller gets either a filled record or an exception. The
 * functions keep no state between calls.
 */
#include "veltrane_shared/rpc_procedures.h"

namespace veltrane {

QStringList listDynamicToListString(const Json& array) {
    return jsonArrayToTextList(array);
}

namespace {
// Starting from Json::array() makes an empty list come out as []; a default-constructed Json would
// come out as null.
Json textArray(const QStringList& texts) {
    Json out = Json::array();
    for (const QString& t : texts)
        out.push_back(t.toStdString());
    return out;
}
} // namespace

// ---- Requests ------------------------------------------------------------------------------

Json PUserLoginRequest::toJson() const {
    Json out = Json::object();
    out["email"] = email.toStdString();
    out["password"] = password.toStdString();
    return out;
}

Json PUserResponseMFARequest::toJson() const {
    Json out = Json::object();
    out["mfaId"] = mfaId.toStdString();
    out["mfaType"] = mfaType.toStdString();
    out["mfaResponse"] = mfaResponse.toStdString();
    return out;
}

Json PGetNodeListRequest::toJson() const {
    Json out = Json::object();
    // The qualification is needed: inside this class a plain name would find the member name(),
    // which takes no argument and returns the procedure, and hide the namespace function that
    // gives an enum value its text.
    out["type"] = veltrane::name(type).toStdString();
    return out;
}

Json PGetRouteRequest::toJson() const {
    Json out = Json::object();
    out["routeId"] = routeId;
    return out;
}

Json PStopRouteRequest::toJson() const {
    Json out = Json::object();
    out["routeId"] = routeId;
    return out;
}

// The mode alone decides what is written, and a field belonging to the other mode is ignored even
// when set. For example, a tunnel request that also holds a routeConstraint sends only "mode" and
// "service".
Json PStartRouteRequest::toJson() const {
    Json out = Json::object();
    if (mode == VeltraneMode::privacy) {
        // Checked before the dereference below, since reading an empty optional is undefined
        // behaviour. The constructor accepts any combination of fields, so this is where a
        // mismatch with the mode shows up.
        if (!routeConstraint)
            throw GeneralError(QStringLiteral("Invalid state"));
        out["mode"] = "privacy";
        out["routeConstraint"] = routeConstraint->toJson();
        return out;
    }
    // Any mode other than privacy arrives here and is sent as a tunnel, so a new mode needs its
    // own branch above.
    if (!service)
        throw GeneralError(QStringLiteral("Invalid state"));
    out["mode"] = "tunnel";
    // The same stored object that PUserAccessesResponse::toJson writes out, not one rebuilt from
    // the record's fields.
    out["service"] = service->rawData;
    return out;
}

Json PUserLoginWithSSORequest::toJson() const {
    Json out = Json::object();
    out["email"] = email.toStdString();
    return out;
}

Json PUserSSOGetTokenRequest::toJson() const {
    Json out = Json::object();
    out["sessionID"] = sessionID.toStdString();
    return out;
}

// ---- Responses -----------------------------------------------------------------------------

PServiceInfoResponse PServiceInfoResponse::fromJson(const Json& data) {
    const RecordReader r(QStringLiteral("PServiceInfoResponse"), data);
    PServiceInfoResponse out;
    out.preBootError = r.optionalText("preBootError");
    // An absent commit becomes an empty text, so toJson then writes "" for it. preBootError stays
    // optional, which keeps "no error reported" apart from an error with an empty text.
    out.ciCommitSHA = r.optionalText("ciCommitSHA").value_or(QString());
    return out;
}

Json PServiceInfoResponse::toJson() const {
    Json out = Json::object();
    out["preBootError"] = jsonOrNull(preBootError);
    out["ciCommitSHA"] = ciCommitSHA.toStdString();
    return out;
}

PGetNodeListResponse PGetNodeListResponse::fromJson(const Json& data) {
    const RecordReader r(QStringLiteral("PGetNodeListResponse"), data);
    PGetNodeListResponse out;
    out.list = r.list<VeltraneNode>("list", VeltraneNode::fromJson);
    return out;
}

Json PGetNodeListResponse::toJson() const {
    Json nodes = Json::array();
    for (const VeltraneNode& node : list)
        nodes.push_back(node.toJson());
    Json out = Json::object();
    // Moved because the array is not used again; a copy would duplicate every node.
    out["list"] = std::move(nodes);
    return out;
}

PGetNodeCountryListResponse PGetNodeCountryListResponse::fromJson(const Json& data) {
    const RecordReader r(QStringLiteral("PGetNodeCountryListResponse"), data);
    PGetNodeCountryListResponse out;
    // Elements that are not texts are converted, not refused, so writing the record out can differ
    // from what was read: ["DE", 7] comes back as ["DE", "7"].
    out.list = listDynamicToListString(r.array("list"));
    return out;
}

Json PGetNodeCountryListResponse::toJson() const {
    Json out = Json::object();
    out["list"] = textArray(list);
    return out;
}

PGetConnSettingsResponse PGetConnSettingsResponse::fromJson(const Json& data) {
    PGetConnSettingsResponse out;
    // The settings are the data object itself, not nested under a key, so the whole object goes to
    // the settings record, which does all the checking.
    out.connSettings = VeltraneSDKConnSettings::fromJson(data);
    return out;
}

PGetSDKConfigResponse PGetSDKConfigResponse::fromJson(const Json& data) {
    PGetSDKConfigResponse out;
    out.config = SDKConfig::fromJson(data);
    return out;
}

PGetAllRoutesResponse PGetAllRoutesResponse::fromJson(const Json& data) {
    const RecordReader r(QStringLiteral("PGetAllRoutesResponse"), data);
    PGetAllRoutesResponse out;
    out.routes = r.list<VeltraneRoute>("routes", VeltraneRoute::fromJson);
    return out;
}

Json PGetAllRoutesResponse::toJson() const {
    Json items = Json::array();
    for (const VeltraneRoute& route : routes)
        items.push_back(route.toJson());
    Json out = Json::object();
    out["routes"] = std::move(items);
    return out;
}

PGetRouteResponse PGetRouteResponse::fromJson(const Json& data) {
    const RecordReader r(QStringLiteral("PGetRouteResponse"), data);
    PGetRouteResponse out;
    // When nothing is found, route stays unset and no error is raised: having no route is a valid
    // answer.
    if (const Json* route = r.find("route")) {
        if (!route->is_object())
            r.fail("route", QStringLiteral("must be an object, got ") + jsonKindName(*route));
        try {
            out.route = VeltraneRoute::fromJson(*route);
        } catch (const RecordReadError& e) {
            // The nested reader does not know which reply it is part of, so its error is thrown
            // again with the position of "route" added. Other exception types pass through
            // unchanged.
            throw e.within(r.where("route"));
        }
    }
    return out;
}

Json PGetRouteResponse::toJson() const {
    Json out = Json::object();
    // The key is written even without a route. Json(nullptr) is spelled out because both branches
    // of the conditional need a common type.
    out["route"] = route ? route->toJson() : Json(nullptr);
    return out;
}

PStartRouteResponse PStartRouteResponse::fromJson(const Json& data) {
    const RecordReader r(QStringLiteral("PStartRouteResponse"), data);
    PStartRouteResponse out;
    out.response.routeId = r.integer("routeId");
    return out;
}

Json PStartRouteResponse::toJson() const {
    Json out = Json::object();
    out["routeId"] = response.routeId;
    return out;
}

PGetLogResponse PGetLogResponse::fromJson(const Json& data) {
    const RecordReader r(QStringLiteral("PGetLogResponse"), data);
    PGetLogResponse out;
    // Both texts are required; a reply lacking either one fails with RecordReadError.
    out.content = r.text("content");
    out.platform = r.text("platform");
    return out;
}

Json PGetLogResponse::toJson() const {
    Json out = Json::object();
    out["content"] = content.toStdString();
    out["platform"] = platform.toStdString();
    return out;
}

PGetLatestVersionResponse PGetLatestVersionResponse::fromJson(const Json& data) {
    PGetLatestVersionResponse out;
    out.version = VeltraneVersion::fromJson(data);
    return out;
}

PUserLoginWithSSOResponse PUserLoginWithSSOResponse::fromJson(const Json& data) {
    PUserLoginWithSSOResponse out;
    out.ssoSession = SSOSession::fromJson(data);
    return out;
}

PUserSSOGetTokenResponse PUserSSOGetTokenResponse::fromJson(const Json& data) {
    PUserSSOGetTokenResponse out;
    out.getTokenResponse = SSOGetTokenResponse::fromJson(data);
    return out;
}

PUserInfoResponse PUserInfoResponse::fromJson(const Json& data) {
    PUserInfoResponse out;
    out.user = VeltraneUser::fromJson(data);
    return out;
}

PUserAccessesResponse PUserAccessesResponse::fromJson(const Json& data) {
    const RecordReader r(QStringLiteral("PUserAccessesResponse"), data);
    PUserAccessesResponse out;
    out.list = r.list<VeltraneTenantAccess>("list", VeltraneTenantAccess::fromJson);
    return out;
}

Json PUserAccessesResponse::toJson() const {
    Json accesses = Json::array();
    for (const VeltraneTenantAccess& access : list)
        accesses.push_back(access.rawData);
    Json out = Json::object();
    out["list"] = std::move(accesses);
    return out;
}

// ---- Reading a reply by its procedure ------------------------------------------------------

namespace {
// T must derive from IProcedureResponse and have a static fromJson returning T by value. The
// virtual destructor of the base lets the caller destroy the record through the returned pointer.
template <typename T> std::unique_ptr<IProcedureResponse> read(const Json& data) {
    return std::make_unique<T>(T::fromJson(data));
}
} // namespace

std::unique_ptr<IProcedureResponse> parseRPCResponse(RPCProcedureName procedure, const Json& data) {
    using P = RPCProcedureName;
    // There is no default label, so a compiler with switch warnings on can point out an enumerator
    // without a case. Such a procedure would otherwise end at the last return, and its result data
    // would be dropped without an error.
    switch (procedure) {
    case P::get_service_info:
        return read<PServiceInfoResponse>(data);
    case P::get_nodes_list:
        return read<PGetNodeListResponse>(data);
    case P::get_nodes_country:
        return read<PGetNodeCountryListResponse>(data);
    case P::get_connection_settings:
        return read<PGetConnSettingsResponse>(data);
    case P::do_set_connection_settings:
        // This record, like the other PEmptyResponse ones below, ignores the data, so even null or
        // an unexpected shape is accepted.
        return read<PSetConnSettingsResponse>(data);
    case P::get_sdk_config:
        return read<PGetSDKConfigResponse>(data);
    case P::do_set_sdk_config:
        return read<PSetSDKConfigResponse>(data);
    case P::get_all_routes:
        return read<PGetAllRoutesResponse>(data);
    case P::get_route:
        return read<PGetRouteResponse>(data);
    case P::do_route_start:
        return read<PStartRouteResponse>(data);
    case P::do_route_stop:
        return read<PStopRouteResponse>(data);
    case P::get_log:
        return read<PGetLogResponse>(data);
    case P::do_restart_service:
        return read<PRestartServiceResponse>(data);
    // Both version procedures give the same record type, so the result does not tell which of them
    // was asked.
    case P::get_latest_version:
    case P::get_platform_latest_version:
        return read<PGetLatestVersionResponse>(data);
    case P::do_platform_user_login:
        return read<PUserLoginResponse>(data);
    case P::do_platform_user_response_mfa:
        // Read like the password step but a distinct type, because the template argument differs;
        // a cast to PUserLoginResponse would not match this record.
        return read<PUserResponseMFAResponse>(data);
    case P::do_platform_user_logout:
        return read<PUserLogoutResponse>(data);
    case P::do_platform_user_sso_login:
        return read<PUserLoginWithSSOResponse>(data);
    case P::do_platform_user_sso_get_token:
        return read<PUserSSOGetTokenResponse>(data);
    case P::get_platform_user_info:
        return read<PUserInfoResponse>(data);
    case P::get_user_services_accesses:
        return read<PUserAccessesResponse>(data);
    case P::do_platform_user_signup:
        break;
    }
    // Sign-up, and any number outside the enumeration, has no result content.
    return read<PUserSignupResponse>(data);
}

} // namespace veltrane
