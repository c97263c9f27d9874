/*
 * Answers what the sidebar shows from the state of two providers and stores no entries of its own:
 * navItems() builds the list anew on each call, and navItemsForQml(), selectedIndex() and
 * tapNavItem() all start from it. A change in GlobalProvider or AppRouterProvider is passed on as
 * changed(), at which QML reads the bound properties again. A tap takes the other direction, to
 * AppShell; the selection follows only when the router's current route changes.
 */
#include "veltrane_app/screens/main_page/main_view_state.h"

#include "veltrane_app/providers/app_router_provider.h"
#include "veltrane_app/providers/global_provider.h"
#include "veltrane_app/screens/app_shell.h"

#include <QJSEngine>
#include <QVariantMap>

namespace veltrane {

// Made on first use and never deleted, so static destruction at exit does not touch it.
MainViewState& MainViewState::instance() {
    static MainViewState* state = new MainViewState();
    return *state;
}

MainViewState* MainViewState::create(QQmlEngine*, QJSEngine*) {
    // A QML engine deletes the singleton that create() returns unless it is marked as owned by
    // C++; instance() would then hand out a dangling reference.
    QJSEngine::setObjectOwnership(&instance(), QJSEngine::CppOwnership);
    return &instance();
}

MainViewState::MainViewState() {
    connect(&GlobalProvider::instance(), &GlobalProvider::changed, this, &MainViewState::changed);
    connect(&AppRouterProvider::instance(), &AppRouterProvider::changed, this,
            &MainViewState::changed);
}

QList<NavItem> MainViewState::navItems() const {
    const GlobalProvider& global = GlobalProvider::instance();
    const auto privacyRoute = global.getPrivacyRoute();
    const auto serviceRoutes = global.getServiceRoutes();
    // The labels are the same in every language.
    return {
        {AppRouterProvider::invisibleAccess, QStringLiteral("Access"),
         QStringLiteral("qrc:/assets/icons/icon_bulb.png"), privacyRoute.has_value(),
         privacyRoute ? GlobalProvider::statusText(privacyRoute->status) : QString()},
        {AppRouterProvider::invisibleServices, QStringLiteral("Services"),
         QStringLiteral("qrc:/assets/icons/icon_ghost.png"), global.isAnyServiceActive(),
         serviceRoutes.empty() ? QString()
                               : GlobalProvider::statusText(serviceRoutes.begin()->second.status)},
    };
}

// The route name is a two-way choice: a third entry would go out as "invisibleServices" until it
// gets its own case here.
QVariantList MainViewState::navItemsForQml() const {
    QVariantList list;
    for (const NavItem& item : navItems()) {
        list.append(QVariantMap{
            {QStringLiteral("route"), item.route},
            {QStringLiteral("routeName"), item.route == AppRouterProvider::invisibleAccess
                                              ? QStringLiteral("invisibleAccess")
                                              : QStringLiteral("invisibleServices")},
            {QStringLiteral("label"), item.label},
            {QStringLiteral("icon"), item.icon},
            {QStringLiteral("isActive"), item.isActive},
            {QStringLiteral("statusText"), item.statusText},
        });
    }
    return list;
}

int MainViewState::selectedIndex() const {
    const QList<NavItem> items = navItems();
    const int current = AppRouterProvider::instance().currentRoute();
    for (int i = 0; i < items.size(); ++i) {
        if (items[i].route == current) {
            return i;
        }
    }
    return 0;
}

QStringList MainViewState::menuItems() {
    return {QStringLiteral("myAccount"), QStringLiteral("settings"),
            QStringLiteral("changeLanguage"), QStringLiteral("reportBug"),
            QStringLiteral("signOut")};
}

void MainViewState::tapNavItem(int index) {
    const QList<NavItem> items = navItems();
    if (index < 0 || index >= items.size()) {
        return;
    }
    // selectedIndex() falls back to 0 and the list has two entries, so this lookup stays in range.
    // Entries are compared by label, so labels must differ.
    if (items[index].label == items[selectedIndex()].label) {
        return;
    }
    AppShell::instance().sidebarTap(items[index].route);
}

} // namespace veltrane
