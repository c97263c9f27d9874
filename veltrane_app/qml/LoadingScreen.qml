import QtQuick
import Veltrane.App
import Veltrane.Components
import Veltrane.I18n

// While the program boots: a spinner on the landing page, or, when the boot cannot go on, a
// card with "Error: " and the reason (its line breaks kept): PreBootErrorCard.
LandingPageLayout {
    id: loading
    objectName: "loadingScreen"

    Item {
        width: 445
        height: GlobalProvider.hasPreBootError ? 338 : 80

        VTLoadingIcon {
            objectName: "loadingSpinner"
            visible: !GlobalProvider.hasPreBootError
            anchors.centerIn: parent
            size: 36
            color: VTTheme.text
            accessibleName: Tr.t.common.loading
        }

        Loader {
            objectName: "preBootErrorLoader"
            active: GlobalProvider.hasPreBootError
            width: 445
            height: 338
            source: Qt.resolvedUrl("PreBootErrorCard.qml")
        }
    }
}
