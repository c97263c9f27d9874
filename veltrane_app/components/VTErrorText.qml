import QtQuick
import Veltrane.Components

// An error line in bold red. With an empty message it shows nothing and takes no space.
//
// Texts of the kit are plain text everywhere: messages and names come from the service, and
// rich text would let them restyle the window or load images from anywhere.
Item {
    id: root

    property string message
    property alias horizontalAlignment: messageText.horizontalAlignment

    visible: message.length > 0
    implicitWidth: visible ? messageText.implicitWidth : 0
    implicitHeight: visible ? messageText.implicitHeight : 0

    Accessible.role: Accessible.AlertMessage
    Accessible.name: message

    // Spoken as it appears, wherever the focus is.
    Announcement {
        text: root.message
        when: root.visible
    }

    Text {
        id: messageText
        textFormat: Text.PlainText
        width: parent.width
        text: root.message
        wrapMode: Text.Wrap
        color: VTTheme.error
        font.family: VTTheme.fontFamily
        font.pixelSize: 15
        font.bold: true
        Accessible.ignored: true
    }
}
