import QtQuick
import Veltrane.Components

// The window's message bar. Place one in the main window, above the content:
//
//   AlertHost { okText: Tr.t.common.ok }
//
// It shows every alert raised through AlertCenter (from QML or C++) at the bottom of the window
// for `displayTime` ms, with an "OK" action that hides it. A new alert replaces the one showing
// at once, without the exit animation, and gets the full display time. An alert of the
// program's own words follows a change of language while it shows.
//
// Screen readers speak an alert when it appears, and a replacing one too. When the bar hides
// while its OK button has the keyboard focus, the focus goes back to where it was before.
// AlertCenter.announce() speaks without showing anything.
//
// What is spoken goes through notifications that only assistive technology sees: Orca speaks
// an object of the notification role as it is shown, and ignores an alert that appears.
Item {
    id: host

    property int displayTime: 4000
    // Label of the action (catalogue key common.ok).
    property string okText: "OK"

    readonly property string message: bar.message
    readonly property bool showing: bar.shown
    // The last words spoken through AlertCenter.announce().
    readonly property string announcement: _lastAnnouncement
    property string _lastAnnouncement
    // Announcements take turns among a few notifications: a screen reader reads the name of a
    // notification when it gets to the event of its showing, which can be seconds later on a
    // busy desktop, and must find there the text that was shown, not a later one.
    property int _announcerTurn: 0

    // The item that had the focus before the OK button took it.
    property Item _focusBefore: null
    // The OK button, once the first alert has shown.
    readonly property Item _okButton: okLoader.item

    function show(text) {
        exitAnimation.stop()
        // Hidden and shown again, so assistive technology announces the replacing alert.
        bar.shown = false
        bar.message = text
        okLoader.active = true
        bar.shown = true
        enterAnimation.restart()
        hideTimer.restart()
        AlertCenter.announce(text)
    }

    function hide() {
        if (!bar.shown)
            return
        hideTimer.stop()
        const hadFocus = _okButton !== null && _okButton.activeFocus
        bar.shown = false
        exitAnimation.restart()
        if (hadFocus)
            _returnFocus()
    }

    function _returnFocus() {
        const before = _focusBefore
        _focusBefore = null
        if (before && before.visible && before.enabled && before.Window.window) {
            if (before.activeFocus)
                before.focus = false
            before.forceActiveFocus(Qt.TabFocusReason)
        }
        else if (_okButton && _okButton.activeFocus)
            _okButton.nextItemInFocusChain(true).forceActiveFocus(Qt.TabFocusReason)
    }

    function announce(text) {
        const announcer = announcers.itemAt(_announcerTurn)
        _announcerTurn = (_announcerTurn + 1) % announcers.count
        _lastAnnouncement = text
        if (!announcer)
            return
        announcer.visible = false
        announcer.text = text
        announcer.visible = true
        announcer.hideLater.restart()
    }

    anchors.fill: parent
    z: 1000

    Component.onCompleted: AlertCenter.attachHost(host)
    Component.onDestruction: AlertCenter.detachHost(host)

    Connections {
        target: AlertCenter
        function onAlertRequested(message) { host.show(message) }
        // The language changed while the alert shows: the same alert, in the new words.
        function onAlertRetranslated(message) {
            if (bar.shown)
                bar.message = message
        }
        function onAnnouncementRequested(message) { host.announce(message) }
    }

    // Remembers where the focus was outside the bar, for when the bar goes away under it.
    Connections {
        target: host.Window.window
        function onActiveFocusItemChanged() {
            const focused = host.Window.activeFocusItem
            if (focused && focused !== host._okButton)
                host._focusBefore = focused
        }
    }

    // Spoken, never seen: notifications of a pixel that assistive technology reads as they
    // are shown. Each leaves the accessibility tree again once it has been read out.
    component Announcer: Item {
        id: announcerItem
        property string text
        readonly property alias hideLater: hideLaterTimer
        Timer {
            id: hideLaterTimer
            interval: host.displayTime
            onTriggered: announcerItem.visible = false
        }
        width: 1
        height: 1
        visible: false
        Accessible.role: Accessible.Notification
        Accessible.name: text
    }
    Repeater {
        id: announcers
        model: 6
        delegate: Announcer {
            required property int index
            objectName: "announcer" + index
        }
    }

    Timer {
        id: hideTimer
        interval: host.displayTime
        onTriggered: host.hide()
    }

    Rectangle {
        id: bar

        property string message
        property bool shown: false

        objectName: "alertBar"
        visible: shown || exitAnimation.running
        anchors.horizontalCenter: parent.horizontalCenter
        anchors.bottom: parent.bottom
        anchors.bottomMargin: 16
        width: Math.min(parent.width - 32, 560)
        height: Math.max(52, content.implicitHeight + 16)
        radius: 10
        color: VTTheme.alertBar
        transform: Translate { id: slide }

        Accessible.role: Accessible.AlertMessage
        Accessible.name: message

        // The bar takes the clicks that land on it, not the page beneath.
        MouseArea {
            anchors.fill: parent
            acceptedButtons: Qt.AllButtons
        }

        // The message, wrapped, beside the OK button, both centred on the bar's height.
        Item {
            id: content
            anchors.fill: parent
            anchors.leftMargin: 20
            anchors.rightMargin: 8
            implicitHeight: Math.max(messageText.implicitHeight, okLoader.implicitHeight)

            Text {
                id: messageText
                objectName: "alertMessage"
                textFormat: Text.PlainText
                anchors.left: parent.left
                anchors.right: okLoader.left
                anchors.rightMargin: 12
                anchors.verticalCenter: parent.verticalCenter
                text: bar.message
                wrapMode: Text.Wrap
                color: VTTheme.onAlertBar
                font.family: VTTheme.fontFamily
                font.pixelSize: 14
                font.weight: Font.Medium
                Accessible.ignored: true
            }

            Loader {
                id: okLoader
                anchors.right: parent.right
                anchors.verticalCenter: parent.verticalCenter
                // Made by the first alert (show()) and kept.
                active: false
                source: Qt.resolvedUrl("AlertOkButton.qml")
                onLoaded: {
                    item.text = Qt.binding(function () { return host.okText })
                    item.activated.connect(host.hide)
                }
            }
        }
    }

    ParallelAnimation {
        id: enterAnimation
        NumberAnimation { target: bar; property: "opacity"; from: 0; to: 1; duration: 160 }
        NumberAnimation { target: slide; property: "y"; from: 24; to: 0; duration: 200; easing.type: Easing.OutCubic }
    }
    NumberAnimation {
        id: exitAnimation
        target: bar
        property: "opacity"
        to: 0
        duration: 150
    }
}
