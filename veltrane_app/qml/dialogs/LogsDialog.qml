import QtQuick
import QtQuick.Layouts
import Veltrane.App
import Veltrane.Components
import Veltrane.I18n

// "Report a bug": how to report a problem, the service's log to copy, and a prepared e-mail to
// support. The log is fetched when the dialog opens; it is not shown, only copied.
VTModal {
    id: dialog
    objectName: "logsDialog"
    title: Tr.t.app.application_logs
    width: Math.min(implicitWidth, 500)
    height: Math.min(implicitHeight, 500)

    LogsDialogState {
        id: logs
        onLogArrived: scrollDelay.restart()
    }

    // 50 ms after the log is in, the content glides to its end.
    Timer {
        id: scrollDelay
        interval: 50
        onTriggered: {
            scrollToEnd.to = Math.max(0, content.contentHeight - content.height)
            scrollToEnd.restart()
        }
    }

    Item {
        implicitWidth: 316 + 2 * 10
        implicitHeight: 381

        Flickable {
            id: content
            objectName: "logsContent"
            x: 10
            width: 316
            height: 381
            clip: true
            contentWidth: width
            contentHeight: steps.implicitHeight + 20
            boundsBehavior: Flickable.StopAtBounds

            NumberAnimation {
                id: scrollToEnd
                target: content
                property: "contentY"
                duration: 200
                easing.type: Easing.InQuad
            }

            ColumnLayout {
                id: steps
                width: content.width
                spacing: 4

                component StepText: Text {
                    Layout.fillWidth: true
                    textFormat: Text.PlainText
                    wrapMode: Text.Wrap
                    color: VTTheme.text
                    font.family: VTTheme.fontFamily
                    font.pixelSize: 15
                    lineHeight: 1.15
                    Accessible.role: Accessible.StaticText
                    Accessible.name: text
                }

                StepText {
                    objectName: "logsIntro"
                    text: Tr.t.report_a_bug.to_report_a_bug_please_follow_these_steps + "\n"
                    font.weight: Font.DemiBold
                }
                StepText {
                    objectName: "logsStep1"
                    text: Tr.t.report_a_bug.step_1_copy_the_log
                }
                RowLayout {
                    spacing: 10
                    VTButton {
                        objectName: "copyLogButton"
                        type: VTButtonType.Link
                        Layout.preferredHeight: 30
                        label: Tr.t.common.copy_to_clipboard
                        onClicked: logs.copyToClipboard()
                    }
                    Text {
                        id: copiedNotice
                        objectName: "copiedNotice"
                        visible: logs.copied
                        textFormat: Text.PlainText
                        text: "✓ " + Tr.t.common.copied_to_clipboard
                        color: VTTheme.logLink
                        font.family: VTTheme.fontFamily
                        font.pixelSize: 13
                        font.weight: Font.DemiBold
                        Accessible.role: Accessible.AlertMessage
                        Accessible.name: Tr.t.common.copied_to_clipboard

                        Announcement {
                            text: Tr.t.common.copied_to_clipboard
                            when: copiedNotice.visible
                        }
                    }
                }
                StepText {
                    objectName: "logsStep2"
                    text: "\n" + Tr.t.report_a_bug.step_2_send_email_and_paste_the_log_content_to_email
                }
                VTButton {
                    objectName: "emailButton"
                    type: VTButtonType.Link
                    Layout.preferredHeight: 30
                    textAlign: Text.AlignLeft
                    label: logs.supportEmail
                    onClicked: logs.openEmail()
                }
                VTErrorText {
                    objectName: "logsError"
                    Layout.fillWidth: true
                    message: logs.errorMessage
                }
                StepText {
                    objectName: "logsThanks"
                    text: "\n" + Tr.t.report_a_bug.veltrane_team_will_reponse_to_your_email_as_soon_as_pos
                }
            }
        }
    }

    Component.onCompleted: logs.load()
}
