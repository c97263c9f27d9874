import QtQuick
import Veltrane.Components

// A row of Dialogs.showSelectDialog: the option's text, semi-bold, with 10 px around it; the
// selected one in blue.
Text {
    textFormat: Text.PlainText
    required property var option
    required property bool selected

    text: String(option)
    padding: 10
    wrapMode: Text.Wrap
    color: selected ? VTTheme.selectedBlue : VTTheme.navy
    font.family: VTTheme.fontFamily
    font.pixelSize: 15
    font.weight: Font.DemiBold
    Accessible.ignored: true
}
