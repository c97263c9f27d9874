#pragma once

#include "veltrane_models/base_model.h"
#include "veltrane_models/tenant_access_model.h"

#include <QString>
#include <optional>

namespace veltrane {

enum class UserRouteStatus {
    PENDING_START,
    ROUTE_ACTIVE,
    PENDING_STOP,
    ROUTE_INACTIVE,
    RECONNECTING,
    RECONNECTING_WITH_KILLSW,
};

template <> struct EnumNames<UserRouteStatus> {
    static constexpr const char* typeName = "UserRouteStatus";
    static constexpr std::array<std::string_view, 6> names{
        "PENDING_START",  "ROUTE_ACTIVE", "PENDING_STOP",
        "ROUTE_INACTIVE", "RECONNECTING", "RECONNECTING_WITH_KILLSW"};
};

// The two kinds of route start: a privacy route for the machine's traffic, or a tunnel to an
// organisation service.
enum class VeltraneMode { privacy, tunnel };

template <> struct EnumNames<VeltraneMode> {
    static constexpr const char* typeName = "VeltraneMode";
    static constexpr std::array<std::string_view, 2> names{"privacy", "tunnel"};
};

// A route the service knows, privacy (no service) or tunnel (with the service it reaches).
class VeltraneRoute {
public:
    qint64 id = -1;
    // Addresses of the nodes at each position, once the service has chosen them.
    std::optional<QString> pu1;
    std::optional<QString> pu2;
    std::optional<QString> ps1;
    std::optional<QString> ps2;
    std::optional<QString> pr;
    UserRouteStatus status = UserRouteStatus::PENDING_START;
    std::optional<VeltraneTenantAccess> service;

    // Throws RecordReadError when a key breaks its rule.
    static VeltraneRoute fromJson(const Json& json);

    // {"id", "pu1", "pu2", "ps1", "ps2", "pr", "status" (name), "service" (rawData or null)}
    Json toJson() const;
    QString toString() const { return textForm(toJson()); }
};

// The body of a route status event.
class UserRouteEventArgs {
public:
    qint64 routeId = -1;
    UserRouteStatus status = UserRouteStatus::PENDING_START;

    // Throws RecordReadError when a key breaks its rule.
    static UserRouteEventArgs fromJson(const Json& json);

    // {"type": "UserRouteStatus", "routeId": …, "status": name}: the event's data as pushed.
    Json toJson() const;
    QString toString() const { return textForm(toJson()); }
};

} // namespace veltrane
