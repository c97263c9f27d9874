import QtQuick
import QtQuick.Templates as T
import Veltrane.Components

// A white card with a faint navy outline, holding one content item. Give it a width; without a
// height it is as tall as its content.
//
//   VTCard { width: 445; ColumnLayout { ... } }
T.Pane {
    id: control

    padding: 2
    implicitWidth: Math.max(implicitBackgroundWidth + leftInset + rightInset,
                            contentWidth + leftPadding + rightPadding)
    implicitHeight: Math.max(implicitBackgroundHeight + topInset + bottomInset,
                             contentHeight + topPadding + bottomPadding)

    // The content fills the card inside its outline; without a height of its own the card is
    // as tall as the content wants.
    readonly property Item _child: contentChildren.length > 0 ? contentChildren[0] : null
    Binding {
        target: control._child
        when: control._child !== null
        property: "width"
        value: control.availableWidth
    }
    Binding {
        target: control._child
        when: control._child !== null
        property: "height"
        value: control.availableHeight
    }

    background: Rectangle {
        color: VTTheme.card
        radius: 12
        border.width: 2
        border.color: VTTheme.cardBorder
    }
}
