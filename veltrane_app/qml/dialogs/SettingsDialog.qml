import QtQuick
import QtQuick.Layouts
import Veltrane.App
import Veltrane.Components
import Veltrane.I18n

// "Application settings": start at login, the service's debug log and connection port, the
// program's appearance (light, dark or as the desktop prefers) and the program's version. The service's settings change only through a restart of the service.
VTModal {
    id: dialog
    objectName: "settingsDialog"
    title: Tr.t.settings.application_settings

    SettingsContentState {
        id: settings
    }

    // Opens the restart request for the given settings of the service.
    function askForRestart(config) {
        AccountDialogs.showRestartDialog(content, config)
    }

    // A second dialog opens only once the selection dialog has gone.
    Timer {
        id: restartDelay
        property var config
        interval: 50
        onTriggered: dialog.askForRestart(config)
    }

    Item {
        id: content
        objectName: "settingsContent"
        implicitWidth: 316
        implicitHeight: 442

        ColumnLayout {
            anchors.fill: parent
            anchors.leftMargin: 20
            anchors.rightMargin: 20
            spacing: 8

            // Why the service's settings cannot be changed now: they could not be read.
            VTErrorText {
                objectName: "settingsError"
                Layout.fillWidth: true
                message: settings.loadError
            }
            VTCheckBox {
                objectName: "launchAtStartupCheck"
                Layout.fillWidth: true
                enabled: settings.launchAtStartupReady
                unavailableReason: Tr.t.common.loading
                checkedColor: VTTheme.link
                font.pixelSize: 15
                text: Tr.t.settings.launch_at_startup
                checked: settings.launchAtStartup
                onChangeRequested: function (wanted) { settings.setLaunchAtStartup(wanted) }
            }
            // The service's settings change only from what the service said, never from the
            // placeholders shown before it answered.
            VTCheckBox {
                objectName: "debugLogCheck"
                Layout.fillWidth: true
                enabled: settings.loaded
                // Why: the service has not answered yet, or could not be asked.
                unavailableReason: settings.loadError !== "" ? settings.loadError : Tr.t.common.loading
                checkedColor: VTTheme.link
                font.pixelSize: 15
                text: Tr.t.settings.enable_debug_log
                checked: settings.debugLog
                onChangeRequested: {
                    const next = settings.debugToggleConfig()
                    if (next !== undefined)
                        dialog.askForRestart(next)
                }
            }

            Rectangle {
                Layout.fillWidth: true
                Layout.topMargin: 8
                Layout.bottomMargin: 8
                height: 1
                color: VTTheme.divider
            }

            Text {
                objectName: "portText"
                Layout.fillWidth: true
                textFormat: Text.PlainText
                wrapMode: Text.Wrap
                text: Tr.t.settings.port.connection_port_port({port: settings.portText})
                color: VTTheme.text
                font.family: VTTheme.fontFamily
                font.pixelSize: 15
                font.weight: Font.DemiBold
                Accessible.role: Accessible.StaticText
                Accessible.name: text
            }
            VTButton {
                objectName: "changePortButton"
                type: VTButtonType.Secondary
                Layout.preferredHeight: 25
                Layout.alignment: Qt.AlignLeft
                height: 25
                font.pixelSize: 12
                disabled: !settings.loaded
                unavailableReason: settings.loadError !== "" ? settings.loadError : Tr.t.common.loading
                label: Tr.t.settings.port.change_port
                onClicked: Dialogs.showSelectDialog(AccountDialogs.dialogHost(content), function (index) {
                    const next = settings.portChoice(index)
                    if (next === undefined)
                        return
                    if (next === null) {
                        // The port stays: the settings dialog closes too.
                        dialog.close()
                        return
                    }
                    restartDelay.config = next
                    restartDelay.restart()
                }, settings.portOptions, Tr.t.settings.port.select_connection_port, settings.selectedPortIndex)
            }

            // Light, dark or as the desktop prefers: the window changes as soon as it is chosen.
            Text {
                objectName: "appearanceText"
                Layout.fillWidth: true
                Layout.topMargin: 8
                textFormat: Text.PlainText
                wrapMode: Text.Wrap
                text: settings.appearanceText
                color: VTTheme.text
                font.family: VTTheme.fontFamily
                font.pixelSize: 15
                font.weight: Font.DemiBold
                Accessible.role: Accessible.StaticText
                Accessible.name: text
            }
            VTButton {
                objectName: "changeAppearanceButton"
                type: VTButtonType.Secondary
                Layout.preferredHeight: 25
                Layout.alignment: Qt.AlignLeft
                height: 25
                font.pixelSize: 12
                label: Tr.t.settings.appearance.change_appearance
                onClicked: Dialogs.showSelectDialog(AccountDialogs.dialogHost(content), function (index) {
                    settings.chooseAppearance(index)
                }, settings.appearanceOptions, Tr.t.settings.appearance.select_appearance,
                settings.selectedAppearanceIndex)
            }

            Item { Layout.fillHeight: true }

            Text {
                objectName: "settingsVersion"
                Layout.fillWidth: true
                Layout.bottomMargin: 16
                textFormat: Text.PlainText
                horizontalAlignment: Text.AlignHCenter
                text: Tr.t.common.version_version({version: AuthProvider.currentVersionText || "..."})
                color: VTTheme.secondaryText
                font.family: VTTheme.fontFamily
                font.pixelSize: 13
                Accessible.role: Accessible.StaticText
                Accessible.name: text
            }
        }
    }

    Component.onCompleted: settings.load()
}
