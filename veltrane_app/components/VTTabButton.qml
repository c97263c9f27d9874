import QtQuick
import QtQuick.Templates as T
import Veltrane.Components

// A section of a tab list (the sidebar's Access and Services). `selected` is the owner's: a
// click, Enter, Space or a screen reader's press emit `clicked()`, and the owner decides what
// is selected. The look is the owner's `contentItem`; the tab brings the hover shade and the
// focus ring.
//
// For assistive technology it is a page tab with its selected state (a plain button would be
// announced as a push button whatever its look).
T.TabButton {
    id: tab

    property bool selected: false

    // Not checkable: the selection is the owner's, and a click must not flip it behind the
    // owner's back (a refused navigation keeps the old section).
    checkable: false
    hoverEnabled: true
    focusPolicy: Qt.StrongFocus
    Accessible.name: text
    Accessible.selected: selected
    Accessible.onPressAction: tab.clicked()
    // The page it stands for came up: a screen reader hears so where the focus stays, on the
    // tab (a refused change keeps the old page, and says so itself).
    onSelectedChanged: if (selected && activeFocus) AlertCenter.announce(text)
    Keys.onReturnPressed: tab.clicked()
    Keys.onEnterPressed: tab.clicked()

    background: Rectangle {
        color: tab.down ? VTTheme.tabPressed : tab.hovered ? VTTheme.tabHover : "transparent"
        border.width: tab.visualFocus ? 2 : 0
        border.color: VTTheme.focusRing
        radius: 4
    }
    HoverHandler {
        cursorShape: Qt.PointingHandCursor
    }
}
