import QtQuick
import QtQuick.Templates as T
import QtQuick.Layouts
import Veltrane.App
import Veltrane.Components
import Veltrane.I18n

// The Access panel: the error text of a failed load, the loading indicator until the node
// lists are in, or, scrolling as a whole, the title, the route's status, where it exits, the
// target country link, the connect button, the two switches and the node customisation; the
// map button floats over the bottom right corner.
//
// For the keyboard: the status line is a status object whose changes screen readers speak; a
// control that replaces the one pressed ("Customize nodes" and its block, "Hide map" and
// "Show map") takes the focus over from it.
Item {
    id: accessLeft

    required property InvisibleAccessScreen accessScreen

    readonly property bool contentShown: !accessScreen.hasError && accessScreen.ready
    // Where the keyboard starts on this page: Connect, or the first switch while Connect
    // cannot be pressed.
    readonly property Item firstControl: contentShown ? (connectButton.enabled ? connectButton : autoReconnectBox)
                                                      : null

    // The map button was pressed: the page is rebuilt for the new width.
    signal mapToggleRequested()

    function focusMapButton() {
        if (mapButton.visible)
            mapButton.forceActiveFocus(Qt.TabFocusReason)
    }

    // The node customisation opens from its link: its first control takes the focus.
    property bool _focusCustomization: false

    objectName: "invAccessLeft"

    // Options of a selection list that name countries by code: shown as they are, read aloud
    // with the countries' names.
    function spokenOptions(labels) {
        return labels.map(label => ({ text: label, spokenName: Tr.spokenLabel(label, Tr.languageCode) }))
    }

    function escapeHtml(text) {
        return String(text).replace(/&/g, "&amp;").replace(/</g, "&lt;").replace(/>/g, "&gt;")
    }

    Text {
        id: accessErrorText
        objectName: "accessError"
        visible: accessLeft.accessScreen.hasError
        anchors.centerIn: parent
        width: parent.width - 2 * 40
        textFormat: Text.PlainText
        text: accessLeft.accessScreen.errorText
        wrapMode: Text.WordWrap
        horizontalAlignment: Text.AlignHCenter
        color: VTTheme.text
        font.family: VTTheme.fontFamily
        font.pixelSize: 16
        Accessible.role: Accessible.AlertMessage
        Accessible.name: text

        Announcement {
            text: accessErrorText.text
            when: accessErrorText.visible
        }
    }

    VTLoadingIcon {
        objectName: "accessLoading"
        visible: !accessLeft.accessScreen.hasError && !accessLeft.accessScreen.ready
        anchors.centerIn: parent
        size: 50
        color: VTTheme.text
        accessibleName: Tr.t.common.loading
    }

    Flickable {
        id: flick

        objectName: "accessPanel"
        anchors.fill: parent
        visible: accessLeft.contentShown
        contentWidth: width
        // Room at the bottom so the last control can scroll clear of the map button.
        contentHeight: column.implicitHeight + 40 + 80
        boundsBehavior: Flickable.StopAtBounds
        clip: true

        T.ScrollBar.vertical: VTScrollBar {
            policy: flick.contentHeight > flick.height ? T.ScrollBar.AsNeeded : T.ScrollBar.AlwaysOff
        }

        // Keeps the keyboard's place in view when Tab moves past the visible part.
        function ensureVisible(item) {
            const top = item.mapToItem(column, 0, 0).y + 40
            const bottom = top + item.height
            if (top < contentY)
                contentY = Math.max(0, top - 16)
            else if (bottom > contentY + height - 60)
                contentY = Math.min(Math.max(0, contentHeight - height), bottom - height + 76)
        }

        ColumnLayout {
            id: column

            x: 40
            y: 40
            width: flick.width - 2 * 40
            spacing: 0

            Text {
                objectName: "accessTitle"
                // The product's name for this section, the same in every language.
                text: "Invisible Access"
                textFormat: Text.PlainText
                color: VTTheme.text
                font.family: VTTheme.fontFamily
                font.pixelSize: 28
                font.bold: true
                wrapMode: Text.WordWrap
                Layout.fillWidth: true
                Accessible.role: Accessible.Heading
                Accessible.name: text
            }
            Spacing { height: 20 }

            RowLayout {
                spacing: 10
                Layout.fillWidth: true

                VTStatusIndicator {
                    objectName: "accessStatusIndicator"
                    size: 25
                    Layout.alignment: Qt.AlignVCenter
                    indicatorState: accessLeft.accessScreen.indicatorState
                }
                Text {
                    objectName: "accessStatusText"
                    // A change of the route's status is spoken wherever the focus is (not a
                    // change of language); the line itself is a named status object.
                    readonly property string statusName: accessLeft.accessScreen.statusName
                    property bool _shown: false
                    Component.onCompleted: _shown = true
                    onStatusNameChanged: if (_shown && accessLeft.contentShown) Qt.callLater(speakStatus)
                    function speakStatus() { AlertCenter.announce(text) }
                    textFormat: Text.PlainText
                    text: accessLeft.accessScreen.statusText
                    color: VTTheme.text
                    font.family: VTTheme.fontFamily
                    font.pixelSize: 16
                    font.bold: true
                    wrapMode: Text.WordWrap
                    verticalAlignment: Text.AlignVCenter
                    Layout.fillWidth: true
                    Layout.alignment: Qt.AlignVCenter
                    Accessible.role: Accessible.StatusBar
                    Accessible.name: text
                }
            }
            Spacing { height: 16 }

            Text {
                objectName: "accessDescription"
                readonly property string plain: accessLeft.accessScreen.descriptionFirstLine + "\n"
                                                + accessLeft.accessScreen.descriptionSecondLine + " "
                                                + Tr.countryName(accessLeft.accessScreen.exitCountry, Tr.languageCode)
                // Rich text only for the bold country; every value in it is escaped.
                textFormat: Text.StyledText
                text: accessLeft.escapeHtml(accessLeft.accessScreen.descriptionFirstLine) + "<br>"
                      + accessLeft.escapeHtml(accessLeft.accessScreen.descriptionSecondLine) + " <b>"
                      + accessLeft.escapeHtml(accessLeft.accessScreen.exitCountry) + "</b>"
                color: VTTheme.text
                font.family: VTTheme.fontFamily
                font.pixelSize: 14
                lineHeight: 1.25
                wrapMode: Text.WordWrap
                Layout.fillWidth: true
                Accessible.role: Accessible.StaticText
                Accessible.name: plain
            }
            Spacing { height: 6 }

            VTButton {
                id: targetCountryButton
                objectName: "selectTargetCountryButton"
                type: VTButtonType.Link
                textAlign: Text.AlignLeft
                label: Tr.t.invisible_access.select_target_country
                disabled: accessLeft.accessScreen.busy
                unavailableReason: accessLeft.accessScreen.lockedReason
                Layout.preferredHeight: 30
                onClicked: {
                    const codes = accessLeft.accessScreen.targetCountryOptions
                    Dialogs.showSelectDialog(targetCountryButton, function (index) {
                        accessLeft.accessScreen.chooseTargetCountry(index)
                        // The choice is heard where the focus goes back to, the button.
                        AlertCenter.announce(Tr.countryName(codes[index], Tr.languageCode))
                    }, accessLeft.spokenOptions(codes), Tr.t.invisible_access.select_target_country,
                    accessLeft.accessScreen.targetCountrySelectedIndex)
                }
                onActiveFocusChanged: if (activeFocus) flick.ensureVisible(this)
            }
            Spacing { height: 16 }

            VTButton {
                id: connectButton
                objectName: "accessConnectButton"
                label: accessLeft.accessScreen.buttonLabel
                type: accessLeft.accessScreen.buttonType
                disabled: !accessLeft.accessScreen.buttonEnabled
                unavailableReason: accessLeft.accessScreen.buttonUnavailableReason
                fillWidth: true
                Layout.preferredHeight: 44
                onClicked: accessLeft.accessScreen.pressMainButton()
                onActiveFocusChanged: if (activeFocus) flick.ensureVisible(this)
            }
            Spacing { height: 18 }

            VTCheckBox {
                id: autoReconnectBox
                objectName: "autoReconnectCheckbox"
                text: Tr.t.invisible_access.auto_retry_on_connection_lost_preserve_connectivity
                checked: accessLeft.accessScreen.autoReconnect
                Layout.fillWidth: true
                onChangeRequested: function (wanted) { accessLeft.accessScreen.changeAutoReconnect(wanted) }
                onActiveFocusChanged: if (activeFocus) flick.ensureVisible(this)
            }
            Spacing { height: 6 }
            VTCheckBox {
                objectName: "killSwitchCheckbox"
                text: Tr.t.invisible_access.kill_switch_mode_preserve_anonymity
                checked: accessLeft.accessScreen.killSwitch
                Layout.fillWidth: true
                onChangeRequested: function (wanted) { accessLeft.accessScreen.changeKillSwitch(wanted) }
                onActiveFocusChanged: if (activeFocus) flick.ensureVisible(this)
            }
            Spacing { height: 16 }

            VTButton {
                id: customizeNodesButton
                objectName: "customizeNodesButton"
                visible: !accessLeft.accessScreen.showCustomNodes
                type: VTButtonType.Link
                textAlign: Text.AlignLeft
                label: Tr.t.invisible_access.advanced.customize_nodes
                Layout.preferredHeight: 30
                onClicked: {
                    accessLeft._focusCustomization = true
                    accessLeft.accessScreen.toggleCustomNodes()
                }
                onActiveFocusChanged: if (activeFocus) flick.ensureVisible(this)
            }
            Loader {
                objectName: "advancedNodeSelectionLoader"
                active: accessLeft.accessScreen.showCustomNodes
                visible: active
                Layout.fillWidth: true
                sourceComponent: InvAccessAdvancedCustomization {
                    lockedReason: accessLeft.accessScreen.lockedReason
                    onFocusedItem: function (item) { flick.ensureVisible(item) }
                    // Hidden from its own link: the link that opens it again takes the focus.
                    onHideRequested: {
                        accessLeft.accessScreen.toggleCustomNodes()
                        Qt.callLater(accessLeft.focusCustomizeLink)
                    }
                }
                onLoaded: {
                    if (accessLeft._focusCustomization)
                        item.focusFirstControl()
                    accessLeft._focusCustomization = false
                }
            }
        }
    }

    VTButton {
        id: mapButton

        objectName: "mapToggleButton"
        visible: accessLeft.contentShown && accessLeft.accessScreen.mapButtonVisible
        anchors.right: parent.right
        anchors.bottom: parent.bottom
        anchors.margins: 20
        height: 25
        type: VTButtonType.Secondary
        label: accessLeft.accessScreen.mapButtonLabel
        backgroundColor: VTTheme.divider
        borderWidth: 0
        font.pixelSize: 12
        leftPadding: 12
        rightPadding: 12
        // The map icon stands before the label.
        iconWidget: accessLeft.accessScreen.mapButtonIcon !== "" ? iconAndLabel : null
        onClicked: {
            accessLeft.mapToggleRequested()
            accessLeft.accessScreen.toggleMap()
        }
    }

    function focusCustomizeLink() {
        if (customizeNodesButton.visible)
            customizeNodesButton.forceActiveFocus(Qt.TabFocusReason)
    }

    Component {
        id: iconAndLabel
        Row {
            spacing: 5
            VTIcon {
                anchors.verticalCenter: parent.verticalCenter
                name: accessLeft.accessScreen.mapButtonIcon
                size: 15
                color: VTTheme.text
                Accessible.ignored: true
            }
            Text {
                anchors.verticalCenter: parent.verticalCenter
                textFormat: Text.PlainText
                text: mapButton.label
                font: mapButton.font
                color: VTTheme.text
                Accessible.ignored: true
            }
        }
    }
}
