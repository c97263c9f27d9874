import QtQuick
import Veltrane.Components
import QtQuick.Templates as T

// The scroll bar of a page: a thin rounded bar in palette.mid that shows while the content moves
// and fades 450 ms after it stops, darker while pressed. It looks as Qt Quick Controls' Basic
// scroll bar does, without loading that module (its plugins, style and types cost start-up time
// and memory for this one item).
//
//   Flickable { T.ScrollBar.vertical: VTScrollBar { policy: T.ScrollBar.AsNeeded } }
T.ScrollBar {
    id: control

    implicitWidth: Math.max(implicitBackgroundWidth + leftInset + rightInset,
                            implicitContentWidth + leftPadding + rightPadding)
    implicitHeight: Math.max(implicitBackgroundHeight + topInset + bottomInset,
                             implicitContentHeight + topPadding + bottomPadding)

    padding: 2
    visible: control.policy !== T.ScrollBar.AlwaysOff
    minimumSize: orientation === Qt.Horizontal ? height / width : width / height

    contentItem: Rectangle {
        implicitWidth: control.interactive ? 6 : 2
        implicitHeight: control.interactive ? 6 : 2

        radius: width / 2
        // Pressed: the Basic style's dark, which the window's palette leaves to the style.
        color: control.pressed ? VTTheme.scrollHandlePressed : control.palette.mid
        opacity: 0.0

        states: State {
            name: "active"
            when: control.policy === T.ScrollBar.AlwaysOn || (control.active && control.size < 1.0)
            PropertyChanges { control.contentItem.opacity: 0.75 }
        }

        transitions: Transition {
            from: "active"
            SequentialAnimation {
                PauseAnimation { duration: 450 }
                NumberAnimation { target: control.contentItem; duration: 200; property: "opacity"; to: 0.0 }
            }
        }
    }
}
