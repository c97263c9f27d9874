import QtQuick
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
            color: VTTheme.onDark
            font.family: VTTheme.fontFamily
            font.pixelSize: 13
            Accessible.role: Accessible.StaticText
            Accessible.name: layout.footerText
        }

        // A link of plain items rather than a control: the loading screen shows it in its
        // first frame, which then need not load the controls' module. It acts as a button
        // does: a click, Space, Return or Enter, or a screen reader's press action; it takes
        // the focus on a press, and shows it only when it came from the keyboard.
        Item {
            id: changeLanguageLink
            objectName: "changeLanguageLink"

            readonly property string text: Tr.t.common.change_language
            readonly property bool hovered: linkMouse.containsMouse
            readonly property bool visualFocus: activeFocus && !_focusFromMouse
            property bool _focusFromMouse: false
            property bool _spaceDown: false

            signal clicked()

            anchors.verticalCenter: parent.verticalCenter
            implicitWidth: linkText.implicitWidth + 4
            implicitHeight: 24
            width: implicitWidth
            height: implicitHeight
            activeFocusOnTab: true
            Accessible.role: Accessible.Link
            Accessible.name: text
            Accessible.focusable: true
            Accessible.focused: activeFocus
            Accessible.onPressAction: clicked()
            onClicked: layout.changeLanguage()
            onActiveFocusChanged: {
                if (!activeFocus) {
                    _focusFromMouse = false
                    _spaceDown = false
                }
            }
            Keys.onReturnPressed: layout.changeLanguage()
            Keys.onEnterPressed: layout.changeLanguage()
            Keys.onPressed: function (event) {
                if (event.key === Qt.Key_Space && !event.isAutoRepeat) {
                    _spaceDown = true
                    event.accepted = true
                }
            }
            Keys.onReleased: function (event) {
                if (event.key === Qt.Key_Space && !event.isAutoRepeat && _spaceDown) {
                    _spaceDown = false
                    event.accepted = true
                    clicked()
                }
            }

            Rectangle {
                anchors.fill: parent
                color: "transparent"
                radius: 4
                border.width: changeLanguageLink.visualFocus ? 2 : 0
                border.color: VTTheme.accent
            }
            Text {
                id: linkText
                anchors.fill: parent
                textFormat: Text.PlainText
                text: changeLanguageLink.text
                color: VTTheme.onDark
                font.family: VTTheme.fontFamily
                font.pixelSize: 13
                font.bold: true
                font.underline: changeLanguageLink.hovered || changeLanguageLink.visualFocus
                horizontalAlignment: Text.AlignHCenter
                verticalAlignment: Text.AlignVCenter
                Accessible.ignored: true
            }
            MouseArea {
                id: linkMouse
                anchors.fill: parent
                hoverEnabled: true
                cursorShape: Qt.PointingHandCursor
                onPressed: {
                    if (!changeLanguageLink.activeFocus) {
                        changeLanguageLink._focusFromMouse = true
                        changeLanguageLink.forceActiveFocus(Qt.MouseFocusReason)
                    }
                }
                onClicked: changeLanguageLink.clicked()
            }
        }
    }
}
