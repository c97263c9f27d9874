import QtQuick
import QtQuick.Templates as T
import Veltrane.Components

// The frame of every menu and popover: a popup over the window without dimming it. A press
// anywhere outside, or Escape, closes it, and that press goes no further: it only dismisses.
// A non-modal popup would close and let the press through to whatever lies under it (the
// account menu sits right over the Access panel's Connect button), so a click meant to put
// the menu away would act.
//
//   VTPopover { x: ...; y: ...; width: 230; contentItem: Column { ... } }
//
// The frame is invisible to assistive technology: its content says what it is (a menu's
// content carries the PopupMenu role and the menu's name), rather than being wrapped in the
// unnamed dialog Qt makes of every popup. When it closes, the focus goes back, with its ring
// showing, to the control that had it when the popover opened.
T.Popup {
    id: popover

    // The control that had the focus when the popover opened.
    property Item _opener: null
    readonly property Item panel: contentItem ? contentItem.parent : null

    function _within(item, ancestor) {
        for (let i = item; i; i = i.parent) {
            if (i === ancestor)
                return true
        }
        return false
    }

    // Modal without a dimmer: the overlay takes every press outside the popup, closes it on
    // that press and keeps the press for itself.
    modal: true
    dim: false
    focus: true
    closePolicy: T.Popup.CloseOnEscape | T.Popup.CloseOnPressOutside
    implicitWidth: Math.max(implicitBackgroundWidth + leftInset + rightInset,
                            implicitContentWidth + leftPadding + rightPadding)
    implicitHeight: Math.max(implicitBackgroundHeight + topInset + bottomInset,
                             implicitContentHeight + topPadding + bottomPadding)
    font.family: VTTheme.fontFamily

    onPanelChanged: if (panel) panel.Accessible.ignored = true

    onAboutToShow: {
        const window = parent ? parent.Window.window : null
        const focused = window ? window.activeFocusItem : null
        _opener = focused && !_within(focused, panel) ? focused : null
    }
    onClosed: {
        const opener = _opener
        _opener = null
        if (opener && opener.visible && opener.enabled && opener.Window.window) {
            // Qt has already put the focus back without its ring (a popup's reason); it enters
            // again as from the keyboard, and a screen reader hears where it went.
            if (opener.activeFocus)
                opener.focus = false
            opener.forceActiveFocus(Qt.TabFocusReason)
        }
    }
}
