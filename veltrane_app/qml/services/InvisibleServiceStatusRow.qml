import QtQuick
import QtQuick.Layouts
import Veltrane.Components

// The status line of a service card: the tunnel's status dot and word while the service is
// online; a dark red cross and "Offline" when it is not, whatever its tunnel does.
//
// For screen readers the line is a status object named by its word, and a change of the
// tunnel's status or of the service's reachability is spoken with the service's name, whichever
// control has the focus.
RowLayout {
    id: row

    property string serviceId
    property string nickname
    property bool online: false
    property int indicatorState: VTStatusIndicatorState.Inactive
    property string statusWord
    // The route status behind the word: a change of it is news, a change of language is not.
    property string statusName

    spacing: 6

    // Only changes after the row is shown are news.
    property bool _shown: false
    Component.onCompleted: _shown = true
    onStatusNameChanged: row._announce()
    onOnlineChanged: row._announce()
    // Once every property of the row has taken the new state.
    function _announce() {
        if (row._shown)
            Qt.callLater(row._speak)
    }
    function _speak() {
        if (row.nickname !== "")
            AlertCenter.announce(row.nickname + ": " + row.statusWord)
    }

    VTStatusIndicator {
        objectName: "serviceIndicator_" + row.serviceId
        visible: row.online
        size: 15
        indicatorState: row.indicatorState
        Layout.preferredWidth: 15
        Layout.preferredHeight: 15
    }

    VTIcon {
        objectName: "serviceOfflineIcon_" + row.serviceId
        visible: !row.online
        name: "close"
        size: 15
        color: VTTheme.offline
        Layout.preferredWidth: 15
        Layout.preferredHeight: 15
        Accessible.ignored: true
    }

    Text {
        objectName: "serviceStatus_" + row.serviceId
        textFormat: Text.PlainText
        text: row.statusWord
        color: row.online ? VTTheme.text : VTTheme.offline
        font.family: VTTheme.fontFamily
        font.pixelSize: 13
        font.weight: Font.DemiBold
        Layout.fillWidth: true
        elide: Text.ElideRight
        Accessible.role: Accessible.StatusBar
        Accessible.name: text
    }
}
