import QtQuick
import Veltrane.Components

// The details of one service: name, organisation, online or offline, and its local address.
// No button: a click outside or Escape closes it. Opened by the services page through
// Dialogs.openModal with the texts of InvisibleServicesScreen.serviceInfo().
VTModal {
    id: dialog

    property string name
    property string organization
    property string status
    property string localUri

    objectName: "serviceInfoDialog"

    // The dialog keeps within a 500 by 500 area of the window.
    Item {
        objectName: "serviceInfoContent"
        implicitWidth: 350 + 2 * 15
        implicitHeight: Math.min(lines.implicitHeight, 500 - 60)

        Flickable {
            anchors.fill: parent
            anchors.leftMargin: 15
            anchors.rightMargin: 15
            contentWidth: width
            contentHeight: lines.implicitHeight
            clip: true
            boundsBehavior: Flickable.StopAtBounds
            interactive: contentHeight > height

            Column {
                id: lines
                width: parent.width
                spacing: 8
                // As padding, not a trailing item: the Repeater's rows are placed after anything
                // declared below it.
                bottomPadding: 16

                Repeater {
                    model: [
                        { key: "serviceInfoName", text: dialog.name },
                        { key: "serviceInfoOrganization", text: dialog.organization },
                        { key: "serviceInfoStatus", text: dialog.status },
                        { key: "serviceInfoLocalUri", text: dialog.localUri }
                    ]
                    delegate: Text {
                        required property var modelData
                        objectName: modelData.key
                        width: lines.width
                        textFormat: Text.PlainText
                        text: modelData.text
                        wrapMode: Text.WrapAtWordBoundaryOrAnywhere
                        color: VTTheme.navy
                        font.family: VTTheme.fontFamily
                        font.pixelSize: 15
                        Accessible.role: Accessible.StaticText
                        Accessible.name: text
                    }
                }
            }
        }
    }
}
