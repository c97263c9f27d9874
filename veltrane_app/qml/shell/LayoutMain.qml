import QtQuick

// The main view's frame: the top bar across the full width; below it the sidebar, 77 px wide
// and as high as the window allows, and the content taking the rest.
Item {
    id: layout

    property Item topbar
    property Item sidebar
    property Item content

    readonly property int sidebarWidth: 77

    function place() {
        if (topbar) {
            topbar.parent = layout
            topbar.x = 0
            topbar.y = 0
            topbar.width = Qt.binding(() => layout.width)
        }
        if (sidebar) {
            sidebar.parent = layout
            sidebar.x = 0
            sidebar.y = Qt.binding(() => topbar ? topbar.height : 0)
            sidebar.width = sidebarWidth
            sidebar.height = Qt.binding(() => layout.height - sidebar.y)
        }
        if (content) {
            content.parent = layout
            content.x = sidebarWidth
            content.y = Qt.binding(() => topbar ? topbar.height : 0)
            content.width = Qt.binding(() => layout.width - sidebarWidth)
            content.height = Qt.binding(() => layout.height - content.y)
        }
    }

    onTopbarChanged: place()
    onSidebarChanged: place()
    onContentChanged: place()
    Component.onCompleted: place()
}
