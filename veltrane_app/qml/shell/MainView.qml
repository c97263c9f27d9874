import QtQuick
import Veltrane.App
import Veltrane.I18n

// The main view: the top bar with the account, the sidebar with the two sections, and the
// page of the current section.
LayoutMain {
    id: view
    objectName: "mainView"

    topbar: VTTopbar {
        userName: AuthProvider.userName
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
        color: "white"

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
