import QtQuick
import Veltrane.Components

// A row of Dialogs.showSelectDialog: the option's text, semi-bold, with 10 px around it. The
// selected one is blue and carries a check mark at its right end, so it does not hang on
// colour alone.
Item {
    id: entry

    required property var option
    required property bool selected
    // An option is a text, or {text, spokenName} where screen readers should hear another
    // wording than the one shown (a country's name for its code).
    readonly property string text: option !== null && typeof option === "object" ? String(option.text) : String(option)

    implicitWidth: label.implicitWidth + mark.width + 10
    implicitHeight: label.implicitHeight
    Accessible.ignored: true

    Text {
        id: label
        objectName: "selectEntryText"
        width: parent.width - mark.width - 10
        textFormat: Text.PlainText
        text: entry.text
        padding: 10
        wrapMode: Text.Wrap
        color: entry.selected ? VTTheme.selectedEntry : VTTheme.text
        font.family: VTTheme.fontFamily
        font.pixelSize: 15
        font.weight: entry.selected ? Font.Bold : Font.DemiBold
        Accessible.ignored: true
    }
    VTIcon {
        id: mark
        objectName: "selectedMark"
        anchors.right: parent.right
        anchors.rightMargin: 10
        anchors.verticalCenter: parent.verticalCenter
        visible: entry.selected
        name: "check"
        size: 20
        color: VTTheme.selectedEntry
    }
}
