import QtQuick
import Veltrane.Components

// A window with its message bar; the button raises an alert from QML.
Rectangle {
    width: 600
    height: 400
    color: "#F5F7FA"

    VTButton {
        objectName: "raiseButton"
        anchors.centerIn: parent
        label: "Raise"
        onClicked: AlertCenter.showAlert("Please firstly disconnect")
    }

    AlertHost {
        objectName: "alertHost"
    }
}
