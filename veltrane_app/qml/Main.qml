import QtQuick
import QtQuick.Controls
import Veltrane.App
import Veltrane.Components
import Veltrane.I18n

ApplicationWindow {
    id: window
    objectName: "mainWindow"
    width: 600
    height: 720
    visible: true
    title: "Veltrane Ilvex"
    color: "white"
    font.family: VTTheme.fontFamily

    // A close arrives here instead of closing: the shell stops the routes and ends the program.
    onClosing: function (close) {
        close.accepted = false
        AppShell.closeWindow()
    }
    onVisibilityChanged: function (visibility) {
        AppShell.windowMaximizedChanged(visibility === Window.Maximized)
    }

    MainApp {
        anchors.fill: parent
    }

    AlertHost {
        objectName: "alertHost"
        anchors.fill: parent
        okText: Tr.t.common.ok
    }

    Component.onCompleted: {
        requestActivate()
        AppShell.startFirstBoot(window)
    }
}
