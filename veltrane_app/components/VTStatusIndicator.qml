import QtQuick
import Veltrane.Components

// The status dot of a route: cyan when active, light grey when inactive, the turning busy icon
// in between. Decorative: the status words beside it are what screen readers speak (Qt 6.4
// exposes an indicator as an object of unknown kind, which tells a listener nothing).
Item {
    id: root

    property real size: 12
    property int indicatorState: VTStatusIndicatorState.Inactive

    implicitWidth: size
    implicitHeight: size
    Accessible.ignored: true

    Rectangle {
        objectName: "statusDot"
        anchors.fill: parent
        visible: root.indicatorState !== VTStatusIndicatorState.Loading
        radius: width / 2
        color: root.indicatorState === VTStatusIndicatorState.Active ? VTTheme.statusActive : VTTheme.statusInactive
    }

    // Made only while loading, so no animation runs behind a dot.
    Loader {
        anchors.centerIn: parent
        active: root.indicatorState === VTStatusIndicatorState.Loading
        sourceComponent: VTLoadingIcon {
            objectName: "statusBusyIcon"
            size: root.size
            color: VTTheme.text
            Accessible.ignored: true
        }
    }
}
