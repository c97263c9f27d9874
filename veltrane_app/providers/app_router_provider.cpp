/*
 * Holds the current route and decides whether it may change. navigateTo checks, switches and
 * notifies, and reports a refusal by throwing; tryNavigateTo turns that into a message. The last
 * two methods translate between routes and their enumeration key names.
 */
#include "veltrane_app/providers/app_router_provider.h"

#include "veltrane_app/components/screen_reader.h"

#include "veltrane_app/providers/global_provider.h"
#include "veltrane_app/providers/invisible_access_provider.h"
#include "veltrane_app/utils/memory_release.h"
#include "veltrane_i18n/locale_settings.h"

#include <QJSEngine>
#include <QMetaEnum>
#include <QMetaEnum>
#include <QQmlEngine>

namespace veltrane {

AppRouterProvider& AppRouterProvider::instance() {
    static AppRouterProvider* provider = new AppRouterProvider();
    return *provider;
}

AppRouterProvider* AppRouterProvider::create(QQmlEngine*, QJSEngine*) {
    QJSEngine::setObjectOwnership(&instance(), QJSEngine::CppOwnership);
    return &instance();
}

void AppRouterProvider::navigateTo(AppRoute route, bool forced) {
    if (route == _currentRoute) {
        return;
    }
    if (!forced) {
        const auto& global = GlobalProvider::instance();
        // The guard looks at the route being left, not the destination. It throws before anything
        // is modified, so a refusal leaves the current screen in place.
        if ((_currentRoute == invisibleAccess && global.getPrivacyRoute()) ||
            (_currentRoute == invisibleServices && global.isAnyServiceActive())) {
            throw NavigateError(
                LocalizedText::fromKey(QStringLiteral("error.please_firstly_disconnect")));
        }
    }
    if (route == invisibleAccess) {
        // Cleared before changed is emitted, so listeners never see the old ready state on entry.
        InvisibleAccessProvider::instance().clearReadyState();
    }
    ScreenReaderSupport::screenWillChange();
    _currentRoute = route;
    Q_EMIT changed();
    ScreenReaderSupport::screenChanged();
    // The screen before has gone; what it held goes back to the system a moment later.
    MemoryRelease::instance().request();
}

QString AppRouterProvider::tryNavigateTo(AppRoute route) {
    try {
        navigateTo(route);
        // An empty string means the navigation was accepted or the route was already current.
        return {};
    } catch (const NavigateError& e) {
        return e.message();
    }
}

void AppRouterProvider::reset() {
    // Skips the guards and emits no changed signal, so bindings are not told.
    _currentRoute = loading;
}

} // namespace veltrane

namespace veltrane {

QString AppRouterProvider::currentRouteName() const
{
    return QString::fromLatin1(QMetaEnum::fromType<AppRoute>().valueToKey(_currentRoute));
}

int AppRouterProvider::routeByName(const QString& name)
{
    bool ok = false;
    const int value = QMetaEnum::fromType<AppRoute>().keyToValue(name.toLatin1().constData(), &ok);
    // -1 marks a name that is no route key.
    return ok ? value : -1;
}

} // namespace veltrane
