import QtQuick
import Veltrane.Map

// The zoomable world map with node markers. Give it `nodes` (a list of MapNode values, or JS
// objects {latitude, longitude, label, id}); it reports taps on markers through pointTap(id)
// and groupTap(ids). Zoom and position survive changes of the nodes; a new VTMap starts at four
// times the natural size with the map point (420, 225) in the top-left corner.
Rectangle {
    id: root
    objectName: "vtMap"

    property var nodes: []
    // The map is one picture to assistive technology: its name, and what it shows in words.
    property string accessibleName: "World map"
    property string accessibleDescription
    readonly property alias transformationController: controller
    readonly property alias viewer: viewer
    readonly property alias markerLayer: markers
    readonly property alias map: simpleMap

    signal pointTap(string id)
    signal groupTap(var ids)

    color: MapColors.sea
    clip: true

    TransformationController {
        id: controller
    }

    Component.onCompleted: {
        // Identity, scaled by 4, then translated by (-420, -225) in the scaled system.
        controller.value = Qt.matrix4x4(4, 0, 0, -4 * 420,
                                        0, 4, 0, -4 * 225,
                                        0, 0, 1, 0,
                                        0, 0, 0, 1)
    }

    InteractiveViewer {
        id: viewer
        objectName: "vtMapViewer"
        anchors.fill: parent
        transformationController: controller
        minScale: 1
        maxScale: 100
        clip: true
        Accessible.role: Accessible.Graphic
        Accessible.name: root.accessibleName
        Accessible.description: root.accessibleDescription

        // Multisampled edges on GPU back ends (the geometry itself has none); the software
        // back end antialiases its paths by itself.
        layer.enabled: GraphicsInfo.api !== GraphicsInfo.Software
        layer.samples: 4

        SimpleMap {
            id: simpleMap
            objectName: "vtMapSimpleMap"
            detectsTaps: false
        }

        // A tap goes to the topmost marker whose box holds it; failing that, to the country
        // under it (whose action does nothing here). A press that moves pans instead.
        onTapped: (position) => {
            if (!markers.tapAt(position))
                simpleMap.tapAt(viewer.mapToItem(simpleMap, position))
        }
    }

    VTMapMarker {
        id: markers
        objectName: "vtMapMarkers"
        anchors.fill: parent
        nodes: root.nodes
        transformationController: controller
        onPointTap: (id) => root.pointTap(id)
        onGroupTap: (ids) => root.groupTap(ids)
    }
}
