import QtQuick
import Veltrane.Components

// The details of one service: name, organisation, online or offline, and its local address,
// with a Close button (a click outside or Escape close it too). Opened by the services page
// through Dialogs.openModal with the texts of InvisibleServicesScreen.serviceInfo().
VTModal {
    id: dialog

    property string name
    property string organization
    property string status
    property string localUri
    // The button's label (catalogue key common.close).
    property string closeText: "Close"

    objectName: "serviceInfoDialog"

    // The dialog keeps within a 500 by 500 area of the window: the lines scroll, the button
    // stays below them.
    Item {
        objectName: "serviceInfoContent"
        implicitWidth: 350 + 2 * 15
        implicitHeight: Math.min(lines.implicitHeight, 500 - 60 - closeRow.height) + closeRow.height

        Flickable {
            id: scroller
            anchors.top: parent.top
            anchors.left: parent.left
            anchors.right: parent.right
            anchors.bottom: closeRow.top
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
                        color: VTTheme.text
                        font.family: VTTheme.fontFamily
                        font.pixelSize: 15
                        Accessible.role: Accessible.StaticText
                        Accessible.name: text
                    }
                }
            }
        }

        Item {
            id: closeRow
            anchors.left: parent.left
            anchors.right: parent.right
            anchors.bottom: parent.bottom
            height: closeButton.height + 16

            VTButton {
                id: closeButton
                objectName: "serviceInfoCloseButton"
                anchors.right: parent.right
                anchors.rightMargin: 15
                anchors.top: parent.top
                type: VTButtonType.Secondary
                height: 30
                leftPadding: 16
                rightPadding: 16
                font.pixelSize: 14
                label: dialog.closeText
                onClicked: dialog.close()
            }
        }
    }
}
