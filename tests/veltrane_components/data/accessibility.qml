import QtQuick
import QtQuick.Layouts
import Veltrane.Components

// One control of every kind the kit makes, as a screen reader meets them: inputs, check boxes
// of both looks (the Access switches and the settings boxes), buttons that cannot be pressed,
// tabs, a menu in a popover and a dialog.
Rectangle {
    id: root
    width: 600
    height: 720
    color: "white"

    // Requests of the boxes, as their owners would receive them.
    property var requests: []
    property bool killSwitch: false
    property bool launchAtStartup: true
    property int menuPresses: 0
    property int tabPresses: 0
    property int buttonHits: 0
    readonly property alias menu: menu
    readonly property alias dialog: dialog
    readonly property alias emptyDialog: emptyDialog

    ColumnLayout {
        objectName: "column"
        anchors.fill: parent
        anchors.margins: 24
        spacing: 8

        VTInput { objectName: "emailInput"; label: "Your email" }
        VTInput { objectName: "passwordInput"; label: "Password"; type: VTInputType.Password }

        // An Access switch: the owner takes every change.
        VTCheckBox {
            objectName: "accessCheckBox"
            text: "Kill switch mode"
            checked: root.killSwitch
            onChangeRequested: function (wanted) {
                root.requests = root.requests.concat(["kill " + wanted])
                root.killSwitch = wanted
            }
        }
        // A settings box: blue, ticked, and refusing (the owner keeps the value).
        VTCheckBox {
            objectName: "settingsCheckBox"
            text: "Launch at startup"
            checkedColor: VTTheme.link
            font.pixelSize: 15
            checked: root.launchAtStartup
            onChangeRequested: function (wanted) { root.requests = root.requests.concat(["launch " + wanted]) }
        }
        VTCheckBox {
            objectName: "disabledCheckBox"
            text: "Enable debug log"
            enabled: false
            unavailableReason: "Loading"
        }

        VTButton {
            objectName: "disabledButton"
            label: "Connect"
            disabled: true
            unavailableReason: "Offline"
            onClicked: root.buttonHits++
        }
        VTButton {
            objectName: "loadingButton"
            label: "Login"
            loading: true
            unavailableReason: "Please wait..."
            onClicked: root.buttonHits++
        }
        VTButton {
            objectName: "activeButton"
            label: "Open"
            unavailableReason: "Offline"
            onClicked: root.buttonHits++
        }

        Row {
            VTTabButton { objectName: "selectedTab"; text: "Access"; selected: true; width: 77; height: 40; onClicked: root.tabPresses++ }
            VTTabButton { objectName: "otherTab"; text: "Services"; width: 77; height: 40; onClicked: root.tabPresses++ }
        }

        VTStatusIndicator { objectName: "statusDot"; size: 14; indicatorState: VTStatusIndicatorState.Active }

        Item { Layout.fillHeight: true }
    }

    VTPopover {
        id: menu
        objectName: "menuPopover"
        x: 300
        y: 20
        width: 200
        contentItem: Column {
            objectName: "menuColumn"
            Accessible.role: Accessible.PopupMenu
            Accessible.name: "Account menu"
            VTMenuItem { objectName: "menuEntry"; width: 200; text: "Settings"; onClicked: root.menuPresses++ }
        }
    }

    VTModal {
        id: dialog
        objectName: "modal"
        title: "Restart the service"
        description: "The service will need to be restarted."
        Item {
            implicitWidth: 316
            implicitHeight: 120
            VTButton { objectName: "modalButton"; label: "Confirm"; x: 20; y: 20 }
        }
    }

    // Nothing to press: the dialog itself takes the focus.
    VTModal {
        id: emptyDialog
        objectName: "emptyModal"
        title: "Service info"
        Item { implicitWidth: 316; implicitHeight: 80 }
    }
}
