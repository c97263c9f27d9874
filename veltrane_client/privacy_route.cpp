/*
 * Maps the roles of a privacy route to the fields that hold them, and keeps the two connection
 * switches consistent. Panels and commands can go through a role instead of a field name, which
 * matters for slave and master, whose field numbers run against their order in NodeRole.
 */
#include "veltrane_client/privacy_route.h"

#include "veltrane_runtime/preferences.h"

namespace veltrane {

VeltraneNodeConstraint& constraintField(VeltraneRouteConstraint& c, NodeRole role) {
    switch (role) {
    case NodeRole::pu1:
        return c.pu1;
    case NodeRole::pu2:
        return c.pu2;
    case NodeRole::slave:
        return c.ps2;
    case NodeRole::master:
        return c.ps1;
    case NodeRole::holo:
        // The last role leaves the switch and returns below it, so every path returns a field
        // without a default label.
        break;
    }
    return c.pr;
}

const VeltraneNodeConstraint& constraintField(const VeltraneRouteConstraint& c, NodeRole role) {
    // Casting const away is harmless because the other overload only selects a field and writes
    // nothing; the result is const again.
    return constraintField(const_cast<VeltraneRouteConstraint&>(c), role);
}

const std::optional<QString>& routeField(const VeltraneRoute& route, NodeRole role) {
    switch (role) {
    case NodeRole::pu1:
        return route.pu1;
    case NodeRole::pu2:
        return route.pu2;
    case NodeRole::slave:
        return route.ps2;
    case NodeRole::master:
        return route.ps1;
    case NodeRole::holo:
        break;
    }
    return route.pr;
}

QString nodeRoleLabel(NodeRole role) {
    switch (role) {
    case NodeRole::pu1:
        return QStringLiteral("Pu1");
    case NodeRole::pu2:
        return QStringLiteral("Pu2");
    case NodeRole::slave:
        return QStringLiteral("Slave");
    case NodeRole::master:
        return QStringLiteral("Master");
    case NodeRole::holo:
        break;
    }
    return QStringLiteral("Holonode");
}

VeltraneRouteConstraint targetCountryConstraint(const QString& country) {
    VeltraneRouteConstraint constraint;
    constraintField(constraint, NodeRole::holo).country = country;
    return constraint;
}

ConnectionSwitches ConnectionSwitches::stored() {
    return {VeltranePreferences::getAutoReconnect(), VeltranePreferences::getKillSwitch()};
}

void ConnectionSwitches::store() const {
    VeltranePreferences::setKillSwitch(killSwitch);
    VeltranePreferences::setAutoReconnect(autoReconnect);
}

void ConnectionSwitches::setAutoReconnect(bool value) {
    autoReconnect = value;
    // One way only: turning auto reconnect back on leaves the kill switch off until it is set
    // again.
    if (!value) {
        killSwitch = false;
    }
}

bool ConnectionSwitches::setKillSwitch(bool value) {
    // With auto reconnect off even setKillSwitch(false) returns false, so the result tells whether
    // the call was accepted, not the switch's state.
    if (!autoReconnect) {
        return false;
    }
    killSwitch = value;
    return true;
}

VeltraneSDKConnSettings ConnectionSwitches::settings() const {
    VeltraneSDKConnSettings out;
    out.autoReconnect = autoReconnect;
    out.killSwitch = killSwitch;
    return out;
}

} // namespace veltrane
