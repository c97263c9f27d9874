/*
 * Loads the services a user may reach and starts or stops the tunnel to one of them, keeping the
 * load state for the screen. Only the list, the ready flag and the load error are held here.
 * Tunnel state is looked up in GlobalProvider's route table on each call, so a tunnel's status has
 * no second copy to keep in step.
 */
#include "veltrane_app/providers/invisible_service_provider.h"

#include "veltrane_app/providers/global_provider.h"
#include "veltrane_app/utils/alerts.h"
#include "veltrane_client/async.h"
#include "veltrane_client/rpc_client.h"
#include "veltrane_i18n/locale_settings.h"
#include "veltrane_log/logger.h"
#include "veltrane_shared/exceptions.h"

#include <QJSEngine>
#include <QQmlEngine>

namespace veltrane {

InvisibleServiceProvider& InvisibleServiceProvider::instance() {
    // Allocated once and never deleted, so no static destructor runs for this QObject at process
    // exit.
    static InvisibleServiceProvider* provider = new InvisibleServiceProvider();
    return *provider;
}

InvisibleServiceProvider* InvisibleServiceProvider::create(QQmlEngine*, QJSEngine*) {
    // Without this the QML engine would own the singleton and delete it along with itself.
    QJSEngine::setObjectOwnership(&instance(), QJSEngine::CppOwnership);
    return &instance();
}

QCoro::Task<void> InvisibleServiceProvider::fetchData() {
    _isReady = false;
    _loadError.clear();
    Q_EMIT changed();
    LocalizedText failure;
    try {
        // The assignment runs only once the reply has arrived, so a throw leaves the old list
        // untouched.
        _tenantAccesses = co_await RPCClient::instance().getUserInvisibleServices();
        _isReady = true;
    } catch (const VeltraneAPIException& e) {
        logger().error(QStringLiteral("Cannot load the services: ") + e.toString());
        failure = e.text;
    } catch (const LinkEndedError&) {
        // Leaves before the final notification, with the error still empty; it must stand ahead of
        // the catch-all, which would turn it into a load error.
        throw;
    } catch (...) {
        logger().error(QStringLiteral("Cannot load the services: ") +
                       describeException(std::current_exception()));
        failure = LocalizedText::fromKey(QStringLiteral("error.unknown_error_please_try_again"));
    }
    // After a load that worked, failure is still empty, so this stores no error.
    _loadError = failure;
    Q_EMIT changed();
}

std::optional<VeltraneRoute> InvisibleServiceProvider::serviceRoute(const QString& serviceId) {
    auto routes = GlobalProvider::instance().getServiceRoutes();
    const auto it = routes.find(serviceId);
    if (it == routes.end()) {
        return std::nullopt;
    }
    // The map is this function's own copy, so moving the entry out leaves the route table intact.
    return std::move(it->second);
}

UserRouteStatus InvisibleServiceProvider::tunnelStatus(const QString& serviceId) {
    const auto route = serviceRoute(serviceId);
    return route ? route->status : UserRouteStatus::ROUTE_INACTIVE;
}

QCoro::Task<void> InvisibleServiceProvider::connectOrDisconnect(VeltraneTenantAccess access) {
    const auto route = serviceRoute(access.id);
    const UserRouteStatus status = route ? route->status : UserRouteStatus::ROUTE_INACTIVE;
    if (status == UserRouteStatus::ROUTE_INACTIVE) {
        try {
            co_await RPCClient::instance().startTunnelRoute(access);
        } catch (const VeltraneSDKException& e) {
            showAlert(errorText(LocalizedText::verbatim(e.message)));
        } catch (const LinkEndedError&) {
            // The window already shows the lost connection and reboots; an alert here would
            // only hide that text behind a misleading "try again".
            throw;
        } catch (...) {
            logger().error(QStringLiteral("Cannot start the tunnel to ") + access.nickname +
                           QStringLiteral(": ") + describeException(std::current_exception()));
            showAlert(
                LocalizedText::fromKey(QStringLiteral("error.unknown_error_please_try_again")));
        }
    } else {
        // Pending and reconnecting tunnels are stopped too: only this service's route.
        co_await RPCClient::instance().stopRoute(route->id);
    }
    Q_EMIT changed();
}

void InvisibleServiceProvider::clearReadyState() {
    // Unlike reset, this keeps the loaded list.
    _isReady = false;
    _loadError.clear();
    Q_EMIT changed();
}

void InvisibleServiceProvider::reset() {
    _isReady = false;
    _loadError.clear();
    _tenantAccesses.clear();
}

} // namespace veltrane
