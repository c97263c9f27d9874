import QtQuick
import QtTest
import Veltrane.Map

// Zooming with the mouse wheel over a group marker until the group splits into single dots.
Item {
    id: root
    width: 600
    height: 720

    VTMap {
        id: map
        anchors.fill: parent
        nodes: [
            { latitude: 50.11, longitude: 8.68, label: "Pu1", id: "frankfurt" },
            { latitude: 50.05, longitude: 8.57, label: "", id: "frankfurt-2" },
            { latitude: 40.4168, longitude: -3.7038, label: "Master", id: "madrid" }
        ]
    }

    SignalSpy { id: pointTaps; target: map; signalName: "pointTap" }
    SignalSpy { id: groupTaps; target: map; signalName: "groupTap" }

    TestCase {
        name: "VTMapWheel"
        when: windowShown

        function groupMarker() {
            return map.markerLayer.markerList().find(m => m.group)
        }

        function test_wheelZoomSplitsTheGroup() {
            const layer = map.markerLayer
            compare(layer.groupCount, 1)
            compare(layer.pointCount, 1)
            const group = groupMarker()
            compare(group.count, "2")
            compare(group.label, "Pu1")
            compare(group.ids, ["frankfurt", "frankfurt-2"])

            const startScale = map.transformationController.scale
            let steps = 0
            while (layer.groupCount > 0 && steps < 80) {
                const g = groupMarker()
                mouseWheel(map, g.x, g.y, 0, 120)
                ++steps
            }
            compare(layer.groupCount, 0)
            compare(layer.pointCount, 3)
            verify(steps > 1, "the group should hold for a few wheel steps")
            verify(map.transformationController.scale > startScale)

            const dots = layer.markerList().filter(m => m.ids[0].startsWith("frankfurt"))
            compare(dots.length, 2)
            const apart = Math.hypot(dots[0].x - dots[1].x, dots[0].y - dots[1].y)
            verify(apart > 17, "split dots are more than 17 apart, got " + apart)

            // A tap on one of the dots reports that node.
            mouseClick(map, dots[1].x, dots[1].y)
            compare(pointTaps.count, 1)
            compare(pointTaps.signalArguments[0][0], dots[1].ids[0])
            compare(groupTaps.count, 0)
        }
    }
}
