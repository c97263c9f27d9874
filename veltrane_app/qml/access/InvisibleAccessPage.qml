import QtQuick
import Veltrane.App
import Veltrane.Components

// The Invisible Access screen. In a window wider than 800 the panel stands in a 380-wide left
// column beside the world map of the nodes; in a narrower one the panel fills the page alone.
// The decisions live in InvisibleAccessScreen; this file lays them out.
Item {
    id: page

    objectName: "invisibleAccessPage"

    // The panel shown right now.
    readonly property Item panel: layoutLoader.item
                                  ? (layoutLoader.item.leftContent !== undefined ? layoutLoader.item.leftContent
                                                                                 : layoutLoader.item)
                                  : null
    // Where the keyboard starts on this page (null while it loads).
    readonly property Item firstControl: panel ? panel.firstControl : null

    // The map button was pressed: the panel built for the new width gives its map button the
    // focus, as the button that replaced the one pressed.
    property bool _focusMapButton: false

    InvisibleAccessScreen {
        id: pageScreen
    }

    Loader {
        id: layoutLoader
        objectName: "accessLayoutLoader"
        anchors.fill: parent
        sourceComponent: pageScreen.mapShown ? twoColumns : oneColumn
        onLoaded: {
            if (page._focusMapButton && page.panel)
                page.panel.focusMapButton()
            page._focusMapButton = false
        }
    }

    Component {
        id: oneColumn
        InvAccessLeft {
            accessScreen: pageScreen
            onMapToggleRequested: page._focusMapButton = true
        }
    }

    // Showing the map again after hiding it builds a new map, which starts at its first view.
    Component {
        id: twoColumns
        Layout2Columns {
            leftWidth: 380
            leftContent: InvAccessLeft {
                accessScreen: pageScreen
                onMapToggleRequested: page._focusMapButton = true
            }
            rightContent: InvAccessMap {}
        }
    }
}
