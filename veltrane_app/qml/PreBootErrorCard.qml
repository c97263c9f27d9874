import QtQuick
import QtQuick.Layouts
import Veltrane.App
import Veltrane.Components
import Veltrane.I18n

// The loading screen's card for a boot that cannot go on: "Error: " and the reason, its line
// breaks kept. The loading screen reads it by address only when there is such an error, so
// its first frame does not load the card, the layouts and the controls it is built of. The
// loading screen's loader gives it its size.
VTCard {
    objectName: "preBootErrorCard"

    // The card takes the focus as it appears (Tab reaches it as well), so a screen reader reads
    // the error at once and the keyboard is not left nowhere when the screen it was on went
    // away (a lost service). Longer than the card, the error scrolls with the arrows, Page Up
    // and Page Down, Home and End.
    Flickable {
        id: errorScroller
        objectName: "preBootErrorScroller"
        readonly property bool scrollable: contentHeight > height + 1
        readonly property real lineStep: 24

        function scrollTo(y) {
            contentY = Math.max(0, Math.min(contentHeight - height, y))
        }

        clip: true
        contentWidth: width
        contentHeight: Math.max(height, errorColumn.implicitHeight)
        boundsBehavior: Flickable.StopAtBounds
        activeFocusOnTab: true
        // Named "Error": the message itself is spoken as it appears (and again when it changes)
        // and read as the text inside, so a screen reader that gets to the focus late does
        // not read a later message in place of the one that was shown.
        Accessible.role: Accessible.Pane
        Accessible.name: Tr.t.common.error
        function takeFocus() {
            if (visible && !activeFocus)
                forceActiveFocus(Qt.TabFocusReason)
        }
        onVisibleChanged: Qt.callLater(takeFocus)
        Component.onCompleted: Qt.callLater(takeFocus)

        Keys.onUpPressed: scrollTo(contentY - lineStep)
        Keys.onDownPressed: scrollTo(contentY + lineStep)
        Keys.onPressed: function (event) {
            if (event.key === Qt.Key_PageUp)
                scrollTo(contentY - height)
            else if (event.key === Qt.Key_PageDown)
                scrollTo(contentY + height)
            else if (event.key === Qt.Key_Home)
                scrollTo(0)
            else if (event.key === Qt.Key_End)
                scrollTo(contentHeight)
            else
                return
            event.accepted = true
        }

        // Keyboard focus ring, inside the card's outline.
        Rectangle {
            objectName: "focusRing"
            parent: errorScroller
            anchors.fill: parent
            anchors.margins: 2
            z: 2
            radius: 10
            visible: errorScroller.activeFocus
            color: "transparent"
            border.width: 2
            border.color: VTTheme.focusRing
        }

        ColumnLayout {
            id: errorColumn
            width: errorScroller.width
            height: errorScroller.contentHeight

            Item { Layout.fillHeight: true }
            VTIcon {
                Layout.alignment: Qt.AlignHCenter
                Layout.topMargin: 24
                name: "error_outline"
                size: 40
                color: VTTheme.error
                Accessible.ignored: true
            }
            VTErrorText {
                objectName: "preBootError"
                Layout.fillWidth: true
                Layout.margins: 24
                Layout.topMargin: 12
                horizontalAlignment: Text.AlignHCenter
                message: GlobalProvider.hasPreBootError
                         ? Tr.t.error.error_message({message: GlobalProvider.preBootError}) : ""
            }
            Item { Layout.fillHeight: true }
        }
    }
}
