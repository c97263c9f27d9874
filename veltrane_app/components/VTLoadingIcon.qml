import QtQuick
import Veltrane.Components

// The busy icon: the sync symbol turning counter-clockwise, one full turn every 2 seconds, for
// as long as it is shown.
VTIcon {
    id: root

    // Spoken by screen readers (catalogue key common.loading).
    property string accessibleName: "Loading"
    readonly property bool running: spin.running

    name: "sync"
    Accessible.ignored: false
    Accessible.role: Accessible.Animation
    Accessible.name: accessibleName

    RotationAnimation on rotation {
        id: spin
        from: 0
        to: -360
        duration: 2000
        loops: Animation.Infinite
        // Effective visibility: a hidden parent stops the turning too.
        running: root.visible
    }
}
