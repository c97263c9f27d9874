import QtQuick
import QtQuick.Layouts
import Veltrane.Components

// An error line between two boxes, in a Column and in a ColumnLayout.
Rectangle {
    width: 400
    height: 300
    color: "white"

    property string message

    Column {
        width: 180
        Rectangle { width: 180; height: 20; color: "#142255" }
        VTErrorText { objectName: "columnError"; width: parent.width; message: parent.parent.message }
        Rectangle { objectName: "columnBelow"; width: 180; height: 20; color: "#13BEE5" }
    }
    ColumnLayout {
        x: 200
        width: 180
        spacing: 0
        Rectangle { Layout.fillWidth: true; height: 20; color: "#142255" }
        VTErrorText { objectName: "layoutError"; Layout.fillWidth: true; message: parent.parent.message }
        Rectangle { objectName: "layoutBelow"; Layout.fillWidth: true; height: 20; color: "#13BEE5" }
    }
}
