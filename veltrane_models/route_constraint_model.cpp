/*
 * Writes and reads the wishes for the five route positions as JSON, and detects an address asked
 * for twice. The route's methods hand each position to VeltraneNodeConstraint, which writes both
 * of its keys even when unset, as null, so an unset value comes back unset.
 */
#include "veltrane_models/route_constraint_model.h"

#include <QSet>

namespace veltrane {

Json VeltraneNodeConstraint::toJson() const {
    Json out = Json::object();
    out["country"] = jsonOrNull(country);
    out["ip"] = jsonOrNull(ip);
    return out;
}

VeltraneNodeConstraint VeltraneNodeConstraint::fromJson(const Json& json) {
    const RecordReader r(QStringLiteral("VeltraneNodeConstraint"), json);
    return VeltraneNodeConstraint{r.optionalText("country"), r.optionalText("ip")};
}

Json VeltraneRouteConstraint::toJson() const {
    Json out = Json::object();
    out["pu1"] = pu1.toJson();
    out["pu2"] = pu2.toJson();
    out["ps1"] = ps1.toJson();
    out["ps2"] = ps2.toJson();
    out["pr"] = pr.toJson();
    return out;
}

VeltraneRouteConstraint VeltraneRouteConstraint::fromJson(const Json& json) {
    const RecordReader r(QStringLiteral("VeltraneRouteConstraint"), json);
    const auto position = [&r](const char* key) {
        const Json* v = r.find(key);
        if (!v)
            return VeltraneNodeConstraint{};
        try {
            return VeltraneNodeConstraint::fromJson(*v);
        } catch (const RecordReadError& e) {
            // Adds the position to the message: a bad "country" under "pu1" would otherwise name
            // only VeltraneNodeConstraint, which fits all five.
            throw e.within(r.where(key));
        }
    };
    VeltraneRouteConstraint out;
    out.pu1 = position("pu1");
    out.pu2 = position("pu2");
    out.ps1 = position("ps1");
    out.ps2 = position("ps2");
    out.pr = position("pr");
    return out;
}

bool VeltraneRouteConstraint::hasDuplicatedNodes() const {
    QSet<QString> seen;
    for (const VeltraneNodeConstraint* c : {&pu1, &pu2, &ps1, &ps2, &pr}) {
        // Skipping unset positions keeps two of them from counting as a duplicate. With ips a,
        // none, b, a, none the answer is true at ps2; countries play no part.
        if (!c->ip)
            continue;
        if (seen.contains(*c->ip))
            return true;
        seen.insert(*c->ip);
    }
    return false;
}

} // namespace veltrane
