import QtQuick
import QtQuick.Layouts
import Veltrane.Components
import Veltrane.I18n

// One service of the Invisible Services screen: organisation, name, status line, and the
// tunnel, "Open" and details buttons. Everything it shows comes from the card's model row.
VTCard {
    id: card

    required property string serviceId
    required property string organization
    required property string nickname
    required property bool online
    required property int indicatorState
    required property string statusWord
    required property string tunnelLabel
    required property bool tunnelPrimary
    required property bool tunnelEnabled
    required property bool openEnabled
    required property bool openPrimary
    required property string statusName
    required property string tunnelUnavailableReason
    required property string openUnavailableReason

    // The first of its buttons that can be pressed: the tunnel button, else the details.
    readonly property Item firstControl: tunnelEnabled ? tunnelButton : details

    signal tunnelClicked()
    signal openClicked()
    signal detailsClicked()
    // A button of the card took the keyboard focus (the page scrolls it into view).
    signal focusedItem(Item item)

    objectName: "serviceCard_" + serviceId
    Accessible.role: Accessible.Grouping
    Accessible.name: nickname

    Item {
        implicitHeight: content.implicitHeight + 2 * 18

        ColumnLayout {
            id: content
            anchors.fill: parent
            anchors.margins: 18
            spacing: 0

            Text {
                objectName: "serviceOrganization_" + card.serviceId
                textFormat: Text.PlainText
                text: card.organization
                color: VTTheme.secondaryText
                font.family: VTTheme.fontFamily
                font.pixelSize: 13
                font.weight: Font.DemiBold
                elide: Text.ElideRight
                Layout.fillWidth: true
                Accessible.role: Accessible.StaticText
                Accessible.name: text
            }
            Spacing { height: 2 }
            Text {
                objectName: "serviceNickname_" + card.serviceId
                textFormat: Text.PlainText
                text: card.nickname
                color: VTTheme.text
                font.family: VTTheme.fontFamily
                font.pixelSize: 20
                font.bold: true
                elide: Text.ElideRight
                Layout.fillWidth: true
                Accessible.role: Accessible.Heading
                Accessible.name: text
            }
            Spacing { height: 8 }
            InvisibleServiceStatusRow {
                serviceId: card.serviceId
                nickname: card.nickname
                online: card.online
                indicatorState: card.indicatorState
                statusWord: card.statusWord
                statusName: card.statusName
                Layout.fillWidth: true
            }
            Spacing { height: 16 }
            RowLayout {
                spacing: 10
                Layout.fillWidth: true

                VTButton {
                    id: tunnelButton
                    objectName: "tunnelButton_" + card.serviceId
                    label: card.tunnelLabel
                    type: card.tunnelPrimary ? VTButtonType.Primary : VTButtonType.Secondary
                    disabled: !card.tunnelEnabled
                    unavailableReason: card.tunnelUnavailableReason
                    font.pixelSize: 14
                    Layout.fillWidth: true
                    Layout.preferredWidth: 100
                    Layout.preferredHeight: 30
                    Accessible.name: label + ", " + card.nickname
                    onClicked: card.tunnelClicked()
                    onActiveFocusChanged: if (activeFocus) card.focusedItem(this)
                }
                VTButton {
                    objectName: "openButton_" + card.serviceId
                    label: Tr.t.invisible_services.open
                    type: card.openPrimary ? VTButtonType.Primary : VTButtonType.Secondary
                    disabled: !card.openEnabled
                    unavailableReason: card.openUnavailableReason
                    font.pixelSize: 14
                    Layout.fillWidth: true
                    Layout.preferredWidth: 100
                    Layout.preferredHeight: 30
                    Accessible.name: label + ", " + card.nickname
                    onClicked: card.openClicked()
                    onActiveFocusChanged: if (activeFocus) card.focusedItem(this)
                }
                VTButton {
                    id: details
                    objectName: "detailsButton_" + card.serviceId
                    type: VTButtonType.Secondary
                    iconWidget: Component {
                        VTIcon {
                            name: "more_horiz"
                            size: 20
                            color: VTTheme.text
                        }
                    }
                    Layout.preferredWidth: 44
                    Layout.preferredHeight: 30
                    Accessible.name: Tr.t.invisible_services.service_info + ", " + card.nickname
                    onClicked: card.detailsClicked()
                    onActiveFocusChanged: if (activeFocus) card.focusedItem(this)
                }
            }
        }
    }
}
