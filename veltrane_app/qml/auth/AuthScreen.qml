import QtQuick
import Veltrane.App
import Veltrane.Components
import Veltrane.I18n

// The sign-in screen: a spinner until the boot has decided, the need-to-upgrade card when the
// program is too old, the sign-in card otherwise. The card is made anew each time it is
// shown, so it starts on the password form with empty fields.
LandingPageLayout {
    id: authScreen
    objectName: "authScreen"

    readonly property string status: AuthProvider.statusName

    Loader {
        sourceComponent: authScreen.status === "notReady" ? spinner
                       : authScreen.status === "mustUpgrade" ? upgradeCard
                       : authCard
    }

    Component {
        id: spinner
        Item {
            width: 445
            height: 80
            VTLoadingIcon {
                objectName: "authSpinner"
                anchors.centerIn: parent
                size: 36
                color: VTTheme.text
                accessibleName: Tr.t.common.loading
            }
        }
    }
    Component {
        id: upgradeCard
        NeedToUpgradeCard {}
    }
    Component {
        id: authCard
        AuthCard {}
    }
}
