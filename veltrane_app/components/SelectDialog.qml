import QtQuick
import QtQuick.Templates as T
import Veltrane.Components

// The selection dialog behind Dialogs.showSelectDialog: a scrolling list of entries, one per
// option, each made by `entry` (a component with `required property var option` and
// `required property bool selected`). Choosing an entry calls `callback(index)` while the
// dialog is still open; it closes when that answers true.
VTModal {
    id: dialog

    property var options: []
    property int selectedIndex: -1
    property Component entry: null
    property var callback: null

    readonly property alias list: listView

    signal chosen(int index)

    function choose(index) {
        if (index < 0 || index >= listView.count)
            return
        const close = dialog.callback ? dialog.callback(index) === true : true
        dialog.chosen(index)
        if (close)
            dialog.close()
    }

    objectName: "selectDialog"
    width: Math.min(implicitWidth, 500)
    height: Math.min(implicitHeight, 500)

    Item {
        implicitWidth: 316 + 2 * 10
        implicitHeight: 381

        ListView {
            id: listView
            objectName: "selectList"
            property bool keyboardUsed: false

            x: 10
            width: 316
            height: 381
            clip: true
            focus: true
            model: dialog.options
            currentIndex: dialog.selectedIndex
            boundsBehavior: Flickable.StopAtBounds
            keyNavigationEnabled: true
            highlightMoveDuration: 0
            Accessible.role: Accessible.List
            Accessible.name: dialog.title

            Component.onCompleted: if (currentIndex >= 0) positionViewAtIndex(currentIndex, ListView.Contain)

            Keys.onPressed: keyboardUsed = true
            Keys.onReturnPressed: dialog.choose(currentIndex)
            Keys.onEnterPressed: dialog.choose(currentIndex)
            Keys.onSpacePressed: dialog.choose(currentIndex)

            footer: Item { width: 1; height: 20 }

            highlight: Rectangle {
                visible: listView.keyboardUsed && listView.activeFocus
                color: "transparent"
                radius: 4
                border.width: 2
                border.color: VTTheme.cyan
                z: 2
            }

            delegate: HoverContainer {
                id: row

                required property int index
                required property var modelData
                readonly property bool selected: index === dialog.selectedIndex
                property Item entryItem: null

                objectName: "selectEntry" + index
                width: ListView.view.width
                implicitHeight: entryItem ? entryItem.implicitHeight : 0
                Accessible.role: Accessible.ListItem
                Accessible.name: entryItem && entryItem.text !== undefined ? String(entryItem.text) : String(modelData)
                Accessible.selected: selected
                Accessible.onPressAction: dialog.choose(index)

                Component.onCompleted: {
                    if (!dialog.entry)
                        return
                    entryItem = dialog.entry.createObject(row, { option: row.modelData, selected: row.selected })
                    if (entryItem)
                        entryItem.width = Qt.binding(() => row.width)
                }

                TapHandler {
                    onTapped: dialog.choose(row.index)
                }
                HoverHandler {
                    cursorShape: Qt.PointingHandCursor
                }
            }

            T.ScrollBar.vertical: T.ScrollBar {
                id: scrollBar
                policy: T.ScrollBar.AsNeeded
                padding: 2
                implicitWidth: 8
                contentItem: Rectangle {
                    implicitWidth: 4
                    radius: 2
                    color: VTTheme.grey
                    opacity: scrollBar.active ? 0.8 : 0.35
                    visible: scrollBar.size < 1
                }
            }
        }
    }
}
