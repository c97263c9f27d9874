#pragma once

#include "veltrane_models/route_model.h"
#include "veltrane_models/tenant_access_model.h"

#include <QString>
#include <optional>

namespace veltrane {

// What one card of the Invisible Services screen shows for a service and its tunnel route (none
// when the route table holds no route for the service). A plain value, computed afresh on every
// change of the service list, the route table or the language.
class ServiceCard {
public:
    QString serviceId;
    QString organization;
    QString nickname;
    // The text form of the local address, what "Open" hands to the browser.
    QString localUri;

    bool hasRoute = false;
    // The route's status; ROUTE_INACTIVE without a route.
    UserRouteStatus status = UserRouteStatus::ROUTE_INACTIVE;
    bool active = false; // the tunnel is up
    bool busy = false;   // starting, stopping or reconnecting
    bool online = false; // the service itself is reachable

    // The status row: an offline service shows the red cross and "Offline" whatever its tunnel
    // does; an online one a status dot (VTStatusIndicatorState) and the status word.
    int indicatorState = 0;
    QString statusWord;

    QString tunnelLabel;
    bool tunnelPrimary = true;
    // An offline service cannot be connected, but a tunnel that runs or is pending can always be
    // stopped.
    bool tunnelEnabled = false;

    bool openEnabled = false;
    bool openPrimary = false;

    // Why a button cannot be pressed (empty while it can), spoken by screen readers as its
    // description: an offline service, a tunnel that is not up for "Open".
    QString tunnelUnavailableReason;
    QString openUnavailableReason;

    static ServiceCard make(const VeltraneTenantAccess& access,
                            const std::optional<VeltraneRoute>& route);

    // The tunnel button's label for a status, in the current language. Unlike the Access panel,
    // a reconnecting tunnel offers "Disconnect".
    static QString getButtonLabel(UserRouteStatus status);

    bool operator==(const ServiceCard&) const = default;
};

} // namespace veltrane
