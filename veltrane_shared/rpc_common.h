#pragma once

#include "veltrane_models/base_model.h"

#include <QString>
#include <optional>

namespace veltrane {

// The kind of an envelope.
enum class RPCContentType {
    procedure, // a request, or the reply to one
    event,     // a pushed event
};

template <> struct EnumNames<RPCContentType> {
    static constexpr const char* typeName = "RPCContentType";
    static constexpr std::array<std::string_view, 2> names{"procedure", "event"};
};

// The class of a failed reply; it selects the error record the failure is raised as.
enum class RPCErrorClass { platform, sdk, generic };

template <> struct EnumNames<RPCErrorClass> {
    static constexpr const char* typeName = "RPCErrorClass";
    static constexpr std::array<std::string_view, 3> names{"platform", "sdk", "generic"};
};

// The procedures the service runs. The order is part of the protocol's description; the wire
// form is the value's name.
enum class RPCProcedureName {
    get_service_info,
    get_nodes_list,
    get_nodes_country,
    get_connection_settings,
    do_set_connection_settings,
    get_sdk_config,
    do_set_sdk_config,
    get_all_routes,
    get_route,
    do_route_start,
    do_route_stop,
    get_log,
    do_restart_service,
    get_latest_version,
    do_platform_user_login,
    do_platform_user_response_mfa,
    do_platform_user_logout,
    do_platform_user_sso_login,
    do_platform_user_sso_get_token,
    get_platform_user_info,
    get_platform_latest_version,
    get_user_services_accesses,
    do_platform_user_signup,
};

template <> struct EnumNames<RPCProcedureName> {
    static constexpr const char* typeName = "RPCProcedureName";
    static constexpr std::array<std::string_view, 23> names{
        "get_service_info",
        "get_nodes_list",
        "get_nodes_country",
        "get_connection_settings",
        "do_set_connection_settings",
        "get_sdk_config",
        "do_set_sdk_config",
        "get_all_routes",
        "get_route",
        "do_route_start",
        "do_route_stop",
        "get_log",
        "do_restart_service",
        "get_latest_version",
        "do_platform_user_login",
        "do_platform_user_response_mfa",
        "do_platform_user_logout",
        "do_platform_user_sso_login",
        "do_platform_user_sso_get_token",
        "get_platform_user_info",
        "get_platform_latest_version",
        "get_user_services_accesses",
        "do_platform_user_signup",
    };
};

// An outgoing request.
class RPCRequestWrapper {
public:
    // A fresh version-4 UUID text per request (see newRequestId()).
    QString reqId;
    RPCContentType type = RPCContentType::procedure;
    RPCProcedureName procedure = RPCProcedureName::get_service_info;
    // The procedure's payload object; {} for procedures without arguments.
    Json data = Json::object();

    // The line body: one compact object with the keys reqId, type, procedure, data in this
    // order; non-ASCII characters as themselves, a line break in a text as \n.
    QString serialize() const;
};

// An incoming reply or event.
class RPCResponseWrapper {
public:
    RPCContentType type = RPCContentType::procedure;
    // For a reply, the reqId of the request it answers.
    QString reqId;
    // Result object, error object or event body; null when absent.
    Json data;
    // Set only on a failed reply.
    std::optional<RPCErrorClass> errorClass;

    // Reads one line. Throws RecordReadError when it is not a JSON object, lacks a text "reqId"
    // or names an unknown "type" or "errorClass". Other keys are ignored. The message never
    // quotes the line, which may carry a session token.
    static RPCResponseWrapper deserialize(const QString& line);
    static RPCResponseWrapper fromJson(const Json& json);
};

} // namespace veltrane
