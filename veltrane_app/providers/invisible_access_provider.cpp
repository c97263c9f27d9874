/*
 * Backs the screen for the privacy route: the nodes and countries to pick from for each role, the
 * user's choices, the connection switches and the action that connects or disconnects. fetchData()
 * fills the pools and marks the provider ready, and setNodeConstraint() collects the choices that
 * connectOrDisconnect() sends when it starts a route. The route's status is not stored here but
 * read from GlobalProvider's table, which calls onStatusChanged() after an update so that QML
 * reads it again.
 */
#include "veltrane_app/providers/invisible_access_provider.h"

#include "veltrane_app/providers/auth_provider.h"
#include "veltrane_app/providers/global_provider.h"
#include "veltrane_app/utils/alerts.h"
#include "veltrane_app/utils/window_fit.h"
#include "veltrane_client/rpc_client.h"
#include "veltrane_i18n/locale_settings.h"
#include "veltrane_log/logger.h"
#include "veltrane_runtime/preferences.h"
#include "veltrane_shared/exceptions.h"

#include <QJSEngine>
#include <QQmlEngine>
#include <QSet>
#include <QWindow>
#include <memory>
#include <vector>

namespace veltrane {

namespace {
std::size_t index(NodeRole role) {
    return static_cast<std::size_t>(role);
}
} // namespace

InvisibleAccessProvider& InvisibleAccessProvider::instance() {
    static InvisibleAccessProvider* provider = new InvisibleAccessProvider();
    return *provider;
}

InvisibleAccessProvider* InvisibleAccessProvider::create(QQmlEngine*, QJSEngine*) {
    QJSEngine::setObjectOwnership(&instance(), QJSEngine::CppOwnership);
    return &instance();
}

namespace {
// Awaits one node list; a failure is kept in `failure` unless an earlier one arrived first.
QCoro::Task<VeltraneNodeList> noteFailure(QCoro::Task<VeltraneNodeList> request,
                                          std::shared_ptr<std::exception_ptr> failure) {
    // A failed request yields an empty list instead of throwing, so the caller can await the
    // remaining ones before it deals with the error.
    try {
        co_return co_await std::move(request);
    } catch (...) {
        if (!*failure) {
            *failure = std::current_exception();
        }
    }
    co_return VeltraneNodeList();
}

// Awaits one stop; a failure is kept in `failure` unless an earlier one arrived first.
QCoro::Task<void> noteFailure(QCoro::Task<void> request,
                              std::shared_ptr<std::exception_ptr> failure) {
    try {
        co_await std::move(request);
    } catch (...) {
        if (!*failure) {
            *failure = std::current_exception();
        }
    }
}
} // namespace

// Any failed request makes this throw before a member is changed, so the earlier pools and the
// ready flag stay as they were.
QCoro::Task<void> InvisibleAccessProvider::fetchData() {
    auto& client = RPCClient::instance();
    // All three requests go out before any answer is awaited; the error reported is the first
    // to arrive.
    auto failure = std::make_shared<std::exception_ptr>();
    // A QCoro task starts running when it is called, not when it is first awaited, so these three
    // lines put the requests in flight together.
    auto puTask = noteFailure(client.getListSnodes(), failure);
    auto masterTask = noteFailure(client.getListMaster(), failure);
    auto holoTask = noteFailure(client.getListHolo(), failure);
    const VeltraneNodeList puNodes = co_await std::move(puTask);
    const VeltraneNodeList masterNodes = co_await std::move(masterTask);
    const VeltraneNodeList holoNodes = co_await std::move(holoTask);
    if (*failure) {
        std::rethrow_exception(*failure);
    }
    const VeltraneNodePool pool =
        VeltraneNodePool::getPoolFromRPC({puNodes, masterNodes, holoNodes});

    // Three roles draw on the same pu list; only master and holo have lists of their own. The
    // pools must be filled before the country lists further down, which are built from them.
    _nodePools[index(NodeRole::pu1)] = pool.puNodes;
    _nodePools[index(NodeRole::pu2)] = pool.puNodes;
    _nodePools[index(NodeRole::slave)] = pool.puNodes;
    _nodePools[index(NodeRole::master)] = pool.masterNodes;
    _nodePools[index(NodeRole::holo)] = pool.holoNodes;

    // One list for lookups by address. An address found in several pools is kept once, as the
    // entry from the first of them in the order pu, master, holo.
    _allNodes.clear();
    QSet<QString> seen;
    for (const auto* list : {&pool.puNodes, &pool.masterNodes, &pool.holoNodes}) {
        for (const auto& node : *list) {
            if (!seen.contains(node.address)) {
                seen.insert(node.address);
                _allNodes.append(node);
            }
        }
    }

    // Lists each country once, in the order of its first node: nodes in DE, FR, DE give DE, FR.
    auto getCountryList = [this](NodeRole role) {
        QStringList countries;
        for (const auto& node : _nodePools[index(role)]) {
            if (!countries.contains(node.country)) {
                countries.append(node.country);
            }
        }
        return countries;
    };
    for (NodeRole role :
         {NodeRole::pu1, NodeRole::pu2, NodeRole::master, NodeRole::slave, NodeRole::holo}) {
        _countryPools[index(role)] = getCountryList(role);
    }

    // Choices are dropped only while no privacy route is up; during a connection they stay, since
    // getNodeRole() still consults them.
    if (status() == UserRouteStatus::ROUTE_INACTIVE) {
        _routeConstraint = VeltraneRouteConstraint();
    }
    _isReady = true;
    Q_EMIT changed();
}

UserRouteStatus InvisibleAccessProvider::status() const {
    const auto route = GlobalProvider::instance().getPrivacyRoute();
    // No privacy route in the table counts as inactive, so callers need no separate case for it.
    return route ? route->status : UserRouteStatus::ROUTE_INACTIVE;
}

void InvisibleAccessProvider::onStatusChanged() {
    Q_EMIT changed();
}

const VeltraneNodeList& InvisibleAccessProvider::getNodePool(NodeRole role) const {
    return _nodePools[index(role)];
}

const QStringList& InvisibleAccessProvider::getCountryPool(NodeRole role) const {
    return _countryPools[index(role)];
}

VeltraneNode InvisibleAccessProvider::getNodeByIP(const QString& address) const {
    for (const auto& node : _allNodes) {
        if (node.address == address) {
            return node;
        }
    }
    // An address that is in none of the pools still gives a node carrying that address, so the
    // caller always has something to show.
    VeltraneNode placeholder = VeltraneNode::emptyNode();
    placeholder.address = address;
    return placeholder;
}

std::optional<QString> InvisibleAccessProvider::getConnectedNodeIP(NodeRole role) const {
    const auto route = GlobalProvider::instance().getPrivacyRoute();
    if (!route) {
        return std::nullopt;
    }
    return routeField(*route, role);
}

// The order of roles outranks the order of constraint and route: a node that the route uses as pu1
// and the user has chosen as pu2 is reported as pu1, because both checks for pu1 come before any
// for pu2.
std::optional<NodeRole> InvisibleAccessProvider::getNodeRole(const VeltraneNode& node) const {
    const auto route = GlobalProvider::instance().getPrivacyRoute();
    // Constraint before route, roles in this order; the master is ps1, the slave ps2.
    for (NodeRole role :
         {NodeRole::pu1, NodeRole::pu2, NodeRole::master, NodeRole::slave, NodeRole::holo}) {
        const auto& chosen = constraintField(_routeConstraint, role).ip;
        if (chosen && *chosen == node.address) {
            return role;
        }
        if (route) {
            const auto& used = routeField(*route, role);
            if (used && *used == node.address) {
                return role;
            }
        }
    }
    return std::nullopt;
}

void InvisibleAccessProvider::setNodeConstraint(NodeRole role, VeltraneNodeConstraint constraint) {
    constraintField(_routeConstraint, role) = std::move(constraint);
    Q_EMIT changed();
}

void InvisibleAccessProvider::toggleCustomNodes() {
    _showCustomNodes = !_showCustomNodes;
    Q_EMIT changed();
}

// Drops the old window's width connection before taking the new one, so that only the current
// window triggers updates. Null is accepted and leaves no window; the signal is sent then too,
// because the answer of screenBigEnoughForMap() may have changed.
void InvisibleAccessProvider::setWindow(QWindow* window) {
    if (window == _window) {
        return;
    }
    disconnect(_windowWidth);
    _window = window;
    if (window) {
        _windowWidth = connect(window, &QWindow::widthChanged, this,
                               &InvisibleAccessProvider::windowWidthChanged);
    }
    Q_EMIT windowWidthChanged();
}

bool InvisibleAccessProvider::screenBigEnoughForMap() const {
    // The limit itself is too narrow: a width of 800 gives false, 801 gives true.
    return _window && _window->width() > 800;
}

void InvisibleAccessProvider::toggleMap() {
    if (!_window) {
        return;
    }
    // Grown for the map within the screen's free area: to the left where the right has no
    // room, and only as wide as fits.
    _window->setGeometry(WindowFit::mapGeometry(_window->geometry(), !screenBigEnoughForMap(),
                                                WindowFit::contentArea(*_window)));
}

bool InvisibleAccessProvider::canToggleMap() const {
    // Without a window there is no screen area to measure, and the flag alone decides.
    return _canToggleMap && (!_window || WindowFit::mapFits(WindowFit::contentArea(*_window)));
}

void InvisibleAccessProvider::setCanToggleMap(bool value) {
    _canToggleMap = value;
    Q_EMIT changed();
}

void InvisibleAccessProvider::setKillSwitch(bool value) {
    _killSwitch = value;
    VeltranePreferences::setKillSwitch(value);
    Q_EMIT changed();
}

void InvisibleAccessProvider::setAutoRetry(bool value) {
    // Goes through ConnectionSwitches because the two switches are set and stored together there;
    // both are copied back, so a change to the kill switch that comes with it shows here too.
    ConnectionSwitches switches{_autoReconnect, _killSwitch};
    switches.setAutoReconnect(value);
    _autoReconnect = switches.autoReconnect;
    _killSwitch = switches.killSwitch;
    switches.store();
    Q_EMIT changed();
}

// The status picks the direction: only ROUTE_INACTIVE connects, and any other status, including a
// pending or reconnecting one, disconnects. Errors from starting the route are shown as alerts,
// while those from sending the settings or from stopping reach the caller.
QCoro::Task<void> InvisibleAccessProvider::connectOrDisconnect() {
    auto& client = RPCClient::instance();
    if (status() == UserRouteStatus::ROUTE_INACTIVE) {
        if (_routeConstraint.hasDuplicatedNodes()) {
            showAlert(
                LocalizedText::fromKey(QStringLiteral("error.error_you_have_duplicated_nodes")));
        } else {
            Q_EMIT changed();
            // The switches are sent and acknowledged before the start request, so the route is
            // started with the settings already delivered.
            co_await client.setConnectionSettings(
                ConnectionSwitches{_autoReconnect, _killSwitch}.settings());
            try {
                const RouteStartResponse response =
                    co_await client.startPrivacyRoute(_routeConstraint);
                logger().debug(QStringLiteral("routeInfo = {routeId: %1}").arg(response.routeId));
            } catch (const VeltraneSDKException& e) {
                showAlert(errorText(LocalizedText::verbatim(e.message)));
            } catch (const VeltraneAPIException& e) {
                // If the session has already ended, the sign-in card tells the user, and a second
                // message here is left out.
                if (!AuthProvider::instance().toldBySignIn(e)) {
                    showAlert(errorText(e.text));
                }
            }
        }
    } else {
        Q_EMIT changed();
        // The routes the window shows are stopped straight from its route table; the service's
        // list, asked next, catches any the table does not know. That list's answer can be long
        // in coming (a flood of events ahead of it in the pipe), and the stop must not wait.
        auto failure = std::make_shared<std::exception_ptr>();
        // Ids already asked to stop, so that no route gets two requests from this loop. With route
        // 4 active and route 9 inactive it holds just 4, and it is handed to stopAllRoutes() for
        // the service's own list.
        QSet<qint64> stopped;
        std::vector<QCoro::Task<void>> stops;
        for (const VeltraneRoute& route : GlobalProvider::instance().routes()) {
            if (route.status != UserRouteStatus::ROUTE_INACTIVE && !stopped.contains(route.id)) {
                stopped.insert(route.id);
                stops.push_back(noteFailure(client.stopRoute(route.id), failure));
            }
        }
        stops.push_back(noteFailure(client.stopAllRoutes(stopped), failure));
        // Every stop is awaited before an error is thrown on, so one failing route does not keep
        // the others from being waited for. After a failure the closing changed() is not reached.
        for (auto& stop : stops) {
            co_await std::move(stop);
        }
        if (*failure) {
            std::rethrow_exception(*failure);
        }
    }
    Q_EMIT changed();
}

// Reads the switches back from the saved preferences and clears the ready flag, but keeps the
// chosen nodes.
void InvisibleAccessProvider::clearReadyState() {
    _autoReconnect = VeltranePreferences::getAutoReconnect();
    _killSwitch = VeltranePreferences::getKillSwitch();
    _showCustomNodes = false;
    _isReady = false;
    Q_EMIT changed();
}

// Drops the chosen nodes but leaves the switches alone, the reverse of clearReadyState(). It sends
// no signal; clearInvisibleAccess() is the same with one.
void InvisibleAccessProvider::reset() {
    _isReady = false;
    _showCustomNodes = false;
    _routeConstraint = VeltraneRouteConstraint();
}

void InvisibleAccessProvider::clearInvisibleAccess() {
    reset();
    Q_EMIT changed();
}

} // namespace veltrane
