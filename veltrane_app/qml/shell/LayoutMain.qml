import QtQuick

// The main view's frame: the top bar across the full width; below it the sidebar, 77 px wide
// and as high as the window allows, and the content taking the rest.
//
// Each part goes into a slot of its own, declared in reading order: Tab follows the order of
// the children, so it runs top bar, sidebar, page whichever part is handed over first.
Item {
    id: layout

    property Item topbar
    property Item sidebar
    property Item content

    readonly property int sidebarWidth: 77

    function fill(item, slot) {
        if (!item)
            return
        item.parent = slot
        item.x = 0
        item.y = 0
        item.width = Qt.binding(() => slot.width)
        if (slot !== topSlot)
            item.height = Qt.binding(() => slot.height)
    }

    function place() {
        fill(topbar, topSlot)
        fill(sidebar, sideSlot)
        fill(content, contentSlot)
    }

    onTopbarChanged: place()
    onSidebarChanged: place()
    onContentChanged: place()
    Component.onCompleted: place()

    Item {
        id: topSlot
        width: layout.width
        height: layout.topbar ? layout.topbar.height : 0
    }
    Item {
        id: sideSlot
        y: topSlot.height
        width: layout.sidebarWidth
        height: layout.height - y
    }
    Item {
        id: contentSlot
        x: layout.sidebarWidth
        y: topSlot.height
        width: layout.width - layout.sidebarWidth
        height: layout.height - y
    }
}
