#pragma once

#include "veltrane_models/route_constraint_model.h"
#include "veltrane_models/route_model.h"
#include "veltrane_models/service_model.h"

#include <QString>
#include <array>
#include <optional>

namespace veltrane {

// The five positions of a privacy route, in the order the panels list them.
enum class NodeRole { pu1, pu2, slave, master, holo };
inline constexpr std::array<NodeRole, 5> kNodeRoles{NodeRole::pu1, NodeRole::pu2, NodeRole::slave,
                                                    NodeRole::master, NodeRole::holo};

// The role's field in a route constraint and in a route: the slave is carried in ps2 and the
// master in ps1.
VeltraneNodeConstraint& constraintField(VeltraneRouteConstraint& constraint, NodeRole role);
const VeltraneNodeConstraint& constraintField(const VeltraneRouteConstraint& constraint,
                                              NodeRole role);
const std::optional<QString>& routeField(const VeltraneRoute& route, NodeRole role);
// "Pu1", "Pu2", "Slave", "Master", "Holonode"
QString nodeRoleLabel(NodeRole role);

// The constraint the target country choice makes: the service picks every node, the Holonode
// (where the traffic leaves, and the user's public address) in `country`.
VeltraneRouteConstraint targetCountryConstraint(const QString& country);

// The two switches a privacy route is started with, as the user keeps them in the preference
// file, with their one rule: the kill switch needs auto reconnect. Sent to the service as the
// connection settings just before a start, never on their own.
struct ConnectionSwitches {
    bool autoReconnect = false;
    bool killSwitch = false;

    // What the preference file holds (off where it holds nothing).
    static ConnectionSwitches stored();
    // Writes both to the preference file.
    void store() const;

    // Turning auto reconnect off turns the kill switch off with it.
    void setAutoReconnect(bool value);
    // Refused (false, nothing changed) while auto reconnect is off, whatever the value.
    bool setKillSwitch(bool value);

    VeltraneSDKConnSettings settings() const;

    bool operator==(const ConnectionSwitches&) const = default;
};

} // namespace veltrane
