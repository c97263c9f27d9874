import QtQuick
import QtQuick.Templates as T
import Veltrane.Components

// The modal frame of every dialog: a white rounded panel over a dimmed window, with the title
// above the content. Children are the content. A click outside or Escape closes it, and so does
// Dialogs.closeAll(). Open it with open(), or through Dialogs.openModal().
//
//   VTModal { title: tr.settings; SettingsContent { width: 316; height: 381 } }
//
// For the keyboard and screen readers it is one dialog named by its title (and described by
// `description`, when given). Opening moves the focus into it: to what its content focuses
// itself, else to its first control, else to the dialog. Closing hands the focus back, with its
// ring showing, to the control that had it when the dialog opened.
T.Dialog {
    id: modal

    // Spoken after the title when the dialog opens (the question it asks, say).
    property string description
    // Counted in Dialogs.openCount while shown.
    property bool _counted: false
    // The control that had the focus when the dialog opened.
    property Item _opener: null

    function _count(open) {
        if (open === _counted)
            return
        _counted = open
        if (open)
            Dialogs.modalOpened(modal)
        else
            Dialogs.modalClosed(modal)
    }

    // The panel itself: the item assistive technology sees as the dialog.
    readonly property Item panel: contentItem ? contentItem.parent : null

    function _within(item, ancestor) {
        for (let i = item; i; i = i.parent) {
            if (i === ancestor)
                return true
        }
        return false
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

    // Named and described on the panel itself: Qt names a dialog by its title only when
    // assistive technology was already running as the title was set.
    function _describe() {
        if (!panel)
            return
        panel.Accessible.name = modal.title
        panel.Accessible.description = modal.description
    }
    onPanelChanged: _describe()
    onTitleChanged: _describe()
    onDescriptionChanged: _describe()
    onVisibleChanged: _count(visible)
    Component.onDestruction: _count(false)

    onAboutToShow: {
        _describe()
        const window = parent ? parent.Window.window : null
        const focused = window ? window.activeFocusItem : null
        _opener = focused && !_within(focused, panel) ? focused : null
    }
    onOpened: {
        const window = panel ? panel.Window.window : null
        const focused = window ? window.activeFocusItem : null
        // The content focused something of its own (the list of a selection dialog).
        if (focused && focused !== panel && _within(focused, panel))
            return
        let first = panel ? panel.nextItemInFocusChain(true) : null
        if (first && (first === panel || !_within(first, panel)))
            first = null
        if (first)
            first.forceActiveFocus(Qt.TabFocusReason)
        else if (panel)
            panel.forceActiveFocus(Qt.TabFocusReason)
    }
    onClosed: {
        const opener = _opener
        _opener = null
        // Not into a control that left the screen or can no longer take the focus.
        if (opener && opener.visible && opener.enabled && opener.Window.window) {
            // Qt has already put the focus back without its ring (a popup's reason); it enters
            // again as from the keyboard, and a screen reader hears where it went.
            if (opener.activeFocus)
                opener.focus = false
            opener.forceActiveFocus(Qt.TabFocusReason)
        }
    }

    background: Rectangle {
        radius: 12
        color: VTTheme.dialog
    }

    contentItem: Column {
        Text {
            objectName: "modalTitle"
            textFormat: Text.PlainText
            padding: 16
            text: modal.title
            visible: text.length > 0
            color: VTTheme.text
            font.family: VTTheme.fontFamily
            font.pixelSize: 20
            font.bold: true
            // The dialog is named after its title: a screen reader says it as the dialog opens,
            // and would say it a second time as the dialog's first text.
            Accessible.ignored: true
        }
    }

    T.Overlay.modal: Rectangle {
        color: VTTheme.scrim
    }

    enter: Transition {
        NumberAnimation { property: "opacity"; from: 0; to: 1; duration: 120 }
        NumberAnimation { property: "scale"; from: 0.97; to: 1; duration: 120; easing.type: Easing.OutCubic }
    }
    exit: Transition {
        NumberAnimation { property: "opacity"; from: 1; to: 0; duration: 90 }
    }
}
