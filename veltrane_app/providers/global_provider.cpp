/*
 * Holds the route table and the pre-boot error for the whole client, and turns route events into
 * table updates, screen refreshes and desktop notifications. init() compares the builds of window
 * and service first, and only if they match starts the table load and listens for events. An event
 * passes through onRouteStatusEvent() to a detached readRoutes(), which asks the service for the
 * route and hands the answer to applyRouteEvent(). reset() raises the read generation, so reads
 * started earlier end without touching the new state.
 */
#include "veltrane_app/providers/global_provider.h"

#include "veltrane_app/providers/app_router_provider.h"
#include "veltrane_app/providers/auth_provider.h"
#include "veltrane_app/providers/invisible_access_provider.h"
#include "veltrane_app/providers/invisible_service_provider.h"
#include "veltrane_client/async.h"
#include "veltrane_client/route_status.h"
#include "veltrane_client/rpc_client.h"
#include "veltrane_config/config.h"
#include "veltrane_i18n/locale_settings.h"
#include "veltrane_log/logger.h"
#include "veltrane_runtime/notification_desktop.h"
#include "veltrane_shared/utils.h"

#include <QJSEngine>
#include <QQmlEngine>
#include <algorithm>

namespace veltrane {

GlobalProvider& GlobalProvider::instance() {
    static GlobalProvider* provider = new GlobalProvider(); // kept for the whole process
    return *provider;
}

GlobalProvider::GlobalProvider() {
    // The error card reads the text again in the new language.
    connect(&LocaleSettings::instance(), &LocaleSettings::localeChanged, this, [this] {
        // A verbatim text reads the same in every language, so it needs no signal.
        if (_preBootError && !_preBootError->isVerbatim()) {
            Q_EMIT changed();
        }
    });
}

GlobalProvider* GlobalProvider::create(QQmlEngine*, QJSEngine*) {
    // QML would otherwise take ownership of the object returned here and delete it along with the
    // engine, while C++ code goes on using the same instance.
    QJSEngine::setObjectOwnership(&instance(), QJSEngine::CppOwnership);
    return &instance();
}

// On a build mismatch this returns with the error set and neither loads the table nor registers
// for events. Otherwise the table load runs detached, so init() finishes without waiting for the
// routes.
void GlobalProvider::init(const ServiceInfo& serviceInfo) {
    if (serviceInfo.ciCommitSHA != Config::CI_COMMIT_SHA) {
        _preBootError = LocalizedText::fromKey(
            QStringLiteral("error.the_ci_commit_sha_does_not_match_value_of_ui_uivalue_va"),
            {{"uiValue", Config::CI_COMMIT_SHA},
             {"serviceValue", shownText(serviceInfo.ciCommitSHA)}});
        Q_EMIT changed();
        return;
    }
    runDetached(fetchRouteTable(), QStringLiteral("Loading the route table"));
    RPCClient::instance().addRouteStatusHandler(
        [this](const UserRouteEventArgs& args) { onRouteStatusEvent(args); });
    if (serviceInfo.preBootError) {
        // The whole text goes to the log; the error card shows what lays out at once.
        logger().error(QStringLiteral("The veltraned service reports: ") +
                       *serviceInfo.preBootError);
        _preBootError = LocalizedText::verbatim(shownText(*serviceInfo.preBootError));
    } else {
        _preBootError.reset();
    }
    Q_EMIT changed();
}

QCoro::Task<void> GlobalProvider::fetchRouteTable() {
    const QList<VeltraneRoute> routes = co_await RPCClient::instance().getAllRoutes();
    for (const auto& route : routes) {
        _table.store(route.id, route);
    }
    // The flag has to be set before the call below, which returns at once while the table counts
    // as not loaded.
    _routeTableLoaded = true;
    notifyRecoveredStatus();
    Q_EMIT changed();
}

void GlobalProvider::onRouteStatusEvent(const UserRouteEventArgs& args) {
    // An entry in _readsUnderWay means that a read for this route is running; its value is the
    // newest event that came in since, or nullopt. With events A, B and C in quick succession, A
    // starts a read, B is noted and C overwrites B, so three events cost two reads: one for A and
    // one for C.
    const auto underWay = _readsUnderWay.find(args.routeId);
    if (underWay != _readsUnderWay.end()) {
        *underWay = args;
        return;
    }
    // The entry must exist before the read starts, because readRoutes() looks it up to find newer
    // events and removes it when it is done.
    _readsUnderWay.insert(args.routeId, std::nullopt);
    runDetached(readRoutes(args, _readGeneration), QStringLiteral("Route status event"));
}

QCoro::Task<void> GlobalProvider::readRoutes(UserRouteEventArgs args, int generation) {
    for (;;) {
        std::optional<VeltraneRoute> route;
        bool read = false;
        ++_routeReadsSent;
        try {
            route = co_await RPCClient::instance().getRoute(args.routeId);
            read = true;
        } catch (...) {
            // One line per burst: a dropped link fails every read under way at once.
            _readFailures.error(QStringLiteral("Route status event failed: ") +
                                describeException(std::current_exception()));
        }
        // Checked straight after the await and before any shared state is used: reset() has
        // emptied _readsUnderWay, and an entry found there now for the same route would belong to
        // a newer read.
        if (generation != _readGeneration) {
            co_return; // a reboot started a new table; its events are read anew
        }
        // A failed read leaves the table as it was, but the loop still goes on to a newer event if
        // one is waiting.
        if (read) {
            applyRouteEvent(args, route);
        }
        const auto underWay = _readsUnderWay.find(args.routeId);
        if (underWay == _readsUnderWay.end() || !underWay->has_value()) {
            _readsUnderWay.remove(args.routeId);
            co_return;
        }
        // Takes over the waiting event and empties its slot, but keeps the entry, so that events
        // arriving during the next read are again noted instead of starting a second one.
        args = **underWay;
        underWay->reset();
    }
}

// An empty route means the service no longer has it, so its row is dropped. The table is changed
// before the notification and the signals, so whoever reacts to them reads the new state. The
// notification carries the event's status, not the one in the route just read.
void GlobalProvider::applyRouteEvent(const UserRouteEventArgs& args,
                                     const std::optional<VeltraneRoute>& route) {
    if (!route) {
        logger().debug(QStringLiteral("route removed routeId=%1").arg(args.routeId));
        _table.remove(args.routeId);
    } else {
        logger().debug(QStringLiteral("route changed ") + route->toString());
        _table.store(args.routeId, *route);
    }
    logger().debug(QStringLiteral("Received status change from SDK ") + name(args.status));
    dispatchSendNotification(args.status);
    InvisibleAccessProvider::instance().onStatusChanged();
    Q_EMIT InvisibleServiceProvider::instance().changed();
    Q_EMIT changed();
}

QString GlobalProvider::statusText(UserRouteStatus status) {
    return routeStatusText(status);
}

QString GlobalProvider::notificationCategory(UserRouteStatus status) {
    switch (status) {
    case UserRouteStatus::ROUTE_ACTIVE:
        return QStringLiteral("network.connected");
    case UserRouteStatus::ROUTE_INACTIVE:
        return QStringLiteral("network.disconnected");
    case UserRouteStatus::RECONNECTING:
    case UserRouteStatus::RECONNECTING_WITH_KILLSW:
        // The route was lost: the desktop may show it as the fault it is.
        return QStringLiteral("network.error");
    // A route on its way up or down takes the plain category after the switch.
    case UserRouteStatus::PENDING_START:
    case UserRouteStatus::PENDING_STOP:
        break;
    }
    return QStringLiteral("network");
}

void GlobalProvider::dispatchSendNotification(UserRouteStatus status) {
    // With nobody signed in, route changes still reach the table and the screens but not the
    // desktop.
    if (AuthProvider::instance().status() != AuthProvider::loggedIn) {
        return;
    }
    const QString message = LocaleSettings::instance().translate(
        "status.status_status", {{QStringLiteral("status"), statusText(status)}});
    PushNotification().send(message, notificationCategory(status));
}

std::optional<VeltraneRoute> GlobalProvider::getPrivacyRoute() const {
    return _table.privacyRoute();
}

std::map<QString, VeltraneRoute> GlobalProvider::getServiceRoutes() const {
    return _table.serviceRoutes();
}

bool GlobalProvider::isAnyServiceActive() const {
    return _table.hasServiceRoute();
}

QList<VeltraneRoute> GlobalProvider::routes() const {
    return _table.routes();
}

void GlobalProvider::setPrebootError(const QString& text) {
    setPrebootError(LocalizedText::verbatim(text));
}

void GlobalProvider::setPrebootError(const LocalizedText& text) {
    _preBootError = text;
    Q_EMIT changed();
}

std::optional<QString> GlobalProvider::preBootError() const {
    if (!_preBootError) {
        return std::nullopt;
    }
    // Rendered anew on each call, which is how the text follows a change of language.
    return _preBootError->render();
}

// The text is stored before the navigation, so that a screen redrawn by it already finds the
// error.
void GlobalProvider::setAppCrash() {
    _preBootError = LocalizedText::fromKey(
        QStringLiteral("error.lost_connection_to_veltraned_service_maybe_it_crashed_p"));
    // A link lost during a boot finds the loading screen already up: the navigation changes
    // nothing and tells nobody, so the text is told here, or the spinner would stay until the
    // next boot.
    const bool alreadyLoading =
        AppRouterProvider::instance().currentRoute() == AppRouterProvider::loading;
    AppRouterProvider::instance().navigateTo(AppRouterProvider::loading, true);
    if (alreadyLoading) {
        Q_EMIT changed();
    }
}

// Judges by the table as it stands, so it must run before reset() empties it and while the status
// is still loggedIn. One route that is neither inactive nor stopping is enough: with one
// ROUTE_INACTIVE and one RECONNECTING route the notification is sent.
void GlobalProvider::notifyLinkLost() {
    if (AuthProvider::instance().status() != AuthProvider::loggedIn) {
        return;
    }
    const QList<VeltraneRoute> routes = _table.routes();
    const bool protecting = std::any_of(routes.cbegin(), routes.cend(), [](const auto& route) {
        return route.status != UserRouteStatus::ROUTE_INACTIVE &&
               route.status != UserRouteStatus::PENDING_STOP;
    });
    if (!protecting) {
        return;
    }
    logger().info(QStringLiteral("The link to the service is lost while a route is up"));
    PushNotification().send(LocaleSettings::instance().translate(
                                "status.notification.service_lost_protection_unconfirmed"),
                            QStringLiteral("network.error"));
    _recoveryNoticeOwed = true;
}

// Called both when the table has loaded and when the boot has signed the user in, since either may
// come last. The earlier call returns with the notice still owed, and the later one sends it.
// Clearing the flag first keeps it to one notice for each lost link.
void GlobalProvider::notifyRecoveredStatus() {
    if (!_recoveryNoticeOwed || !_routeTableLoaded ||
        AuthProvider::instance().status() != AuthProvider::loggedIn) {
        return;
    }
    _recoveryNoticeOwed = false;
    // The privacy route speaks for the machine; else the first tunnel; else nothing runs.
    std::optional<VeltraneRoute> route = getPrivacyRoute();
    if (!route) {
        route = _table.first();
    }
    dispatchSendNotification(route ? route->status : UserRouteStatus::ROUTE_INACTIVE);
}

// Emits nothing, so the caller has to see to the refresh. _recoveryNoticeOwed is left alone, which
// lets a notice owed from a lost link outlive the reset and be sent after the next boot.
void GlobalProvider::reset() {
    ++_readGeneration;
    _readsUnderWay.clear();
    _routeTableLoaded = false;
    _table.clear();
    _preBootError.reset();
}

} // namespace veltrane
