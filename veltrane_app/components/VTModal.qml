import QtQuick
import QtQuick.Templates as T
import Veltrane.Components

// The modal frame of every dialog: a white rounded panel over a dimmed window, with the title
// above the content. Children are the content. A click outside or Escape closes it, and so does
// Dialogs.closeAll(). Open it with open(), or through Dialogs.openModal().
//
//   VTModal { title: tr.settings; SettingsContent { width: 316; height: 381 } }
T.Popup {
    id: modal

    property string title
    // Counted in Dialogs.openCount while shown.
    property bool _counted: false

    function _count(open) {
        if (open === _counted)
            return
        _counted = open
        if (open)
            Dialogs.modalOpened(modal)
        else
            Dialogs.modalClosed(modal)
    }

    anchors.centerIn: T.Overlay.overlay
    modal: true
    dim: true
    focus: true
    closePolicy: T.Popup.CloseOnEscape | T.Popup.CloseOnPressOutside
    padding: 0
    implicitWidth: Math.max(implicitBackgroundWidth + leftInset + rightInset,
                            implicitContentWidth + leftPadding + rightPadding)
    implicitHeight: Math.max(implicitBackgroundHeight + topInset + bottomInset,
                             implicitContentHeight + topPadding + bottomPadding)
    font.family: VTTheme.fontFamily

    onVisibleChanged: _count(visible)
    Component.onDestruction: _count(false)

    background: Rectangle {
        radius: 12
        color: "white"
    }

    contentItem: Column {
        Accessible.role: Accessible.Dialog
        Accessible.name: modal.title

        Text {
            objectName: "modalTitle"
            textFormat: Text.PlainText
            padding: 16
            text: modal.title
            visible: text.length > 0
            color: VTTheme.navy
            font.family: VTTheme.fontFamily
            font.pixelSize: 20
            font.bold: true
            Accessible.role: Accessible.Heading
            Accessible.name: text
        }
    }

    T.Overlay.modal: Rectangle {
        color: "#730A1030"
    }

    enter: Transition {
        NumberAnimation { property: "opacity"; from: 0; to: 1; duration: 120 }
        NumberAnimation { property: "scale"; from: 0.97; to: 1; duration: 120; easing.type: Easing.OutCubic }
    }
    exit: Transition {
        NumberAnimation { property: "opacity"; from: 1; to: 0; duration: 90 }
    }
}
