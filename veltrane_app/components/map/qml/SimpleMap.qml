import QtQuick
import Veltrane.Map

// The world map's countries, filled and outlined, at the map's natural size (w x h of the
// document). Given a size, it scales to fit it, keeping its proportions, centred (fit mode
// contain); left to its implicit size, as inside the pan-and-zoom viewer, it stays at exactly its
// natural size. A tap on a country reports the country's code.
Item {
    id: root

    property alias countryColor: area.countryColor
    property alias borderColor: area.borderColor
    property alias borderWidth: area.borderWidth
    readonly property alias mapWidth: area.mapWidth
    readonly property alias mapHeight: area.mapHeight
    readonly property alias area: area
    readonly property alias touchDetector: detector
    // Whether the map catches taps itself. A viewer that recognises taps (and must get every
    // press to pan) turns this off and hands its taps to tapAt().
    property bool detectsTaps: true

    signal countryTapped(string code, string name, point position)

    implicitWidth: area.mapWidth
    implicitHeight: area.mapHeight

    // A tap at `position` in this item's coordinates.
    function tapAt(position) {
        detector.tapUp(detector.mapFromItem(root, position), root.mapToGlobal(position))
    }

    CanvasTouchDetector {
        id: detector
        objectName: "simpleMapTouchDetector"

        readonly property real fitScale: root.width > 0 && root.height > 0 && width > 0
                                         && height > 0
                                         ? Math.min(root.width / width, root.height / height) : 1

        width: area.mapWidth
        height: area.mapHeight
        transformOrigin: Item.TopLeft
        scale: fitScale
        x: (root.width - width * fitScale) / 2
        y: (root.height - height * fitScale) / 2

        // Taps on the map; the tap also reaches what lies below, and a drag still pans.
        TapHandler {
            enabled: root.detectsTaps
            onTapped: (eventPoint) => detector.tapUp(eventPoint.position, eventPoint.globalPosition)
        }

        SimpleMapArea {
            id: area
            objectName: "simpleMapArea"
            anchors.fill: parent
            onCountryTapped: (code, name, position) => root.countryTapped(code, name, position)
        }
    }
}
