import QtQuick
import Veltrane.App
import Veltrane.Map
import Veltrane.I18n

// The right column of the Access screen: every known node on the world map, labelled with its
// role in the route being composed or running. The map keeps its zoom and position while the
// labels change; taps are only written to the log.
Item {
    id: mapView

    objectName: "invAccessMap"

    InvAccessMapModel {
        id: mapModel
    }

    VTMap {
        objectName: "accessVtMap"
        anchors.fill: parent
        nodes: mapModel.nodes
        accessibleName: Tr.t.invisible_access.world_map
        accessibleDescription: mapModel.description
        onPointTap: id => mapModel.pointTapped(id)
        onGroupTap: ids => mapModel.groupTapped(ids)
    }
}
