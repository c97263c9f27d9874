import QtQuick
import Veltrane.Components

// A screen held by a Loader that opens dialogs, as the Access screen does before the link to
// the service is lost and the loading screen replaces it.
Rectangle {
    id: root
    width: 600
    height: 720
    color: "#F5F7FA"

    property alias screenShown: loader.active
    property var modal: null
    property var choices: []

    function openFromScreen() { loader.item.openAll() }

    Loader {
        id: loader
        anchors.fill: parent
        sourceComponent: Item {
            id: screen
            property string heading: "Declared heading"
            property int declaredLimit: 3

            function openAll() {
                root.modal = Dialogs.openModal(screen, noteModal,
                                               { title: "Passed title", limit: 7 })
                Dialogs.showSelectDialog(screen, index => root.choices = root.choices.concat([index]),
                                         ["a", "b"], "Pick", 0)
            }

            Component {
                id: noteModal
                VTModal {
                    objectName: "noteModal"
                    // Bindings and plain values of the opening screen that a caller's values
                    // must win over.
                    title: screen.heading
                    property int limit: screen.declaredLimit
                    property int fixed: 5
                    Text { text: "Limit " + parent.limit; padding: 20 }
                }
            }
        }
    }
}
