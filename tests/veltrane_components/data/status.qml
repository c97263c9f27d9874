import QtQuick
import Veltrane.Components

Rectangle {
    width: 200
    height: 80
    color: "white"

    VTStatusIndicator {
        objectName: "indicator"
        anchors.centerIn: parent
        size: 24
        indicatorState: VTStatusIndicatorState.Loading
    }
}
