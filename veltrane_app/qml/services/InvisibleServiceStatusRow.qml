import QtQuick
import QtQuick.Layouts
import Veltrane.Components

// The status line of a service card: the tunnel's status dot and word while the service is
// online; a dark red cross and "Offline" when it is not, whatever its tunnel does.
RowLayout {
    id: row

    property string serviceId
    property bool online: false
    property int indicatorState: VTStatusIndicatorState.Inactive
    property string statusWord

    spacing: 6

    VTStatusIndicator {
        objectName: "serviceIndicator_" + row.serviceId
        visible: row.online
        size: 15
        indicatorState: row.indicatorState
        accessibleName: row.statusWord
        Layout.preferredWidth: 15
        Layout.preferredHeight: 15
    }

    VTIcon {
        objectName: "serviceOfflineIcon_" + row.serviceId
        visible: !row.online
        name: "close"
        size: 15
        color: "#FF8B0000"
        Layout.preferredWidth: 15
        Layout.preferredHeight: 15
    }

    Text {
        objectName: "serviceStatus_" + row.serviceId
        textFormat: Text.PlainText
        text: row.statusWord
        color: row.online ? VTTheme.navy : "#FF8B0000"
        font.family: VTTheme.fontFamily
        font.pixelSize: 13
        font.weight: Font.DemiBold
        Layout.fillWidth: true
        elide: Text.ElideRight
        Accessible.role: Accessible.StaticText
        Accessible.name: text
    }
}
