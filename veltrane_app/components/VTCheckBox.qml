import QtQuick
import QtQuick.Templates as T
import Veltrane.Components

// A check box that shows a value it does not own, with its label at its right. The owner binds
// `checked`; a click, Space or a screen reader's toggle asks for the other value through
// changeRequested(wanted), and the box changes only when the owner changes `checked` (it may
// refuse). Disabled (grey), it asks nothing; `unavailableReason` then says why.
//
//   VTCheckBox { text: tr.kill_switch; checked: screen.killSwitch
//                onChangeRequested: wanted => screen.changeKillSwitch(wanted) }
//
// For assistive technology it is a check box with the state it shows: the template keeps the
// accessible checked state itself, so every change is announced as what it became (a state set
// by hand as well would have each toggle announced as "checked").
T.CheckBox {
    id: box

    // The fill of a ticked box.
    property color checkedColor: VTTheme.text
    // Why the box cannot be changed while it is disabled; screen readers speak it as the box's
    // description (Qt 6.4 reports disabled controls as enabled).
    property string unavailableReason

    signal changeRequested(bool wanted)

    function requestChange() {
        if (box.enabled)
            box.changeRequested(!box.checked)
    }

    // The state after a click is whatever the owner made of the request.
    nextCheckState: function () {
        box.changeRequested(!box.checked)
        return box.checkState
    }

    hoverEnabled: true
    focusPolicy: Qt.StrongFocus
    spacing: 10
    padding: 0
    topPadding: 4
    bottomPadding: 4
    implicitWidth: implicitContentWidth + leftPadding + rightPadding
    implicitHeight: Math.max(indicator.implicitHeight, implicitContentHeight) + topPadding + bottomPadding
    font.family: VTTheme.fontFamily
    font.pixelSize: 14

    Accessible.name: text
    Accessible.description: enabled ? "" : unavailableReason
    // Through the owner, as a click: left to itself, Qt would flip the shown state directly.
    Accessible.onToggleAction: box.requestChange()
    Accessible.onPressAction: box.requestChange()

    indicator: Rectangle {
        implicitWidth: 20
        implicitHeight: 20
        x: box.leftPadding
        y: box.topPadding + Math.max(0, (box.availableHeight - height) / 2)
        radius: 4
        color: !box.checked ? VTTheme.card : box.enabled ? box.checkedColor : VTTheme.disabled
        border.width: box.checked ? 0 : 2
        border.color: box.enabled ? VTTheme.text : VTTheme.disabled

        VTIcon {
            anchors.centerIn: parent
            visible: box.checked
            name: "check"
            size: 16
            color: VTTheme.checkMark
        }

        // Keyboard focus ring.
        Rectangle {
            objectName: "focusRing"
            anchors.fill: parent
            anchors.margins: -3
            radius: 6
            visible: box.visualFocus
            color: "transparent"
            border.width: 2
            border.color: VTTheme.focusRing
        }
    }

    contentItem: Text {
        leftPadding: box.indicator.width + box.spacing
        textFormat: Text.PlainText
        text: box.text
        font: box.font
        wrapMode: Text.WordWrap
        verticalAlignment: Text.AlignVCenter
        color: box.enabled ? VTTheme.text : VTTheme.disabled
        Accessible.ignored: true
    }

    HoverHandler {
        cursorShape: box.enabled ? Qt.PointingHandCursor : Qt.ArrowCursor
    }
}
