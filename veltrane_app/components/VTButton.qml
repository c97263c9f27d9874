import QtQuick
import QtQuick.Layouts
import QtQuick.Templates as T
import Veltrane.Components

// The kit's button in five looks (VTButtonType). Clicks arrive as `clicked()`.
//
//   VTButton { label: "Connect"; fillWidth: true; loading: busy; onClicked: connect() }
//   VTButton { type: VTButtonType.Secondary; height: 30; font.pixelSize: 14; icon.name: "map" }
//
// - `height` (44 unless set) is also the corner radius of the pill types. Layouts ignore
//   `width` and `height`: there, give Layout.preferredHeight (and fillWidth or
//   Layout.preferredWidth) instead.
// - `font` is merged over the type's text style: set only what differs (font.pixelSize: 12).
// - `icon.name` is a Material icon shown 5 px after the label (pill types only).
// - `iconWidget` replaces label and icon with a component of its own.
// - A disabled or loading button is inactive: grey, and deaf to clicks, keys and the screen
//   reader's press. Use `disabled`, not `enabled`, so the look follows. `unavailableReason`
//   says why it cannot be pressed ("Offline", "Please wait..."); screen readers speak it as the
//   button's description while it is inactive.
// - A button that turns inactive while it has the keyboard focus keeps it until the focus moves
//   on, so a keyboard or screen-reader user is not dropped into nowhere when a request starts.
T.Button {
    id: control

    property string label
    property int type: VTButtonType.Primary
    property bool disabled: false
    property bool loading: false
    property bool fillWidth: false
    property Component iconWidget: null
    property int textAlign: Text.AlignHCenter
    // Fill and border of a secondary button.
    property color backgroundColor: "transparent"
    property color borderColor: VTTheme.text
    property real borderWidth: 1

    // Why the button cannot be pressed while it is inactive. Qt 6.4 reports every control as
    // enabled to assistive technology, so the reason is what tells a screen-reader user that
    // this one will not react.
    property string unavailableReason

    readonly property bool interactive: look.interactive
    readonly property real iconSize: font.pixelSize > 0 ? 1.2 * font.pixelSize : 25

    VTButtonLook {
        id: look
        type: control.type
        disabled: control.disabled
        loading: control.loading
    }

    text: label
    // An inactive button leaves the focus chain, except the one that has the focus right now: it
    // keeps it (deaf) until the user moves on.
    enabled: look.interactive || activeFocus
    Accessible.role: Accessible.Button
    Accessible.name: label
    Accessible.description: look.interactive ? "" : unavailableReason
    // Handled here, so a screen reader's press on an inactive button that kept the focus does
    // nothing, as a click would.
    Accessible.onPressAction: if (control.interactive) control.clicked()
    hoverEnabled: true
    focusPolicy: Qt.StrongFocus

    font.family: VTTheme.fontFamily
    font.pixelSize: look.fontPixelSize
    font.weight: look.fontWeight
    font.letterSpacing: look.letterSpacing
    font.underline: look.underline

    leftPadding: look.horizontalPadding
    rightPadding: look.horizontalPadding
    topPadding: look.verticalPadding
    bottomPadding: look.verticalPadding

    implicitWidth: Math.max(implicitBackgroundWidth + leftInset + rightInset,
                            implicitContentWidth + leftPadding + rightPadding)
    implicitHeight: 44

    Layout.fillWidth: fillWidth
    // A link without a width of its own sits where its text alignment says.
    Layout.alignment: (type === VTButtonType.Link ? textAlign : Qt.AlignHCenter) | Qt.AlignVCenter
    // Outside a layout, filling means the parent's width (a layout sizes its cells itself).
    Binding on width {
        when: control.fillWidth && control.parent !== null
              && !(control.parent instanceof ColumnLayout || control.parent instanceof RowLayout
                   || control.parent instanceof GridLayout)
        value: control.parent ? control.parent.width : 0
    }

    // Enter activates a focused button as Space does.
    Keys.onReturnPressed: if (control.interactive) control.clicked()
    Keys.onEnterPressed: if (control.interactive) control.clicked()
    // An inactive button that kept the focus takes the keys that would press it, and nothing else.
    Keys.onPressed: function (event) {
        if (!control.interactive && control._pressKey(event.key))
            event.accepted = true
    }
    Keys.onReleased: function (event) {
        if (!control.interactive && control._pressKey(event.key))
            event.accepted = true
    }
    function _pressKey(key) {
        return key === Qt.Key_Space || key === Qt.Key_Return || key === Qt.Key_Enter
               || key === Qt.Key_Select
    }

    HoverHandler {
        enabled: control.interactive
        cursorShape: Qt.PointingHandCursor
    }
    // ... and the clicks.
    MouseArea {
        anchors.fill: parent
        z: 10
        enabled: !control.interactive
        acceptedButtons: Qt.AllButtons
    }

    contentItem: Item {
        readonly property int align: control.type === VTButtonType.Select ? Text.AlignLeft : control.textAlign
        // The icon or the busy icon (never both) follows the label after a 5-px gap, even when
        // the label is empty.
        readonly property real trailing: iconLoader.active ? iconLoader.implicitWidth + 5
                                        : busyLoader.active ? busyLoader.implicitWidth + 5 : 0

        implicitWidth: control.iconWidget ? widgetLoader.implicitWidth : labelText.implicitWidth + trailing
        implicitHeight: control.iconWidget ? widgetLoader.implicitHeight
                                           : Math.max(labelText.implicitHeight, trailing > 0 ? control.iconSize : 0)

        function xFor(w) {
            if (align === Text.AlignLeft)
                return 0
            if (align === Text.AlignRight)
                return width - w
            return Math.round((width - w) / 2)
        }

        Loader {
            id: widgetLoader
            active: control.iconWidget !== null
            sourceComponent: control.iconWidget
            x: parent.xFor(width)
            anchors.verticalCenter: parent.verticalCenter
        }

        Item {
            id: content
            visible: !control.iconWidget
            width: Math.min(labelText.implicitWidth + parent.trailing, parent.width)
            height: parent.height
            x: parent.xFor(width)

            Text {
                id: labelText
                objectName: "buttonLabel"
                textFormat: Text.PlainText
                width: Math.max(0, Math.min(implicitWidth, content.width - content.parent.trailing))
                anchors.verticalCenter: parent.verticalCenter
                text: control.label
                font: control.font
                color: look.textColor
                elide: Text.ElideRight
                Accessible.ignored: true
            }
            Loader {
                id: iconLoader
                x: labelText.width + 5
                anchors.verticalCenter: parent.verticalCenter
                active: look.showsIcon && control.icon.name !== ""
                sourceComponent: VTIcon {
                    objectName: "buttonIcon"
                    name: control.icon.name
                    size: control.iconSize
                    color: look.textColor
                }
            }
            Loader {
                id: busyLoader
                x: labelText.width + 5
                anchors.verticalCenter: parent.verticalCenter
                active: look.showsBusyIcon
                sourceComponent: VTLoadingIcon {
                    objectName: "buttonBusyIcon"
                    size: control.iconSize
                    color: look.textColor
                    // The button speaks for itself (and is unavailable while loading).
                    Accessible.ignored: true
                }
            }
        }
    }

    background: Rectangle {
        implicitHeight: 44
        radius: look.pill ? height / 2 : look.cornerRadius
        // (A transparent colour would stop the gradient from being drawn at all.)
        color: look.fill === VTButtonLook.FlatFill ? look.fillColor
             : look.fill === VTButtonLook.CustomFill ? control.backgroundColor
             : look.fill === VTButtonLook.GradientFill ? look.gradientStart
             : "transparent"
        gradient: look.fill === VTButtonLook.GradientFill ? fillGradient : undefined
        border.width: look.border === VTButtonLook.CustomBorder ? control.borderWidth : look.borderWidth
        border.color: look.border === VTButtonLook.CustomBorder ? control.borderColor : look.borderColor

        Gradient {
            id: fillGradient
            orientation: Gradient.Horizontal
            GradientStop { position: 0; color: look.gradientStart }
            GradientStop { position: 1; color: look.gradientEnd }
        }

        // Hover and press feedback: a light veil over gradients, a navy tint over the rest.
        Rectangle {
            anchors.fill: parent
            radius: parent.radius
            visible: look.hoverHighlight
            color: look.fill === VTButtonLook.GradientFill ? VTTheme.onAccent : VTTheme.text
            opacity: control.down ? 0.16 : control.hovered ? 0.08 : 0
            Behavior on opacity { NumberAnimation { duration: 90 } }
        }

        // Keyboard focus ring.
        Rectangle {
            objectName: "focusRing"
            anchors.fill: parent
            anchors.margins: -3
            radius: parent.radius > 0 ? parent.radius + 3 : 3
            visible: control.visualFocus
            color: "transparent"
            border.width: 2
            border.color: VTTheme.focusRing
        }
    }
}
