import QtQuick
import QtQuick.Layouts
import Veltrane.App
import Veltrane.Components
import Veltrane.I18n

// Shown instead of the sign-in card when a newer version of the program is out.
VTCard {
    id: card
    objectName: "needToUpgradeCard"
    width: 445
    height: 338

    NeedToUpgradeCardState {
        id: upgrade
    }

    ColumnLayout {
        spacing: 0

        Item { Layout.fillHeight: true }

        VTIcon {
            Layout.alignment: Qt.AlignHCenter
            name: "system_update"
            size: 44
            color: VTTheme.link
            Accessible.ignored: true
        }
        Text {
            objectName: "upgradeTitle"
            Layout.fillWidth: true
            Layout.topMargin: 10
            Layout.leftMargin: 32
            Layout.rightMargin: 32
            textFormat: Text.PlainText
            horizontalAlignment: Text.AlignHCenter
            wrapMode: Text.Wrap
            text: Tr.t.landing_page.new_version_available
            color: VTTheme.text
            font.family: VTTheme.fontFamily
            font.pixelSize: 22
            font.bold: true
            Accessible.role: Accessible.Heading
            Accessible.name: text
        }
        Text {
            objectName: "upgradeMessage"
            Layout.fillWidth: true
            Layout.topMargin: 14
            Layout.leftMargin: 32
            Layout.rightMargin: 32
            textFormat: Text.PlainText
            horizontalAlignment: Text.AlignHCenter
            wrapMode: Text.Wrap
            lineHeight: 1.2
            text: Tr.t.landing_page.you_are_using_veltrane_ilvex_version_currentversion_but(
                      {currentVersion: upgrade.currentVersion, latestVersion: upgrade.latestVersion})
            color: VTTheme.text
            font.family: VTTheme.fontFamily
            font.pixelSize: 15
            Accessible.role: Accessible.StaticText
            Accessible.name: text
        }
        VTErrorText {
            objectName: "upgradeError"
            Layout.fillWidth: true
            Layout.topMargin: 10
            Layout.leftMargin: 32
            Layout.rightMargin: 32
            horizontalAlignment: Text.AlignHCenter
            message: upgrade.errorMessage
        }
        VTButton {
            objectName: "goToDownloadButton"
            Layout.topMargin: 22
            Layout.leftMargin: 32
            Layout.rightMargin: 32
            Layout.preferredHeight: 44
            fillWidth: true
            label: Tr.t.landing_page.go_to_download
            icon.name: "download"
            onClicked: upgrade.goToDownload()
        }

        Item { Layout.fillHeight: true }
    }
}
