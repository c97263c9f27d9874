import QtQuick
import Veltrane.App
import Veltrane.Components

// The column of sections at the left of the main view. The selected cell carries a short bar
// and its icon and label in the accent colour, the others are grey; a cyan dot on the icon
// says that a route of that section is up.
Rectangle {
    id: sidebar
    objectName: "sidebar"

    // [{route, routeName, label, icon, isActive, statusText}] (MainViewState.navItems).
    property var items: []
    property int selectedIndex: 0

    readonly property color accent: VTTheme.sidebarActive
    readonly property color inactive: VTTheme.sidebarInactive
    readonly property color activityDot: VTTheme.statusActive

    signal tapped(int index)

    implicitWidth: 77
    color: VTTheme.card
    Accessible.role: Accessible.PageTabList

    // The border to the content.
    Rectangle {
        anchors.right: parent.right
        width: 1
        height: parent.height
        color: VTTheme.divider
    }

    Column {
        anchors.top: parent.top
        anchors.topMargin: 12
        width: parent.width - 1
        spacing: 4

        Repeater {
            // By count, so the cells (and the keyboard focus on one) stay when the entries are
            // built anew on a route change.
            model: sidebar.items.length
            delegate: VTTabButton {
                id: cell

                required property int index
                readonly property var modelData: sidebar.items[index]
                readonly property color tint: selected ? sidebar.accent : sidebar.inactive

                objectName: "sidebar_" + modelData.routeName
                width: parent.width
                height: 76
                text: modelData.label
                // Selected by label, as the entries are built anew on every change.
                selected: sidebar.items.length > sidebar.selectedIndex
                          && modelData.label === sidebar.items[sidebar.selectedIndex].label
                // The status of the section's route ("Connected"), for assistive technology;
                // the dot on the icon shows it to the eye.
                Accessible.description: modelData.statusText
                onClicked: sidebar.tapped(index)

                // The selection bar at the left edge.
                Rectangle {
                    objectName: "selectionBar"
                    visible: cell.selected
                    x: 0
                    anchors.verticalCenter: parent.verticalCenter
                    width: 4
                    height: 40
                    radius: 2
                    color: sidebar.accent
                }

                contentItem: Item {
                    Column {
                        anchors.centerIn: parent
                        spacing: 6

                        Item {
                            id: iconBox
                            width: 30
                            height: 30
                            anchors.horizontalCenter: parent.horizontalCenter

                            TintedImage {
                                objectName: "sidebarIcon"
                                anchors.fill: parent
                                source: cell.modelData.icon
                                color: cell.tint
                            }
                            // A route of this section is in the route table.
                            Rectangle {
                                objectName: "activityDot"
                                visible: cell.modelData.isActive
                                width: 11
                                height: 11
                                radius: 5.5
                                x: parent.width - width / 2 - 2
                                y: parent.height - height / 2 - 2
                                color: sidebar.activityDot
                                border.width: 2
                                border.color: VTTheme.card
                                // The tab's description says it.
                                Accessible.ignored: true
                            }
                        }

                        Text {
                            anchors.horizontalCenter: parent.horizontalCenter
                            textFormat: Text.PlainText
                            text: cell.modelData.label
                            color: cell.tint
                            font.family: VTTheme.fontFamily
                            font.pixelSize: 12
                            font.bold: true
                            Accessible.ignored: true
                        }
                    }
                }
            }
        }
    }
}
