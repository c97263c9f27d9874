import QtQuick
import Veltrane.Components

// Opens selection dialogs and records what their callbacks saw.
Rectangle {
    id: root
    width: 600
    height: 720
    color: "#F5F7FA"

    property var calls: []
    property var dialog: null
    property bool answer: true

    function record(index) {
        calls = calls.concat(["choose " + index + (dialog && dialog.visible ? " open" : " closed")])
    }

    function open(options, selectedIndex, title) {
        dialog = Dialogs.showSelectDialog(root, record, options, title, selectedIndex)
    }

    function openGeneric(options, selectedIndex, title) {
        dialog = Dialogs.showSelectDialogGeneric(root, function(index) {
            record(index)
            return root.answer
        }, options, customEntry, selectedIndex, title)
    }

    // A plain modal underneath, closed from the choice above it, as the settings dialog is
    // when the port chosen is the port already set.
    property var outer: null

    function openOuter(title) {
        outer = Dialogs.openModal(root, plainModal, { title: title })
    }

    function openOverOuter(options) {
        dialog = Dialogs.showSelectDialog(root, function(index) {
            record(index)
            outer.close()
        }, options, "Select connection port", 0)
    }

    Component {
        id: plainModal
        VTModal {
            objectName: "plainModal"
            Text {
                width: 316
                padding: 20
                wrapMode: Text.Wrap
                text: "The Veltrane service will need to be restarted. Do you want to continue?"
                font.family: VTTheme.fontFamily
                font.pixelSize: 15
                color: VTTheme.text
            }
        }
    }

    Component {
        id: customEntry
        Row {
            required property var option
            required property bool selected
            readonly property string text: option.name
            padding: 10
            spacing: 10
            VTStatusIndicator {
                anchors.verticalCenter: parent.verticalCenter
                size: 10
                indicatorState: option.online ? VTStatusIndicatorState.Active : VTStatusIndicatorState.Inactive
            }
            Text {
                text: option.name
                font.family: VTTheme.fontFamily
                font.pixelSize: 15
                font.weight: Font.DemiBold
                color: selected ? VTTheme.selectedEntry : VTTheme.text
            }
        }
    }
}
