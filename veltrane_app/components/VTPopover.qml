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
T.Popup {
    id: popover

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
}
