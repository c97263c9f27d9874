import QtQuick
import QtQuick.Layouts
import Veltrane.App
import Veltrane.Components
import Veltrane.I18n

// The sign-in card with its three forms: email and password, the authenticator code, and
// single sign-on. AuthCardState decides; this draws.
VTCard {
    id: card
    objectName: "authCard"
    width: 445
    height: 360

    AuthCardState {
        id: cardState
    }

    ColumnLayout {
        spacing: 0

        // Every form begins with a gap, the error (if any) and another gap; the whole stands
        // in the middle of the card.
        Item { Layout.fillHeight: true; Layout.minimumHeight: 12 }
        VTErrorText {
            objectName: "authError"
            Layout.fillWidth: true
            Layout.leftMargin: 28
            Layout.rightMargin: 28
            horizontalAlignment: Text.AlignHCenter
            message: cardState.errorMessage
        }
        Spacing { height: cardState.errorMessage.length > 0 ? 12 : 6 }

        Loader {
            id: formLoader
            objectName: "authFormLoader"
            Layout.fillWidth: true
            Layout.preferredHeight: item ? item.implicitHeight : 0
            Layout.leftMargin: 28
            Layout.rightMargin: 28
            focus: true
            sourceComponent: cardState.loginStateName === "mfa" ? mfaForm
                           : cardState.loginStateName === "sso" ? ssoForm
                           : passwordForm
        }
        Item { Layout.fillHeight: true; Layout.minimumHeight: 12 }
    }

    Component {
        id: passwordForm

        ColumnLayout {
            objectName: "passwordForm"
            spacing: 0

            AuthInput {
                id: emailField
                objectName: "emailInput"
                label: Tr.t.landing_page.your_email
                inputMethodHints: Qt.ImhEmailCharactersOnly | Qt.ImhNoAutoUppercase
                value: cardState.emailText
                onEdited: function (text) { cardState.emailText = text }
                onSubmitted: cardState.login()
            }
            Spacing { height: 14 }
            AuthInput {
                objectName: "passwordInput"
                type: VTInputType.Password
                label: Tr.t.landing_page.password
                value: cardState.passwordText
                onEdited: function (text) { cardState.passwordText = text }
                onSubmitted: cardState.login()
            }
            Spacing { height: 18 }
            VTButton {
                objectName: "loginButton"
                fillWidth: true
                Layout.preferredHeight: 44
                label: Tr.t.landing_page.login
                loading: cardState.isLoading
                unavailableReason: Tr.t.common.please_wait
                onClicked: cardState.login()
            }
            Spacing { height: 8 }
            RowLayout {
                Layout.fillWidth: true
                spacing: 20
                VTButton {
                    objectName: "signUpButton"
                    type: VTButtonType.Link
                    Layout.fillWidth: true
                    Layout.preferredWidth: 1
                    Layout.preferredHeight: 32
                    textAlign: Text.AlignRight
                    label: Tr.t.landing_page.sign_up
                    onClicked: cardState.signUp()
                }
                VTButton {
                    objectName: "forgotPasswordButton"
                    type: VTButtonType.Link
                    Layout.fillWidth: true
                    Layout.preferredWidth: 1
                    Layout.preferredHeight: 32
                    textAlign: Text.AlignLeft
                    label: Tr.t.landing_page.forgot_your_password
                    onClicked: cardState.forgotPassword()
                }
            }
            VTButton {
                objectName: "useSsoButton"
                type: VTButtonType.Link
                Layout.alignment: Qt.AlignHCenter
                Layout.preferredHeight: 32
                label: Tr.t.landing_page.use_single_signon
                onClicked: cardState.useSingleSignOn()
            }

            Component.onCompleted: emailField.forceActiveFocus()
        }
    }

    Component {
        id: mfaForm

        ColumnLayout {
            objectName: "mfaForm"
            spacing: 0

            Text {
                objectName: "mfaPrompt"
                Layout.fillWidth: true
                textFormat: Text.PlainText
                horizontalAlignment: Text.AlignHCenter
                wrapMode: Text.Wrap
                text: Tr.t.landing_page.mfa.please_enter_the_code_generated_by_your_authenticator_a
                color: VTTheme.text
                font.family: VTTheme.fontFamily
                font.pixelSize: 15
                font.weight: Font.DemiBold
                Accessible.role: Accessible.StaticText
                Accessible.name: text
            }
            Spacing { height: 18 }
            AuthInput {
                id: codeField
                objectName: "mfaCodeInput"
                label: Tr.t.landing_page.mfa.enter_6digit_code
                inputMethodHints: Qt.ImhDigitsOnly
                // Six digits, nothing else.
                maximumLength: 6
                validator: RegularExpressionValidator { regularExpression: /[0-9]*/ }
                value: cardState.mfaCodeText
                onEdited: function (text) { cardState.mfaCodeText = text }
                onSubmitted: cardState.responseMFA()
            }
            Spacing { height: 18 }
            VTButton {
                objectName: "mfaOkButton"
                fillWidth: true
                Layout.preferredHeight: 44
                label: Tr.t.common.ok
                loading: cardState.isLoading
                unavailableReason: Tr.t.common.please_wait
                onClicked: cardState.responseMFA()
            }

            Spacing { height: 8 }
            // Without the authenticator at hand: back to the password form, another account.
            VTButton {
                objectName: "mfaBackButton"
                type: VTButtonType.Link
                Layout.alignment: Qt.AlignHCenter
                Layout.preferredHeight: 30
                label: Tr.t.common.back
                disabled: cardState.isLoading
                unavailableReason: Tr.t.common.please_wait
                onClicked: cardState.backFromCode()
            }

            Keys.onEscapePressed: cardState.backFromCode()
            // The code is what the user came here to type.
            Component.onCompleted: codeField.forceActiveFocus()
        }
    }

    Component {
        id: ssoForm

        ColumnLayout {
            objectName: "ssoForm"
            spacing: 0

            Text {
                objectName: "ssoTitle"
                Layout.fillWidth: true
                textFormat: Text.PlainText
                horizontalAlignment: Text.AlignHCenter
                wrapMode: Text.Wrap
                text: Tr.t.landing_page.sso.login_with_saml_sso
                color: VTTheme.text
                font.family: VTTheme.fontFamily
                font.pixelSize: 16
                font.bold: true
                Accessible.role: Accessible.Heading
                Accessible.name: text
            }
            Spacing { height: 18 }
            AuthInput {
                id: ssoEmailField
                objectName: "ssoEmailInput"
                label: Tr.t.landing_page.sso.enter_email
                inputMethodHints: Qt.ImhEmailCharactersOnly | Qt.ImhNoAutoUppercase
                value: cardState.ssoEmailText
                onEdited: function (text) { cardState.ssoEmailText = text }
                onSubmitted: cardState.ssoLogin()
            }
            Spacing { height: 18 }
            VTButton {
                objectName: "ssoLoginButton"
                fillWidth: true
                Layout.preferredHeight: 44
                label: Tr.t.landing_page.login
                loading: cardState.isLoading
                unavailableReason: Tr.t.common.please_wait
                onClicked: cardState.ssoLogin()
            }
            Spacing { height: 8 }
            VTButton {
                objectName: "ssoBackButton"
                type: VTButtonType.Link
                Layout.alignment: Qt.AlignHCenter
                Layout.preferredHeight: 32
                label: cardState.isLoading ? Tr.t.common.cancel : Tr.t.landing_page.sso.login_with_a_password
                onClicked: cardState.backToPassword()
            }

            Component.onCompleted: ssoEmailField.forceActiveFocus()
        }
    }
}
