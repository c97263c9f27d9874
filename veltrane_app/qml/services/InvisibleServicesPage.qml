import QtQuick
import QtQuick.Templates as T
import QtQuick.Layouts
import Veltrane.App
import Veltrane.Components
import Veltrane.I18n

// The Invisible Services screen: the user's organisation services as cards, each with its
// tunnel's state and the connect, open and details actions. The decisions live in
// InvisibleServicesScreen and its card model; this file lays them out.
Item {
    id: page

    objectName: "invisibleServicesPage"

    // Where the keyboard starts when the page is first shown: the first card's first control
    // that can be pressed, or "Try again" after a failed load; none while the list loads or is
    // empty.
    readonly property Item firstControl: screen.loadError.length > 0 ? retryButton
                                         : screen.ready && cards.count > 0 && cards.itemAt(0)
                                         ? cards.itemAt(0).card.firstControl : null

    InvisibleServicesScreen {
        id: screen
    }

    // Until the list has been fetched; a failed load shows why instead, with a way to try again.
    VTLoadingIcon {
        objectName: "servicesLoading"
        anchors.centerIn: parent
        visible: !screen.ready && screen.loadError.length === 0
        size: 50
        accessibleName: Tr.t.common.loading
    }

    ColumnLayout {
        objectName: "servicesLoadFailure"
        visible: screen.loadError.length > 0
        anchors.centerIn: parent
        width: parent.width - 2 * 40
        spacing: 20

        Text {
            id: loadErrorText
            objectName: "servicesError"
            textFormat: Text.PlainText
            text: screen.loadError
            wrapMode: Text.WordWrap
            horizontalAlignment: Text.AlignHCenter
            color: VTTheme.text
            font.family: VTTheme.fontFamily
            font.pixelSize: 16
            Layout.fillWidth: true
            Accessible.role: Accessible.AlertMessage
            Accessible.name: text

            Announcement {
                text: loadErrorText.text
                when: loadErrorText.visible
            }
        }

        VTButton {
            id: retryButton
            objectName: "servicesRetryButton"
            label: Tr.t.common.try_again
            type: VTButtonType.Secondary
            Layout.alignment: Qt.AlignHCenter
            Layout.preferredWidth: Math.max(implicitWidth, 180)
            Layout.preferredHeight: 44
            onClicked: screen.reload()
        }
    }

    Flickable {
        id: flick

        objectName: "servicesList"
        anchors.fill: parent
        visible: screen.ready
        contentWidth: width
        contentHeight: column.implicitHeight + 2 * 40
        boundsBehavior: Flickable.StopAtBounds
        clip: true

        T.ScrollBar.vertical: VTScrollBar {
            policy: flick.contentHeight > flick.height ? T.ScrollBar.AsNeeded : T.ScrollBar.AlwaysOff
        }

        // Keeps the keyboard's place in view when Tab moves past the visible cards.
        function ensureVisible(item) {
            const top = item.mapToItem(column, 0, 0).y + 40
            const bottom = top + item.height
            if (top < contentY)
                contentY = Math.max(0, top - 16)
            else if (bottom > contentY + height)
                contentY = Math.min(contentHeight - height, bottom - height + 16)
        }

        ColumnLayout {
            id: column

            x: 40
            y: 40
            width: flick.width - 2 * 40
            spacing: 0

            Text {
                objectName: "servicesTitle"
                textFormat: Text.PlainText
                text: Tr.t.no_translate.invisible_services
                color: VTTheme.text
                font.family: VTTheme.fontFamily
                font.pixelSize: 28
                font.bold: true
                Layout.fillWidth: true
                Accessible.role: Accessible.Heading
                Accessible.name: text
            }
            Spacing { height: 24 }

            Repeater {
                id: cards
                model: screen.services
                delegate: ColumnLayout {
                    id: entry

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
                    readonly property alias card: serviceCard

                    spacing: 0
                    Layout.fillWidth: true

                    InvisibleServiceCard {
                        id: serviceCard
                        serviceId: entry.serviceId
                        organization: entry.organization
                        nickname: entry.nickname
                        online: entry.online
                        indicatorState: entry.indicatorState
                        statusWord: entry.statusWord
                        tunnelLabel: entry.tunnelLabel
                        tunnelPrimary: entry.tunnelPrimary
                        tunnelEnabled: entry.tunnelEnabled
                        openEnabled: entry.openEnabled
                        openPrimary: entry.openPrimary
                        statusName: entry.statusName
                        tunnelUnavailableReason: entry.tunnelUnavailableReason
                        openUnavailableReason: entry.openUnavailableReason
                        Layout.fillWidth: true

                        onTunnelClicked: screen.toggleTunnel(serviceId)
                        onOpenClicked: screen.openService(serviceId)
                        onDetailsClicked: page.showServiceInfoDialog(serviceId)
                        onFocusedItem: function (item) { flick.ensureVisible(item) }
                    }
                    Spacing { height: 14 }
                }
            }

            Text {
                objectName: "servicesEmptyText"
                visible: screen.empty
                textFormat: Text.PlainText
                text: Tr.t.invisible_services.you_dont_yet_have_any_service_if_you_want_to_access_ser
                wrapMode: Text.WordWrap
                color: VTTheme.text
                font.family: VTTheme.fontFamily
                font.pixelSize: 16
                lineHeight: 1.2
                Layout.fillWidth: true
                Accessible.role: Accessible.StaticText
                Accessible.name: text
            }
        }
    }

    function showServiceInfoDialog(serviceId) {
        const info = screen.serviceInfo(serviceId)
        if (info.title === undefined)
            return null
        return Dialogs.openModal(page, infoDialog, info)
    }

    Component {
        id: infoDialog
        InvisibleServiceInfoDialog {
            closeText: Tr.t.common.close
        }
    }
}
