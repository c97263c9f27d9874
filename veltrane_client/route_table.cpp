/*
 * Stores routes in a hash and their ids in a separate vector, because the hash has no dependable
 * order. Each id is in both or in neither; store, remove and clear keep it so, and the readers
 * rely on it when they look up every id of the vector without a check.
 */
#include "veltrane_client/route_table.h"

#include <algorithm>

namespace veltrane {

RouteTable::RouteTable(const QList<VeltraneRoute>& routes) {
    for (const VeltraneRoute& route : routes) {
        store(route.id, route);
    }
}

void RouteTable::store(qint64 id, const VeltraneRoute& route) {
    // Must run before the insert, or a new id would look known and never reach the order. Storing
    // ids 7, 3, 7 leaves the order 7, 3, with 7 holding the later route.
    if (!_routes.contains(id)) {
        _order.push_back(id);
    }
    _routes.insert(id, route);
}

void RouteTable::remove(qint64 id) {
    if (_routes.remove(id) > 0) {
        std::erase(_order, id);
    }
}

void RouteTable::clear() {
    _order.clear();
    _routes.clear();
}

QList<VeltraneRoute> RouteTable::routes() const {
    QList<VeltraneRoute> out;
    out.reserve(static_cast<qsizetype>(_order.size()));
    for (const qint64 id : _order) {
        out.append(_routes[id]);
    }
    return out;
}

std::optional<VeltraneRoute> RouteTable::first() const {
    if (_order.empty()) {
        return std::nullopt;
    }
    return _routes[_order.front()];
}

std::optional<VeltraneRoute> RouteTable::privacyRoute() const {
    for (const qint64 id : _order) {
        const VeltraneRoute& route = _routes[id];
        if (route.pr) {
            return route;
        }
    }
    return std::nullopt;
}

std::map<QString, VeltraneRoute> RouteTable::serviceRoutes() const {
    std::map<QString, VeltraneRoute> out;
    for (const qint64 id : _order) {
        const VeltraneRoute& route = _routes[id];
        if (route.service) {
            out[route.service->id] = route;
        }
    }
    return out;
}

std::optional<VeltraneRoute> RouteTable::serviceRoute(const QString& serviceId) const {
    std::optional<VeltraneRoute> found;
    for (const qint64 id : _order) {
        const VeltraneRoute& route = _routes[id];
        if (route.service && route.service->id == serviceId) {
            // No early return: the last match has to win, to agree with serviceRoutes().
            found = route;
        }
    }
    return found;
}

bool RouteTable::hasServiceRoute() const {
    return std::any_of(_routes.cbegin(), _routes.cend(),
                       [](const VeltraneRoute& route) { return route.service.has_value(); });
}

} // namespace veltrane
