#pragma once

#include "veltrane_models/route_model.h"

#include <QHash>
#include <QList>
#include <QString>
#include <map>
#include <optional>
#include <vector>

namespace veltrane {

// The routes the service runs, keyed by id and kept in the order their ids were first added,
// and what every client reads from them: the privacy route (the first route with a Holonode)
// and the tunnel of each organisation service. A plain value; the window keeps one current
// from the service's events (GlobalProvider), the command line reads one from a route list.
class RouteTable {
public:
    RouteTable() = default;
    explicit RouteTable(const QList<VeltraneRoute>& routes);

    // Adds the route under `id`, or replaces the route of that id in its place.
    void store(qint64 id, const VeltraneRoute& route);
    void remove(qint64 id);
    void clear();

    bool isEmpty() const { return _order.empty(); }
    // The routes in the order their ids were first added.
    QList<VeltraneRoute> routes() const;
    // The first route in table order, if any.
    std::optional<VeltraneRoute> first() const;

    // The first route in table order with a Holonode address (`pr`).
    std::optional<VeltraneRoute> privacyRoute() const;
    // Service id -> route over all service routes; a later route in table order wins.
    std::map<QString, VeltraneRoute> serviceRoutes() const;
    // The tunnel route of one service (the last in table order), if any.
    std::optional<VeltraneRoute> serviceRoute(const QString& serviceId) const;
    bool hasServiceRoute() const;

private:
    std::vector<qint64> _order;
    QHash<qint64, VeltraneRoute> _routes;
};

// The status of a route that may be missing: ROUTE_INACTIVE when there is none.
inline UserRouteStatus statusOrInactive(const std::optional<VeltraneRoute>& route) {
    return route ? route->status : UserRouteStatus::ROUTE_INACTIVE;
}

} // namespace veltrane
