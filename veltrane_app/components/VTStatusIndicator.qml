import QtQuick
import Veltrane.Components

// The status dot of a route: cyan when active, light grey when inactive, the turning busy icon
// in between.
Item {
    id: root

    property real size: 12
    property int indicatorState: VTStatusIndicatorState.Inactive
    // Spoken by screen readers: the screen passes the status word it shows.
    property string accessibleName

    implicitWidth: size
    implicitHeight: size
    Accessible.role: Accessible.Indicator
    Accessible.name: accessibleName

    Rectangle {
        objectName: "statusDot"
        anchors.fill: parent
        visible: root.indicatorState !== VTStatusIndicatorState.Loading
        radius: width / 2
        color: root.indicatorState === VTStatusIndicatorState.Active ? VTTheme.cyan : VTTheme.lightGrey
    }

    // Made only while loading, so no animation runs behind a dot.
    Loader {
        anchors.centerIn: parent
        active: root.indicatorState === VTStatusIndicatorState.Loading
        sourceComponent: VTLoadingIcon {
            objectName: "statusBusyIcon"
            size: root.size
            color: VTTheme.navy
            // The indicator's own accessible name tells the state.
            Accessible.ignored: true
        }
    }
}
