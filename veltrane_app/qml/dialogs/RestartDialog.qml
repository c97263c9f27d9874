import QtQuick
import QtQuick.Layouts
import Veltrane.App
import Veltrane.Components
import Veltrane.I18n

// Asks before the service is restarted with new settings. Confirm sends the settings and
// restarts the service (the dialogs close when the link drops); Cancel changes nothing.
VTModal {
    id: dialog
    objectName: "restartDialog"
    // A title of its own: to a screen reader, the dialog on top of the settings is a different
    // one, and it is announced with the question it asks.
    title: Tr.t.settings.restart_the_service
    description: question.text

    // {logLevel, sdkNodePort} (SettingsContentState). No initial value: one would overwrite
    // what the opener sets before the dialog completes.
    property var config

    RestartRequestState {
        id: restart
        config: dialog.config
    }

    Item {
        implicitWidth: 316
        implicitHeight: 210 - 52

        ColumnLayout {
            objectName: "restartContent"
            anchors.fill: parent
            anchors.leftMargin: 20
            anchors.rightMargin: 20
            anchors.bottomMargin: 20
            spacing: 10

            Text {
                id: question
                objectName: "restartQuestion"
                Layout.fillWidth: true
                textFormat: Text.PlainText
                wrapMode: Text.Wrap
                text: Tr.t.settings.the_veltrane_service_will_need_to_be_restarted_do_you_w
                color: VTTheme.text
                font.family: VTTheme.fontFamily
                font.pixelSize: 15
                Accessible.role: Accessible.StaticText
                Accessible.name: text
            }
            VTErrorText {
                objectName: "restartError"
                Layout.fillWidth: true
                message: restart.errorMessage
            }
            Item { Layout.fillHeight: true }
            RowLayout {
                Layout.fillWidth: true
                spacing: 10
                VTButton {
                    objectName: "restartConfirmButton"
                    fillWidth: true
                    Layout.preferredHeight: 40
                    height: 40
                    font.pixelSize: 16
                    label: Tr.t.common.confirm
                    loading: restart.busy
                    unavailableReason: Tr.t.common.please_wait
                    onClicked: restart.confirm()
                }
                VTButton {
                    objectName: "restartCancelButton"
                    type: VTButtonType.Secondary
                    fillWidth: true
                    Layout.preferredHeight: 40
                    height: 40
                    font.pixelSize: 16
                    label: Tr.t.common.cancel
                    onClicked: dialog.close()
                }
            }
        }
    }
}
