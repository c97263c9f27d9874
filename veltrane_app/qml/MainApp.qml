import QtQuick
import Veltrane.App

// The main page: starts the first boot when it is first shown, then shows the screen of the
// current route. Loading and sign-in stand under the empty top bar; the two sections of the
// program are the main view with its top bar and sidebar.
Item {
    id: mainApp
    objectName: "mainApp"

    required property Window appWindow

    readonly property string routeName: AppRouterProvider.currentRouteName
    readonly property bool inMainView: routeName === "invisibleAccess" || routeName === "invisibleServices"

    Loader {
        id: screenLoader
        objectName: "screenLoader"
        anchors.fill: parent
        sourceComponent: mainApp.inMainView ? mainView : welcomeScreen
    }

    Component {
        id: welcomeScreen
        WelcomeScreen {
            routeName: mainApp.routeName
        }
    }

    // By address, so the main view and all it uses are read only when it is first shown, not
    // before the loading screen's first frame.
    Component {
        id: mainView
        Loader { source: Qt.resolvedUrl("shell/MainView.qml") }
    }

    Component.onCompleted: AppShell.startFirstBoot(appWindow)
}
