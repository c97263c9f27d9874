import QtQuick
import QtQuick.Layouts

// A fixed gap between components: Spacing { height: 10 } in a column, { width: 10 } in a row.
// It keeps its size in layouts too.
Item {
    implicitWidth: 0
    implicitHeight: 0
    Layout.preferredWidth: width
    Layout.preferredHeight: height
    Layout.minimumWidth: width
    Layout.minimumHeight: height
    Layout.maximumWidth: width
    Layout.maximumHeight: height
    Accessible.ignored: true
}
