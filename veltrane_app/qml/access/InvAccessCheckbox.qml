import QtQuick
import QtQuick.Templates as T
import Veltrane.Components

// A check box with its label in small body text at its right. It shows `value` and never
// changes by itself: a click asks for the other value through changeRequested(), and the box
// follows `value` once the owner has taken (or refused) the change.
T.CheckBox {
    id: box

    property bool value: false
    property string label

    signal changeRequested(bool value)

    checked: value
    // The state after a click is whatever the owner made of the request.
    nextCheckState: function () {
        box.changeRequested(!box.value)
        return box.value ? Qt.Checked : Qt.Unchecked
    }

    hoverEnabled: true
    focusPolicy: Qt.StrongFocus
    spacing: 10
    padding: 0
    topPadding: 4
    bottomPadding: 4
    implicitWidth: implicitContentWidth + leftPadding + rightPadding
    implicitHeight: Math.max(indicator.implicitHeight, implicitContentHeight) + topPadding + bottomPadding

    Accessible.role: Accessible.CheckBox
    Accessible.name: label
    Accessible.checkable: true
    Accessible.checked: value

    indicator: Rectangle {
        implicitWidth: 20
        implicitHeight: 20
        x: box.leftPadding
        y: box.topPadding + Math.max(0, (box.availableHeight - height) / 2)
        radius: 4
        color: box.value ? VTTheme.navy : "white"
        border.width: 2
        border.color: VTTheme.navy

        VTIcon {
            anchors.centerIn: parent
            visible: box.value
            name: "check"
            size: 16
            color: "white"
            Accessible.ignored: true
        }

        // Keyboard focus ring.
        Rectangle {
            anchors.fill: parent
            anchors.margins: -3
            radius: 6
            visible: box.visualFocus
            color: "transparent"
            border.width: 2
            border.color: VTTheme.cyan
        }
    }

    contentItem: Text {
        leftPadding: box.indicator.width + box.spacing
        textFormat: Text.PlainText
        text: box.label
        wrapMode: Text.WordWrap
        verticalAlignment: Text.AlignVCenter
        color: VTTheme.navy
        font.family: VTTheme.fontFamily
        font.pixelSize: 14
        Accessible.ignored: true
    }

    HoverHandler {
        cursorShape: Qt.PointingHandCursor
    }
}
