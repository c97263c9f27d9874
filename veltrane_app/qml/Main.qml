import QtQuick
import QtQuick.Controls

ApplicationWindow {
    id: window
    objectName: "mainWindow"
    width: 600
    height: 720
    visible: true
    title: "Veltrane Ilvex"
    color: "#F5F7FA"

    BusyIndicator {
        objectName: "loadingSpinner"
        anchors.centerIn: parent
        running: true
        Accessible.name: "Loading"
    }
}
