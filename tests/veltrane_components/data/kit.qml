import QtQuick
import QtQuick.Layouts
import Veltrane.Components

// The kit together, as the screens use it: a panel beside a sign-in card.
Rectangle {
    width: 1000
    height: 720
    color: "white"

    Layout2Columns {
        objectName: "columns"
        anchors.fill: parent
        leftWidth: 380

        leftContent: Rectangle {
            objectName: "leftPanel"
            color: "white"
            ColumnLayout {
                anchors.fill: parent
                anchors.margins: 30
                spacing: 0

                Text {
                    text: "Invisible Access"
                    font.family: VTTheme.fontFamily
                    font.pixelSize: 26
                    font.bold: true
                    color: VTTheme.text
                }
                Spacing { height: 20 }
                RowLayout {
                    spacing: 10
                    VTStatusIndicator { size: 14; indicatorState: VTStatusIndicatorState.Active }
                    Text {
                        text: "Status: Active"
                        font.family: VTTheme.fontFamily
                        font.pixelSize: 16
                        font.weight: Font.DemiBold
                        color: VTTheme.text
                    }
                }
                Spacing { height: 10 }
                Text {
                    Layout.fillWidth: true
                    text: "Your public IP is 185.12.4.7"
                    wrapMode: Text.Wrap
                    font.family: VTTheme.fontFamily
                    font.pixelSize: 14
                    color: VTTheme.secondaryText
                }
                Spacing { height: 24 }
                Text { text: "Target country"; font.family: VTTheme.fontFamily; font.pixelSize: 13; font.bold: true; color: VTTheme.text }
                Spacing { height: 5 }
                VTButton { type: VTButtonType.Select; label: "Germany"; fillWidth: true }
                Spacing { height: 10 }
                VTButton { type: VTButtonType.Link; label: "Customize nodes"; textAlign: Text.AlignLeft; Layout.preferredHeight: 25 }
                Item { Layout.fillHeight: true }
                VTButton { objectName: "disconnectButton"; label: "Disconnect"; type: VTButtonType.Secondary; fillWidth: true }
                Spacing { height: 10 }
                VTButton { objectName: "connectButton"; label: "Connect"; fillWidth: true; icon.name: "arrow_forward" }
                Spacing { height: 10 }
                VTButton {
                    type: VTButtonType.Secondary; label: "Show map"; icon.name: "map"
                    height: 25; font.pixelSize: 12; backgroundColor: "#EEF0F5"; borderWidth: 0
                }
            }
        }

        rightContent: Rectangle {
            objectName: "rightPanel"
            color: "#F5F7FA"
            VTCard {
                objectName: "signInCard"
                anchors.centerIn: parent
                width: 445
                ColumnLayout {
                    spacing: 0
                    Spacing { height: 24 }
                    Text {
                        Layout.leftMargin: 30
                        text: "Log in"
                        font.family: VTTheme.fontFamily
                        font.pixelSize: 24
                        font.bold: true
                        color: VTTheme.text
                    }
                    Spacing { height: 15 }
                    VTErrorText { Layout.fillWidth: true; Layout.leftMargin: 30; Layout.rightMargin: 30; message: "Invalid email or password" }
                    Spacing { height: 15 }
                    VTInput { Layout.leftMargin: 30; Layout.rightMargin: 30; label: "Email"; text: "ann@example.org" }
                    Spacing { height: 20 }
                    VTInput { Layout.leftMargin: 30; Layout.rightMargin: 30; label: "Password"; type: VTInputType.Password }
                    Spacing { height: 10 }
                    VTButton { Layout.leftMargin: 30; type: VTButtonType.Link; label: "Forgot your password?"; textAlign: Text.AlignLeft; Layout.preferredHeight: 25 }
                    Spacing { height: 15 }
                    VTButton { Layout.leftMargin: 30; Layout.rightMargin: 30; label: "Log in"; Layout.fillWidth: true; loading: true }
                    Spacing { height: 15 }
                    VTButton { type: VTButtonType.Link; label: "Use single sign-on"; Layout.alignment: Qt.AlignHCenter; Layout.preferredHeight: 25 }
                    Spacing { height: 24 }
                }
            }
        }
    }
}
