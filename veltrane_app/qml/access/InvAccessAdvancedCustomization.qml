import QtQuick
import QtQuick.Layouts
import Veltrane.App
import Veltrane.Components
import Veltrane.I18n

// The advanced node selection: for each route position a button showing its current choice
// (automatic, a country, or one node), which opens the choice of how to select, then the
// country or node list. Its decisions live in InvAccessNodeSelection.
ColumnLayout {
    id: block

    // Why the positions cannot change now (spoken as the disabled buttons' description).
    property string lockedReason

    // A control of the block took the keyboard focus (the panel scrolls it into view).
    signal focusedItem(Item item)
    // "Hide node customizations" was pressed: the owner closes the block.
    signal hideRequested()

    // The first control that can be pressed: the Pu1 button, or the link that hides the block
    // while the positions cannot change.
    function focusFirstControl() {
        const first = roleButtons.count > 0 ? roleButtons.itemAt(0).button : null
        if (first && first.enabled)
            first.forceActiveFocus(Qt.TabFocusReason)
        else
            hideButton.forceActiveFocus(Qt.TabFocusReason)
    }

    objectName: "advancedNodeSelection"
    spacing: 0

    InvAccessNodeSelection {
        id: selection
    }

    // The follow-up dialog opens once the first one has closed.
    Timer {
        id: followUp
        property var action: null
        interval: 50
        onTriggered: {
            const run = action
            action = null
            if (run)
                run()
        }
    }

    // Entries that name countries by code, read aloud with the countries' names.
    function spokenOptions(labels) {
        return labels.map(label => ({ text: label, spokenName: Tr.spokenLabel(label, Tr.languageCode) }))
    }

    function selectConstraint(role) {
        Dialogs.showSelectDialog(block, function (index) {
            const next = selection.chooseMode(role, index)
            if (next === "country") {
                followUp.action = () => selectConstraintByCountry(role)
                followUp.restart()
            } else if (next === "ip") {
                followUp.action = () => selectConstraintByIP(role)
                followUp.restart()
            }
        }, selection.modeOptions, selection.dialogTitle(role))
    }

    function selectConstraintByCountry(role) {
        Dialogs.showSelectDialog(block, index => selection.chooseCountry(role, index),
                                 spokenOptions(selection.countryOptions(role)), selection.dialogTitle(role))
    }

    function selectConstraintByIP(role) {
        Dialogs.showSelectDialog(block, index => selection.chooseNode(role, index),
                                 spokenOptions(selection.nodeOptions(role)), selection.dialogTitle(role))
    }

    // Each position's button, preceded by the description of the positions it starts.
    Repeater {
        id: roleButtons
        objectName: "nodeRoleRepeater"
        model: [
            { role: 0, description: Tr.t.invisible_access.advanced.select_pu1_and_pu2_nodes_your_device_will_firstly_conne },
            { role: 1, description: "" },
            { role: 2, description: Tr.t.invisible_access.advanced.select_slave_node_this_node_transfers_data_among_pu2_ma },
            { role: 3, description: Tr.t.invisible_access.advanced.select_master_node_your_data_exits_from_this_node },
            { role: 4, description: Tr.t.invisible_access.advanced.select_holonode_this_is_your_public_ip }
        ]
        delegate: ColumnLayout {
            id: entry

            required property var modelData
            readonly property int role: modelData.role
            readonly property alias button: roleButton

            spacing: 0
            Layout.fillWidth: true

            Text {
                objectName: "nodeRoleDescription" + entry.role
                visible: entry.modelData.description !== ""
                textFormat: Text.PlainText
                text: entry.modelData.description
                wrapMode: Text.WordWrap
                color: VTTheme.text
                font.family: VTTheme.fontFamily
                font.pixelSize: 14
                lineHeight: 1.2
                Layout.fillWidth: true
                Layout.topMargin: entry.role === 0 ? 0 : 8
                Layout.bottomMargin: 8
                Accessible.role: Accessible.StaticText
                Accessible.name: text
            }
            VTButton {
                id: roleButton
                objectName: "nodeRoleButton" + entry.role
                type: VTButtonType.Select
                label: selection.buttonLabels[entry.role] ?? ""
                disabled: !selection.buttonsEnabled
                unavailableReason: block.lockedReason
                fillWidth: true
                Layout.preferredHeight: 44
                Layout.bottomMargin: 8
                Accessible.name: selection.dialogTitle(entry.role) + ": " + Tr.spokenLabel(label, Tr.languageCode)
                onClicked: block.selectConstraint(entry.role)
                onActiveFocusChanged: if (activeFocus) block.focusedItem(this)
            }
        }
    }
    Spacing { height: 8 }

    VTButton {
        id: hideButton
        objectName: "hideNodeCustomizationsButton"
        type: VTButtonType.Link
        textAlign: Text.AlignLeft
        label: Tr.t.invisible_access.advanced.hide_node_customizations
        Layout.preferredHeight: 30
        onClicked: block.hideRequested()
        onActiveFocusChanged: if (activeFocus) block.focusedItem(this)
    }
}
