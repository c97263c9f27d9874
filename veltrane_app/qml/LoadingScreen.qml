import QtQuick
import QtQuick.Layouts
import Veltrane.App
import Veltrane.Components
import Veltrane.I18n

// While the program boots: a spinner on the landing page, or, when the boot cannot go on, a
// card with "Error: " and the reason (its line breaks kept).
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
            color: VTTheme.navy
            accessibleName: Tr.t.common.loading
        }

        VTCard {
            objectName: "preBootErrorCard"
            visible: GlobalProvider.hasPreBootError
            width: 445
            height: 338

            Flickable {
                id: errorScroller
                clip: true
                contentWidth: width
                contentHeight: Math.max(height, errorColumn.implicitHeight)
                boundsBehavior: Flickable.StopAtBounds

                ColumnLayout {
                    id: errorColumn
                    width: errorScroller.width
                    height: errorScroller.contentHeight

                    Item { Layout.fillHeight: true }
                    VTIcon {
                        Layout.alignment: Qt.AlignHCenter
                        Layout.topMargin: 24
                        name: "error_outline"
                        size: 40
                        color: VTTheme.errorRed
                        Accessible.ignored: true
                    }
                    VTErrorText {
                        objectName: "preBootError"
                        Layout.fillWidth: true
                        Layout.margins: 24
                        Layout.topMargin: 12
                        horizontalAlignment: Text.AlignHCenter
                        message: GlobalProvider.hasPreBootError
                                 ? Tr.t.error.error_message({message: GlobalProvider.preBootError}) : ""
                    }
                    Item { Layout.fillHeight: true }
                }
            }
        }
    }
}
