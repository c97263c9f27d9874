import QtQuick
import QtQuick.Templates as T
import Veltrane.Components

// An entry of a menu (in a VTPopover): its label, bold and centred, 48 px high. Clicks, Enter,
// Space and a screen reader's press all emit `clicked()`. Up and Down move between the
// entries of the same menu (`entries`, in order).
//
// For assistive technology it is a menu item with a press action (the template alone offers
// none, and an item delegate would be a list item).
T.MenuItem {
    id: entry

    // The menu's entries, for the arrow keys.
    property var entries: []
    // Something to show after the label (the account entry's picture).
    property Component trailing: null

    function _focusSibling(step) {
        if (!entries || entries.length === 0)
            return
        const at = entries.indexOf(entry)
        const next = entries[(at + step + entries.length) % entries.length]
        if (next)
            next.forceActiveFocus(step > 0 ? Qt.TabFocusReason : Qt.BacktabFocusReason)
    }

    implicitWidth: Math.max(implicitBackgroundWidth, implicitContentWidth + leftPadding + rightPadding)
    implicitHeight: 48
    hoverEnabled: true
    focusPolicy: Qt.StrongFocus
    font.family: VTTheme.fontFamily
    font.pixelSize: 15
    font.bold: true

    Accessible.name: text
    Accessible.onPressAction: entry.clicked()
    Keys.onReturnPressed: entry.clicked()
    Keys.onEnterPressed: entry.clicked()
    Keys.onDownPressed: _focusSibling(1)
    Keys.onUpPressed: _focusSibling(-1)

    contentItem: Item {
        implicitWidth: row.implicitWidth
        implicitHeight: row.implicitHeight
        Row {
            id: row
            anchors.centerIn: parent
            spacing: 8
            Text {
                anchors.verticalCenter: parent.verticalCenter
                textFormat: Text.PlainText
                text: entry.text
                color: VTTheme.text
                font: entry.font
                Accessible.ignored: true
            }
            Loader {
                anchors.verticalCenter: parent.verticalCenter
                active: entry.trailing !== null
                sourceComponent: entry.trailing
            }
        }
    }
    background: Rectangle {
        radius: 6
        color: entry.down ? VTTheme.menuPressed : (entry.hovered || entry.visualFocus) ? VTTheme.menuHover : "transparent"
        border.width: entry.visualFocus ? 2 : 0
        border.color: VTTheme.focusRing
    }
    HoverHandler {
        cursorShape: Qt.PointingHandCursor
    }
}
