import QtQuick
import Veltrane.Components

// Two full-height columns: `leftContent` with the fixed width `leftWidth` and a 2-px light grey
// line on its right side, and `rightContent` taking the rest. The items given are made to fill
// their column. (Items already have properties named left and right: their anchor lines.)
//
//   Layout2Columns { anchors.fill: parent; leftWidth: 380
//                    leftContent: AccessPanel {}; rightContent: MapView {} }
Item {
    id: root

    property real leftWidth: 380
    property Item leftContent: null
    property Item rightContent: null

    readonly property real dividerWidth: 2

    function place(item, slot) {
        if (!item)
            return
        item.parent = slot
        item.anchors.fill = slot
    }

    onLeftContentChanged: place(leftContent, leftSlot)
    onRightContentChanged: place(rightContent, rightSlot)
    Component.onCompleted: {
        place(leftContent, leftSlot)
        place(rightContent, rightSlot)
    }

    Item {
        id: leftSlot
        objectName: "leftColumn"
        width: Math.max(0, root.leftWidth - root.dividerWidth)
        height: parent.height
    }
    Rectangle {
        objectName: "columnDivider"
        x: leftSlot.width
        width: root.dividerWidth
        height: parent.height
        color: VTTheme.divider
    }
    Item {
        id: rightSlot
        objectName: "rightColumn"
        x: root.leftWidth
        width: Math.max(0, parent.width - root.leftWidth)
        height: parent.height
    }
}
