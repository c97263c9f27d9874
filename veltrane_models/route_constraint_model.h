#pragma once

#include "veltrane_models/base_model.h"

#include <QString>
#include <optional>

namespace veltrane {

// What the user asked for at one route position: a country, a node (by address), or neither.
class VeltraneNodeConstraint {
public:
    std::optional<QString> country;
    std::optional<QString> ip;

    // {"country": country or null, "ip": ip or null}
    Json toJson() const;
    // Reads the object above back; absent or null keys give none.
    static VeltraneNodeConstraint fromJson(const Json& json);
    QString toString() const { return textForm(toJson()); }

    friend bool operator==(const VeltraneNodeConstraint&, const VeltraneNodeConstraint&) = default;
};

// The constraint for building a privacy route: one node constraint per route position.
class VeltraneRouteConstraint {
public:
    VeltraneNodeConstraint pu1;
    VeltraneNodeConstraint pu2;
    VeltraneNodeConstraint ps1;
    VeltraneNodeConstraint ps2;
    VeltraneNodeConstraint pr;

    // {"pu1": …, "pu2": …, "ps1": …, "ps2": …, "pr": …}
    Json toJson() const;
    // Reads the object above back; an absent or null position is unconstrained.
    static VeltraneRouteConstraint fromJson(const Json& json);
    QString toString() const { return textForm(toJson()); }

    // True when two of the set `ip` values are the same text; unset ones are ignored.
    bool hasDuplicatedNodes() const;

    friend bool operator==(const VeltraneRouteConstraint&,
                           const VeltraneRouteConstraint&) = default;
};

} // namespace veltrane
