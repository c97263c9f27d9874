import QtQuick
import Veltrane.App
import Veltrane.Components
import Veltrane.I18n

// The main view: the top bar with the account, the sidebar with the two sections, and the
// page of the current section.
//
// When the view appears (a sign-in, a start with a signed-in user) the keyboard focus goes to
// the first control of the page once it has loaded: the Access page's Connect button, the
// Services page's first card.
LayoutMain {
    id: view
    objectName: "mainView"

    // The page shown, for its first control.
    readonly property Item page: accessLoader.item ? accessLoader.item : pageLoader.item
    readonly property Item pageFirstControl: page && page.firstControl !== undefined ? page.firstControl : null
    property bool _firstFocusPending: true

    onPageFirstControlChanged: {
        if (!_firstFocusPending || !pageFirstControl)
            return
        _firstFocusPending = false
        // Unless the user already went somewhere of the view while the page loaded.
        const focused = view.Window.activeFocusItem
        for (let i = focused; i; i = i.parent) {
            if (i === view && focused.activeFocusOnTab)
                return
        }
        pageFirstControl.forceActiveFocus(Qt.TabFocusReason)
    }

    topbar: VTTopbar {
        userName: AuthProvider.userName
        menuName: Tr.t.app.account_menu
        menuOpenName: Tr.t.app.account_menu_open
        planLabel: Tr.t.app.plan_plan({plan: AuthProvider.planDisplayName})
        // The logo does nothing when tapped.
        onLogoTapped: {}
        onPlanTapped: AppShell.openInBrowser(AppShell.planUrl)
        onMenuItemSelected: function (item) {
            switch (item) {
            case "myAccount":
                AppShell.openInBrowser(AppShell.profileUrl)
                break
            case "settings":
                AccountDialogs.showSettingsDialog(view)
                break
            case "changeLanguage":
                AccountDialogs.showChangeLanguageDialog(view)
                break
            case "reportBug":
                AccountDialogs.showLogsDialog(view)
                break
            case "signOut":
                AppShell.signOut()
                break
            }
        }
    }

    sidebar: VTSidebar {
        items: MainViewState.navItems
        selectedIndex: MainViewState.selectedIndex
        onTapped: function (index) { MainViewState.tapNavItem(index) }
    }

    content: Rectangle {
        color: VTTheme.surface

        // The Access page is loaded by address, so the frame builds on its own even while that
        // page is being reworked.
        Loader {
            id: accessLoader
            objectName: "accessPageLoader"
            anchors.fill: parent
            active: AppRouterProvider.currentRouteName === "invisibleAccess"
            source: Qt.resolvedUrl("../access/InvisibleAccessPage.qml")
        }

        Loader {
            id: pageLoader
            objectName: "pageLoader"
            anchors.fill: parent
            active: AppRouterProvider.currentRouteName === "invisibleServices"
            sourceComponent: InvisibleServicesPage {}
        }
    }
}
