import QtQuick
import QtQuick.Layouts
import Veltrane.Components

// A sign-in form: two inputs and a button, in reading order.
Rectangle {
    width: 445
    height: 300
    color: "white"

    property int submits: 0

    ColumnLayout {
        anchors.fill: parent
        anchors.margins: 24
        spacing: 15

        VTInput { objectName: "emailInput"; label: "Email"; onSubmitted: submits++ }
        VTInput { objectName: "passwordInput"; label: "Password"; type: VTInputType.Password; onSubmitted: submits++ }
        VTButton {
            objectName: "submitButton"
            property int hits: 0
            label: "Log in"
            fillWidth: true
            onClicked: hits++
        }
        Item { Layout.fillHeight: true }
    }
}
