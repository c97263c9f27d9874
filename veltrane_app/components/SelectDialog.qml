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

            // The texts typing searches in: what each entry shows.
            readonly property var entryTexts: {
                const texts = []
                const options = dialog.options || []
                for (let i = 0; i < options.length; ++i) {
                    const option = options[i]
                    texts.push(option !== null && typeof option === "object"
                               ? String(option.text ?? option.name ?? option.label ?? option) : String(option))
                }
                return texts
            }

            x: 10
            width: 316
            height: 381
            clip: true
            focus: true
            model: dialog.options
            // The keyboard starts on the selected entry, or on the first when none is.
            currentIndex: dialog.selectedIndex >= 0 ? dialog.selectedIndex : (count > 0 ? 0 : -1)
            boundsBehavior: Flickable.StopAtBounds
            keyNavigationEnabled: true
            highlightMoveDuration: 0
            Accessible.role: Accessible.List
            // Unnamed: the dialog around it already says what it is for, and a screen reader
            // would say the title twice over.

            Component.onCompleted: if (currentIndex >= 0) positionViewAtIndex(currentIndex, ListView.Contain)

            ListKeys {
                id: listKeys
            }
            function moveTo(index) {
                if (index < 0 || index >= count)
                    return
                currentIndex = index
                positionViewAtIndex(index, ListView.Contain)
            }
            // Home, End, Page Up, Page Down and typed letters; the arrows are the list's own.
            Keys.onPressed: function (event) {
                if (event.modifiers & (Qt.ControlModifier | Qt.AltModifier | Qt.MetaModifier))
                    return
                const rowHeight = currentItem ? currentItem.height : 40
                const to = listKeys.target(entryTexts, currentIndex, event.key, event.text,
                                           Math.floor(height / Math.max(1, rowHeight)))
                if (to >= 0) {
                    moveTo(to)
                    event.accepted = true
                }
            }
            Keys.onReturnPressed: dialog.choose(currentIndex)
            Keys.onEnterPressed: dialog.choose(currentIndex)
            Keys.onSpacePressed: dialog.choose(currentIndex)

            footer: Item { width: 1; height: 20 }

            // Where the keyboard is: a ring in the focus colour (at least 3:1 on white).
            highlight: Rectangle {
                objectName: "selectCursor"
                visible: listView.activeFocus
                color: "transparent"
                radius: 4
                border.width: 2
                border.color: VTTheme.focusRing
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
                // The list hands its focus to the entry under the keyboard, so screen readers
                // follow the arrows entry by entry.
                focus: ListView.isCurrentItem
                Accessible.role: Accessible.ListItem
                Accessible.name: modelData !== null && typeof modelData === "object" && modelData.spokenName
                                 ? String(modelData.spokenName)
                                 : entryItem && entryItem.text !== undefined ? String(entryItem.text) : String(modelData)
                Accessible.selected: selected
                // The chosen entry carries a check mark, and says so: a list that opens on it
                // is heard as "Canada, checked" (the other entries are not checkable at all,
                // so they are not read as "not checked").
                Accessible.checkable: selected
                Accessible.checked: selected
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
                    color: VTTheme.secondaryText
                    opacity: scrollBar.active ? 0.8 : 0.35
                    visible: scrollBar.size < 1
                }
            }
        }
    }
}
