/*
 * Converts routes and route status events between JSON and records. The id and an exactly spelled
 * status name are required, while the five positions and the service may be absent or null. A
 * broken rule throws out of fromJson, so callers never get a half-filled record.
 */
#include "veltrane_models/route_model.h"

namespace veltrane {

VeltraneRoute VeltraneRoute::fromJson(const Json& json) {
    const RecordReader r(QStringLiteral("VeltraneRoute"), json);
    VeltraneRoute route;
    route.id = r.integer("id");
    route.pu1 = r.optionalText("pu1");
    route.pu2 = r.optionalText("pu2");
    route.ps1 = r.optionalText("ps1");
    route.ps2 = r.optionalText("ps2");
    route.pr = r.optionalText("pr");
    route.status = r.enumValue<UserRouteStatus>("status");
    // An absent and a null "service" both give nullptr here, which leaves the field unset, as for
    // a privacy route.
    if (const Json* service = r.find("service")) {
        // Checked first so that a wrong type is reported as a fault of this record's "service"
        // key; fail() does not return.
        if (!service->is_object())
            r.fail("service", QStringLiteral("must be an object, got ") + jsonKindName(*service));
        try {
            route.service = VeltraneTenantAccess::fromJson(*service);
        } catch (const RecordReadError& e) {
            throw e.within(r.where("service"));
        }
    }
    return route;
}

Json VeltraneRoute::toJson() const {
    Json out = Json::object();
    out["id"] = id;
    out["pu1"] = jsonOrNull(pu1);
    out["pu2"] = jsonOrNull(pu2);
    out["ps1"] = jsonOrNull(ps1);
    out["ps2"] = jsonOrNull(ps2);
    out["pr"] = jsonOrNull(pr);
    out["status"] = name(status).toStdString();
    // The service is written from its rawData, not rebuilt from its other fields.
    out["service"] = service ? service->rawData : Json(nullptr);
    return out;
}

UserRouteEventArgs UserRouteEventArgs::fromJson(const Json& json) {
    const RecordReader r(QStringLiteral("UserRouteEventArgs"), json);
    UserRouteEventArgs args;
    args.routeId = r.integer("routeId");
    args.status = r.enumValue<UserRouteStatus>("status");
    return args;
}

Json UserRouteEventArgs::toJson() const {
    Json out = Json::object();
    // A fixed marker for the receiver; fromJson does not read it back.
    out["type"] = "UserRouteStatus";
    out["routeId"] = routeId;
    out["status"] = name(status).toStdString();
    return out;
}

} // namespace veltrane
