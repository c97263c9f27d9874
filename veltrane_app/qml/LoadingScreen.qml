import QtQuick
import Veltrane.App
import Veltrane.Components

Item {
    objectName: "loadingScreen"
    VTLoadingIcon {
        anchors.centerIn: parent
        visible: !GlobalProvider.hasPreBootError
    }
    Text {
        objectName: "preBootError"
        anchors.centerIn: parent
        visible: GlobalProvider.hasPreBootError
        text: "Error: " + GlobalProvider.preBootError
        Accessible.role: Accessible.StaticText
        Accessible.name: text
    }
}
