import QtQuick
import Veltrane.Components

Rectangle {
    width: 300
    height: 200
    color: "white"

    HoverContainer {
        objectName: "hoverBox"
        x: 50
        y: 50
        width: 200
        Text {
            padding: 10
            text: "Italiano"
            font.family: VTTheme.fontFamily
            font.pixelSize: 15
            font.weight: Font.DemiBold
            color: VTTheme.text
        }
    }
}
