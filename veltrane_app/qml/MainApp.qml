import QtQuick
import Veltrane.App

// Picks the screen for the current route.
Item {
    id: mainApp
    objectName: "mainApp"

    Loader {
        anchors.fill: parent
        sourceComponent: {
            switch (AppRouterProvider.currentRouteName) {
            case "loading":
            default:
                return loadingScreen
            }
        }
    }

    Component {
        id: loadingScreen
        LoadingScreen {}
    }
}
