import QtQuick
import QtQuick.Templates as T
import Veltrane.Components

// A check box of the settings dialog that shows a value it does not own: a click reports
// `toggled(wanted)` and the box changes only when `checked` does. Disabled (grey), it reports
// nothing.
T.CheckBox {
    id: box

    signal toggled(bool wanted)

    checkable: false
    hoverEnabled: true
    focusPolicy: Qt.StrongFocus
    spacing: 10
    padding: 4
    implicitWidth: implicitContentWidth + leftPadding + rightPadding + indicator.width + spacing
    implicitHeight: Math.max(32, implicitContentHeight + topPadding + bottomPadding)
    font.family: VTTheme.fontFamily
    font.pixelSize: 15
    Accessible.role: Accessible.CheckBox
    Accessible.name: text
    Accessible.checkable: true
    Accessible.checked: checked

    onClicked: toggled(!checked)

    HoverHandler {
        cursorShape: box.enabled ? Qt.PointingHandCursor : Qt.ArrowCursor
    }

    indicator: Rectangle {
        x: box.leftPadding
        y: (box.height - height) / 2
        width: 20
        height: 20
        radius: 4
        color: box.checked ? (box.enabled ? VTTheme.linkBlue : VTTheme.grey) : "white"
        border.width: box.checked ? 0 : 2
        border.color: box.hovered && box.enabled ? VTTheme.navy : VTTheme.grey

        VTIcon {
            anchors.centerIn: parent
            visible: box.checked
            name: "check"
            size: 16
            color: "white"
            Accessible.ignored: true
        }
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
        text: box.text
        font: box.font
        color: box.enabled ? VTTheme.navy : VTTheme.grey
        wrapMode: Text.Wrap
        verticalAlignment: Text.AlignVCenter
        Accessible.ignored: true
    }
}
