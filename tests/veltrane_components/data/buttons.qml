import QtQuick
import QtQuick.Layouts
import Veltrane.Components

// Every look and state of VTButton; each button counts its clicks in `hits`.
Rectangle {
    width: 560
    height: 700
    color: "#F5F7FA"

    component Counted: VTButton {
        property int hits: 0
        onClicked: hits++
    }

    ColumnLayout {
        id: column
        objectName: "column"
        anchors.fill: parent
        anchors.margins: 24
        spacing: 10

        Counted { objectName: "primary"; label: "Connect"; fillWidth: true; icon.name: "arrow_forward" }
        Counted { objectName: "primaryDisabled"; label: "Connect"; fillWidth: true; disabled: true }
        Counted { objectName: "primaryLoading"; label: "Connecting"; fillWidth: true; loading: true }

        RowLayout {
            spacing: 10
            Counted { objectName: "secondary"; type: VTButtonType.Secondary; label: "Disconnect"; Layout.preferredHeight: 30; font.pixelSize: 14 }
            Counted { objectName: "secondaryLoading"; type: VTButtonType.Secondary; label: "Stopping"; Layout.preferredHeight: 30; font.pixelSize: 14; loading: true; icon.name: "map" }
            Counted { objectName: "secondaryIconOnly"; type: VTButtonType.Secondary; icon.name: "map"; Layout.preferredHeight: 30; font.pixelSize: 14 }
            Counted {
                objectName: "secondaryWidget"; type: VTButtonType.Secondary; Layout.preferredHeight: 30; width: 44
                backgroundColor: "#EEF0F5"; borderWidth: 0
                iconWidget: Component { VTIcon { name: "more_horiz"; size: 20 } }
                Accessible.name: "Details"
            }
        }

        RowLayout {
            spacing: 10
            Counted { objectName: "danger"; type: VTButtonType.Danger; label: "Delete"; Layout.fillWidth: true }
            Counted { objectName: "dangerDisabled"; type: VTButtonType.Danger; label: "Delete"; disabled: true; Layout.fillWidth: true }
        }

        Counted { objectName: "select"; type: VTButtonType.Select; label: "Germany (DE) · 185.12.4.7"; fillWidth: true }
        Counted { objectName: "selectDisabled"; type: VTButtonType.Select; label: "Automatic"; fillWidth: true; disabled: true }
        Counted { objectName: "selectLoading"; type: VTButtonType.Select; label: "Loading nodes"; fillWidth: true; loading: true }

        Counted { objectName: "linkLeft"; type: VTButtonType.Link; label: "Forgot your password?"; textAlign: Text.AlignLeft; Layout.preferredHeight: 25 }
        Counted { objectName: "linkRight"; type: VTButtonType.Link; label: "Use single sign-on"; textAlign: Text.AlignRight; Layout.preferredHeight: 25 }
        Counted { objectName: "linkDisabled"; type: VTButtonType.Link; label: "Customize nodes"; disabled: true; Layout.preferredHeight: 25 }
        Counted { objectName: "linkLoading"; type: VTButtonType.Link; label: "Select target country"; loading: true; Layout.preferredHeight: 25 }

        Item { Layout.fillHeight: true }
    }
}
