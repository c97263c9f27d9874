import QtQuick
import Veltrane.Components

// An icon of the Material Icons font by name ("sync", "more_horiz"), in a square of `size`.
Item {
    id: root

    property string name
    property real size: 24
    property color color: VTTheme.text

    implicitWidth: size
    implicitHeight: size
    // Decorative: the control that holds an icon carries the accessible name.
    Accessible.ignored: true

    Text {
        textFormat: Text.PlainText
        anchors.fill: parent
        text: VTIcons.glyph(root.name)
        color: root.color
        font.family: VTIcons.fontFamily
        font.pixelSize: root.size
        horizontalAlignment: Text.AlignHCenter
        verticalAlignment: Text.AlignVCenter
        // The glyph fills its em square; the line box would add the font's own leading.
        lineHeightMode: Text.FixedHeight
        lineHeight: root.size
        Accessible.ignored: true
    }
}
