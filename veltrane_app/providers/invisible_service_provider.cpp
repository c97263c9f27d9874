#include "veltrane_app/providers/invisible_service_provider.h"

#include "veltrane_app/providers/global_provider.h"
#include "veltrane_app/rpc_client/rpc_client.h"
#include "veltrane_app/utils/alerts.h"
#include "veltrane_app/utils/async.h"
#include "veltrane_i18n/locale_settings.h"
#include "veltrane_log/logger.h"
#include "veltrane_shared/exceptions.h"

#include <QJSEngine>
#include <QQmlEngine>

namespace veltrane {

InvisibleServiceProvider& InvisibleServiceProvider::instance() {
    static InvisibleServiceProvider* provider = new InvisibleServiceProvider();
    return *provider;
}

InvisibleServiceProvider* InvisibleServiceProvider::create(QQmlEngine*, QJSEngine*) {
    QJSEngine::setObjectOwnership(&instance(), QJSEngine::CppOwnership);
    return &instance();
}

QCoro::Task<void> InvisibleServiceProvider::fetchData() {
    _isReady = false;
    Q_EMIT changed();
    try {
        _tenantAccesses = co_await RPCClient::instance().getUserInvisibleServices();
    } catch (const VeltraneAPIException& e) {
        logger().error(e.toString());
        co_return;
    }
    _isReady = true;
    Q_EMIT changed();
}

UserRouteStatus InvisibleServiceProvider::tunnelStatus(const QString& serviceId) {
    const auto routes = GlobalProvider::instance().getServiceRoutes();
    const auto it = routes.find(serviceId);
    return it == routes.end() ? UserRouteStatus::ROUTE_INACTIVE : it->second.status;
}

QCoro::Task<void> InvisibleServiceProvider::connectOrDisconnect(VeltraneTenantAccess access) {
    const auto routes = GlobalProvider::instance().getServiceRoutes();
    const auto it = routes.find(access.id);
    const UserRouteStatus status =
        it == routes.end() ? UserRouteStatus::ROUTE_INACTIVE : it->second.status;
    if (status == UserRouteStatus::ROUTE_INACTIVE) {
        try {
            co_await RPCClient::instance().startTunnelRoute(access);
        } catch (const VeltraneSDKException& e) {
            showAlert(LocaleSettings::instance().translate(
                "error.error_message", {{QStringLiteral("message"), e.message}}));
        } catch (...) {
            logger().error(QStringLiteral("Cannot start the tunnel: ") +
                           describeException(std::current_exception()));
            showAlert(LocaleSettings::instance().translate("error.unknown_error_please_try_again"));
        }
    } else {
        co_await RPCClient::instance().stopRoute(it->second.id);
    }
    Q_EMIT changed();
}

void InvisibleServiceProvider::clearReadyState() {
    _isReady = false;
    Q_EMIT changed();
}

void InvisibleServiceProvider::reset() {
    _isReady = false;
    _tenantAccesses.clear();
}

} // namespace veltrane
