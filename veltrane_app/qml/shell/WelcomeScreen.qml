import QtQuick
import Veltrane.App

// Before the main view: the empty top bar, and below it the loading screen or the sign-in
// screen, filling the rest of the window.
Item {
    id: welcome
    objectName: "welcomeScreen"

    property string routeName: "loading"

    // The empty top bar: its background alone, as tall as the bar of the main view.
    TopbarBackground {
        id: topbar
        anchors.left: parent.left
        anchors.right: parent.right
        height: 64
    }

    Loader {
        anchors.top: topbar.bottom
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.bottom: parent.bottom
        sourceComponent: welcome.routeName === "signin" ? authScreen : loadingScreen
    }

    Component {
        id: loadingScreen
        LoadingScreen {}
    }
    // By address: the sign-in screen is read when it is first shown, after the loading screen.
    Component {
        id: authScreen
        Loader { source: Qt.resolvedUrl("../auth/AuthScreen.qml") }
    }
}
