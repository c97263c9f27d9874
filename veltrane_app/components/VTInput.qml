import QtQuick
import QtQuick.Layouts
import QtQuick.Templates as T
import Veltrane.Components

// A single-line text field with an outlined frame and a floating label. It fills the width of
// its parent (or its layout cell). The screen reads `text`; Enter emits `submitted()`.
//
//   VTInput { objectName: "passwordInput"; type: VTInputType.Password; label: tr.password
//             onSubmitted: signIn() }
T.TextField {
    id: control

    property int type: VTInputType.Text
    property string label
    // Behind the floating label where it cuts the outline: the colour of the surface the field
    // stands on (cards are white).
    property color labelBackground: VTTheme.card

    signal submitted()

    readonly property bool labelFloating: activeFocus || length > 0 || preeditText.length > 0
    readonly property bool obscured: echoMode === TextInput.Password

    echoMode: type === VTInputType.Password ? TextInput.Password : TextInput.Normal
    passwordCharacter: "•"
    passwordMaskDelay: 0
    inputMethodHints: type === VTInputType.Password
                      ? Qt.ImhSensitiveData | Qt.ImhHiddenText | Qt.ImhNoPredictiveText | Qt.ImhNoAutoUppercase
                      : Qt.ImhNone

    font.family: VTTheme.fontFamily
    font.pixelSize: 16
    color: VTTheme.text
    selectionColor: VTTheme.accent
    selectedTextColor: VTTheme.onAccent
    verticalAlignment: TextInput.AlignVCenter
    selectByMouse: true

    // 8 px of inner spacing, and a further 10 px before the text.
    leftPadding: 8 + 10
    rightPadding: 8
    topPadding: 8
    bottomPadding: 8

    implicitWidth: Math.max(implicitBackgroundWidth + leftInset + rightInset, 200)
    implicitHeight: Math.max(44, contentHeight + topPadding + bottomPadding)
    Layout.fillWidth: true
    // Outside a layout, the parent's width (a layout sizes its cells itself).
    Binding on width {
        when: control.parent !== null
              && !(control.parent instanceof ColumnLayout || control.parent instanceof RowLayout
                   || control.parent instanceof GridLayout)
        value: control.parent ? control.parent.width : 0
    }

    // What the field is for, as screen readers hear it. Qt 6.4 blanks the accessible name of a
    // password field and, once assistive technology is active, overwrites the description with
    // the placeholder text. The template draws no placeholder (the floating label is ours), so
    // the placeholder carries the label into the description of every field, the password
    // field's included, whenever and however often Qt rewrites it.
    placeholderText: label
    Accessible.role: Accessible.EditableText
    Accessible.name: label
    Accessible.description: label
    Accessible.passwordEdit: obscured

    onAccepted: submitted()

    background: Rectangle {
        implicitWidth: 200
        implicitHeight: 44
        radius: 5
        color: "transparent"
        // The field being typed into is told apart from a filled one: a thicker outline in the
        // focus colour.
        border.width: control.activeFocus ? 2 : 1
        border.color: control.activeFocus ? VTTheme.focusRing
                      : control.enabled ? VTTheme.text : VTTheme.disabled
    }

    TextMetrics {
        id: leadingBlanks
        font: control.font
        text: "  "
    }

    // The label, with two blanks before and one after, rests inside the empty field and floats
    // onto the outline once the field has focus or text.
    Item {
        id: labelBox
        objectName: "floatingLabel"
        readonly property alias text: labelText.text
        readonly property bool floating: control.labelFloating

        x: floating ? 6 : control.leftPadding - leadingBlanks.advanceWidth
        y: floating ? -Math.round(height * scale / 2) : Math.round((control.height - height) / 2)
        width: labelText.implicitWidth
        height: labelText.implicitHeight
        transformOrigin: Item.TopLeft
        scale: floating ? 0.78 : 1
        Behavior on y { NumberAnimation { duration: 120; easing.type: Easing.OutCubic } }
        Behavior on x { NumberAnimation { duration: 120; easing.type: Easing.OutCubic } }
        Behavior on scale { NumberAnimation { duration: 120; easing.type: Easing.OutCubic } }

        // Hides the outline behind the floating label, so the outline stops at either side of
        // it: from the label's middle down past the outline's inner edge (the label is scaled,
        // the outline is not).
        Rectangle {
            objectName: "floatingLabelGap"
            y: parent.height / 2 - 2
            width: parent.width
            height: Math.max(4, (control.background.border.width + 1 - labelBox.y) / labelBox.scale - y)
            visible: labelBox.floating
            color: control.labelBackground
        }
        Text {
            id: labelText
            textFormat: Text.PlainText
            text: "  " + control.label + " "
            font.family: VTTheme.fontFamily
            font.pixelSize: 16
            font.weight: labelBox.floating ? Font.Bold : Font.Normal
            color: control.activeFocus ? VTTheme.focusRing : labelBox.floating ? VTTheme.text : VTTheme.secondaryText
            Accessible.ignored: true
        }
    }
}
