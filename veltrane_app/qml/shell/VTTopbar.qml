import QtQuick
import QtQuick.Layouts
import QtQuick.Templates as T
import Veltrane.App
import Veltrane.Components
import Veltrane.I18n

// The dark strip across the top of the window. Unless `hidden`, it holds the logo, the plan
// and the account button with its menu (My account, Settings, Change language, Report a bug,
// Sign out).
Item {
    id: bar
    objectName: "topbar"

    // Only the empty strip (before sign-in).
    property bool hidden: false
    property string userName
    property string planLabel
    // The account menu's name for assistive technology, and the account button's description
    // while the menu is open.
    property string menuName
    property string menuOpenName
    readonly property alias menu: accountMenu

    signal logoTapped()
    signal planTapped()
    // One of MainViewState.menuItems.
    signal menuItemSelected(string item)

    implicitHeight: 64
    height: implicitHeight

    TopbarBackground {
        anchors.fill: parent
    }

    RowLayout {
        visible: !bar.hidden
        anchors.fill: parent
        anchors.leftMargin: 20
        anchors.rightMargin: 20
        spacing: 16

        Image {
            id: logo
            objectName: "topbarLogo"
            source: "qrc:/assets/veltrane_logo_white_on_dark.png"
            Layout.preferredHeight: 36
            Layout.preferredWidth: 36 * sourceSize.width / Math.max(1, sourceSize.height)
            fillMode: Image.PreserveAspectFit
            smooth: true
            mipmap: true
            Accessible.role: Accessible.Graphic
            Accessible.name: "Veltrane Ilvex"
            TapHandler {
                onTapped: bar.logoTapped()
            }
        }

        Item { Layout.fillWidth: true }

        T.AbstractButton {
            id: planButton
            objectName: "planLabel"
            text: bar.planLabel
            hoverEnabled: true
            focusPolicy: Qt.StrongFocus
            Layout.maximumWidth: bar.width * 0.45
            implicitWidth: planText.implicitWidth + 8
            implicitHeight: 36
            Accessible.role: Accessible.Link
            Accessible.name: text
            onClicked: bar.planTapped()
            Keys.onReturnPressed: bar.planTapped()

            contentItem: Text {
                id: planText
                textFormat: Text.PlainText
                text: planButton.text
                color: VTTheme.onDark
                font.family: VTTheme.fontFamily
                font.pixelSize: 14
                font.weight: Font.DemiBold
                font.underline: planButton.hovered
                elide: Text.ElideRight
                horizontalAlignment: Text.AlignHCenter
                verticalAlignment: Text.AlignVCenter
                Accessible.ignored: true
            }
            background: Rectangle {
                radius: 6
                color: "transparent"
                border.width: planButton.visualFocus ? 2 : 0
                border.color: VTTheme.accent
            }
            HoverHandler {
                cursorShape: Qt.PointingHandCursor
            }
        }

        // The account button: an outlined white pill with a person and the user's name.
        T.Button {
            id: accountButton
            objectName: "accountButton"
            text: bar.userName
            hoverEnabled: true
            focusPolicy: Qt.StrongFocus
            leftPadding: 12
            rightPadding: 16
            implicitWidth: Math.min(accountRow.implicitWidth + leftPadding + rightPadding, bar.width * 0.4)
            implicitHeight: 36
            Layout.preferredHeight: 36
            // Qt 6.4 turns any button into a push button for assistive technology, and has no
            // expanded state: the description says what the button opens and whether it is
            // open, and the menu, once open, takes the focus under the same name.
            Accessible.name: text
            Accessible.description: accountMenu.visible ? bar.menuOpenName : bar.menuName
            onClicked: {
                // Space pressed on a button reached by Tab is the keyboard too: the first entry
                // then shows its ring. A mouse click leaves the button without one.
                accountMenu.byKeyboard = accountButton.visualFocus
                accountMenu.opened ? accountMenu.close() : accountMenu.open()
            }
            Keys.onReturnPressed: { accountMenu.byKeyboard = true; accountMenu.open() }
            Keys.onEnterPressed: { accountMenu.byKeyboard = true; accountMenu.open() }
            Keys.onDownPressed: { accountMenu.byKeyboard = true; accountMenu.open() }

            contentItem: RowLayout {
                id: accountRow
                spacing: 6
                VTIcon {
                    name: "person"
                    size: 20
                    color: VTTheme.onDark
                    Accessible.ignored: true
                }
                Text {
                    textFormat: Text.PlainText
                    text: accountButton.text
                    color: VTTheme.onDark
                    font.family: VTTheme.fontFamily
                    font.pixelSize: 14
                    font.bold: true
                    elide: Text.ElideRight
                    Layout.fillWidth: true
                    Accessible.ignored: true
                }
                VTIcon {
                    name: accountMenu.opened ? "expand_less" : "expand_more"
                    size: 18
                    color: VTTheme.onDark
                    Accessible.ignored: true
                }
            }
            background: Rectangle {
                radius: height / 2
                color: accountButton.down ? VTTheme.onDarkPressed : accountButton.hovered ? VTTheme.onDarkHover : "transparent"
                border.width: accountButton.visualFocus ? 2 : 1
                border.color: accountButton.visualFocus ? VTTheme.accent : VTTheme.onDark
            }
            HoverHandler {
                cursorShape: Qt.PointingHandCursor
            }
        }
    }

    // The account menu, anchored 20 px in from the bar's right edge and 5 px below it. Like
    // every popover, a press outside only dismisses it: the Access panel's Connect button lies
    // right under it. The same press on the account button closes it too.
    VTPopover {
        id: accountMenu
        objectName: "accountMenu"

        x: bar.width - 20 - width
        y: bar.height + 5
        width: 230
        padding: 6

        // Choosing an entry closes the menu first, so a dialog it opens is the one on top and
        // hands the focus back to the account button when it closes.
        property string chosen
        function choose(item) {
            chosen = item
            close()
        }
        onClosed: {
            const item = chosen
            chosen = ""
            if (item !== "")
                bar.menuItemSelected(item)
        }

        // Opened from the keyboard, the first entry shows the focus ring at once.
        property bool byKeyboard: false
        onOpened: menuEntries.itemAt(0).forceActiveFocus(byKeyboard ? Qt.TabFocusReason : Qt.PopupFocusReason)

        Connections {
            target: AppShell
            function onCloseAllDialogsRequested() { accountMenu.close() }
        }

        background: Rectangle {
            radius: 10
            color: VTTheme.dialog
            border.width: 1
            border.color: VTTheme.cardBorder
            // A soft shadow without effects: a darker frame just below.
            Rectangle {
                z: -1
                anchors.fill: parent
                anchors.topMargin: 3
                anchors.leftMargin: -1
                anchors.rightMargin: -1
                anchors.bottomMargin: -4
                radius: 12
                color: VTTheme.popoverShadow
            }
        }

        contentItem: Column {
            id: entryColumn
            Accessible.role: Accessible.PopupMenu
            Accessible.name: bar.menuName

            Component {
                id: accountPicture
                Image {
                    source: "qrc:/assets/icons/icon_my_account.png"
                    width: 16
                    height: 16
                    sourceSize: Qt.size(32, 32)
                    smooth: true
                    Accessible.ignored: true
                }
            }

            Repeater {
                id: menuEntries
                model: MainViewState.menuItems
                delegate: VTMenuItem {
                    id: entry

                    required property string modelData
                    objectName: "menu_" + modelData
                    width: entryColumn.width
                    entries: {
                        const all = []
                        for (let i = 0; i < menuEntries.count; ++i)
                            all.push(menuEntries.itemAt(i))
                        return all
                    }
                    text: {
                        switch (modelData) {
                        case "myAccount": return Tr.t.app.my_account
                        case "settings": return Tr.t.app.settings
                        case "changeLanguage": return Tr.t.common.change_language
                        case "reportBug": return Tr.t.app.report_a_bug
                        case "signOut": return Tr.t.app.sign_out
                        }
                        return modelData
                    }
                    trailing: modelData === "myAccount" ? accountPicture : null
                    onClicked: accountMenu.choose(modelData)
                }
            }
        }
    }
}
