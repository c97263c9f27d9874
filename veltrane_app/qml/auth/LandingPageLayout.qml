import QtQuick
import Veltrane.App
import Veltrane.Components
import Veltrane.I18n

// The landing page under the loading and sign-in screens: the background at the bottom, the
// logo and "Become Invisible" above the given child, and the version with the way to change
// the language in the footer.
//
//   LandingPageLayout { VTCard { ... } }
Item {
    id: landing
    objectName: "landingPage"

    // The centre element (a spinner or a card).
    default property alias child: slot.data

    LayoutCentered {
        anchors.fill: parent
        footerText: Tr.t.common.version_version({version: AuthProvider.currentVersionText || "..."})
        onChangeLanguage: AccountDialogs.showChangeLanguageDialog(landing)

        background: Rectangle {
            color: VTTheme.surface
            Image {
                objectName: "landingBackground"
                // The hills are drawn for a white page; the dark page has their counterpart.
                anchors.bottom: parent.bottom
                anchors.horizontalCenter: parent.horizontalCenter
                // As wide as the window, standing on its bottom edge.
                width: parent.width
                height: width * sourceSize.height / Math.max(1, sourceSize.width)
                // Decoded at about the size shown: half its stored size in the default window.
                source: VTTheme.dark ? LandingPictures.backgroundDark : LandingPictures.background
                sourceSize: LandingPictures.backgroundSize(width)
                fillMode: Image.PreserveAspectFit
                smooth: true
                Accessible.ignored: true
            }
        }

        Column {
            width: parent.width
            topPadding: 28
            bottomPadding: 40

            Image {
                objectName: "landingLogo"
                anchors.horizontalCenter: parent.horizontalCenter
                source: VTTheme.dark ? LandingPictures.logoDark : LandingPictures.logo
                width: 350
                height: 100
                // In logical pixels: the picture comes at the screen's pixel ratio.
                sourceSize: LandingPictures.logoSize
                fillMode: Image.PreserveAspectFit
                smooth: true
                Accessible.role: Accessible.Graphic
                Accessible.name: "Veltrane Ilvex"
            }

            Text {
                objectName: "becomeInvisible"
                anchors.horizontalCenter: parent.horizontalCenter
                topPadding: 2
                bottomPadding: 20
                textFormat: Text.PlainText
                // The same in every language.
                text: "Become Invisible"
                color: VTTheme.text
                font.family: VTTheme.fontFamily
                font.pixelSize: 17
                font.weight: Font.DemiBold
                font.letterSpacing: 1.5
                Accessible.role: Accessible.StaticText
                Accessible.name: text
            }

            Item {
                id: slot
                anchors.horizontalCenter: parent.horizontalCenter
                width: childrenRect.width
                height: childrenRect.height
            }
        }
    }
}
