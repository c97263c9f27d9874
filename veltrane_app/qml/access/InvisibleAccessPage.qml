import QtQuick
import Veltrane.App
import Veltrane.Components

// The Invisible Access screen. In a window wider than 800 the panel stands in a 380-wide left
// column beside the world map of the nodes; in a narrower one the panel fills the page alone.
// The decisions live in InvisibleAccessScreen; this file lays them out.
Item {
    id: page

    objectName: "invisibleAccessPage"

    InvisibleAccessScreen {
        id: pageScreen
    }

    Loader {
        objectName: "accessLayoutLoader"
        anchors.fill: parent
        sourceComponent: pageScreen.mapShown ? twoColumns : oneColumn
    }

    Component {
        id: oneColumn
        InvAccessLeft {
            accessScreen: pageScreen
        }
    }

    // Showing the map again after hiding it builds a new map, which starts at its first view.
    Component {
        id: twoColumns
        Layout2Columns {
            leftWidth: 380
            leftContent: InvAccessLeft {
                accessScreen: pageScreen
            }
            rightContent: InvAccessMap {}
        }
    }
}
