import QtQuick
import QtQuick.Templates as T
import Veltrane.Components
import Veltrane.I18n

// A background behind a centred column, with a footer line at the bottom centre:
// `footerText`, then "   |   ", then "Change language" (bold, a link).
Item {
    id: layout

    // The element behind everything.
    property Component background
    property string footerText
    // The centre column.
    default property alias child: centre.data

    signal changeLanguage()

    Loader {
        anchors.fill: parent
        sourceComponent: layout.background
    }

    // The column scrolls when the window is lower than it.
    Flickable {
        id: scroller
        anchors.fill: parent
        anchors.bottomMargin: footer.height + 16
        contentWidth: width
        contentHeight: Math.max(height, centre.implicitHeight)
        boundsBehavior: Flickable.StopAtBounds
        clip: true

        Item {
            id: centre
            width: scroller.width
            height: scroller.contentHeight
            implicitHeight: childrenRect.height
        }
    }

    Row {
        id: footer
        objectName: "landingFooter"
        anchors.horizontalCenter: parent.horizontalCenter
        anchors.bottom: parent.bottom
        anchors.bottomMargin: 10
        height: 24

        Text {
            objectName: "footerText"
            anchors.verticalCenter: parent.verticalCenter
            textFormat: Text.PlainText
            text: layout.footerText + "   |   "
            color: "white"
            font.family: VTTheme.fontFamily
            font.pixelSize: 13
            Accessible.role: Accessible.StaticText
            Accessible.name: layout.footerText
        }

        T.AbstractButton {
            id: changeLanguageLink
            objectName: "changeLanguageLink"
            anchors.verticalCenter: parent.verticalCenter
            text: Tr.t.common.change_language
            hoverEnabled: true
            focusPolicy: Qt.StrongFocus
            implicitWidth: linkText.implicitWidth + 4
            implicitHeight: 24
            Accessible.role: Accessible.Link
            Accessible.name: text
            onClicked: layout.changeLanguage()
            Keys.onReturnPressed: layout.changeLanguage()
            Keys.onEnterPressed: layout.changeLanguage()

            contentItem: Text {
                id: linkText
                textFormat: Text.PlainText
                text: changeLanguageLink.text
                color: "white"
                font.family: VTTheme.fontFamily
                font.pixelSize: 13
                font.bold: true
                font.underline: changeLanguageLink.hovered || changeLanguageLink.visualFocus
                horizontalAlignment: Text.AlignHCenter
                verticalAlignment: Text.AlignVCenter
                Accessible.ignored: true
            }
            background: Rectangle {
                color: "transparent"
                radius: 4
                border.width: changeLanguageLink.visualFocus ? 2 : 0
                border.color: VTTheme.cyan
            }
            HoverHandler {
                cursorShape: Qt.PointingHandCursor
            }
        }
    }
}
