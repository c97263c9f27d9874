import QtQuick
import QtQuick.Templates as T
import Veltrane.Components

// The OK button of AlertHost's bar: cyan bold text on the navy bar, a light wash when hovered
// or pressed, a cyan outline when reached with the keyboard. `activated` on a click or Return.
T.Button {
    id: okButton
    objectName: "alertOkButton"

    signal activated()

    hoverEnabled: true
    leftPadding: 14
    rightPadding: 14
    implicitWidth: implicitContentWidth + leftPadding + rightPadding
    implicitHeight: 36
    font.family: VTTheme.fontFamily
    font.pixelSize: 14
    font.bold: true
    onClicked: activated()
    Keys.onReturnPressed: activated()
    Accessible.role: Accessible.Button
    Accessible.name: text

    contentItem: Text {
        textFormat: Text.PlainText
        text: okButton.text
        font: okButton.font
        color: VTTheme.accent
        horizontalAlignment: Text.AlignHCenter
        verticalAlignment: Text.AlignVCenter
    }
    background: Item {
        Rectangle {
            anchors.fill: parent
            radius: 8
            color: VTTheme.onAlertBar
            opacity: okButton.down ? 0.16 : okButton.hovered ? 0.08 : 0
        }
        Rectangle {
            anchors.fill: parent
            radius: 8
            visible: okButton.visualFocus
            color: "transparent"
            border.width: 2
            border.color: VTTheme.accent
        }
    }
    HoverHandler {
        cursorShape: Qt.PointingHandCursor
    }
}
