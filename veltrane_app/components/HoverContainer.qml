import QtQuick
import Veltrane.Components

// Darkens its content slightly while the pointer is over it (a 50 ms fade in and out).
Item {
    id: root

    default property alias content: holder.data
    readonly property bool hovered: hover.hovered
    readonly property color highlightColor: shade.color

    implicitWidth: holder.childrenRect.width
    implicitHeight: holder.childrenRect.height

    Rectangle {
        id: shade
        objectName: "hoverShade"
        anchors.fill: parent
        color: root.hovered ? VTTheme.hoverShade : "transparent"
        Behavior on color { ColorAnimation { duration: 50 } }
    }
    Item {
        id: holder
        anchors.fill: parent
    }
    HoverHandler {
        id: hover
    }
}
