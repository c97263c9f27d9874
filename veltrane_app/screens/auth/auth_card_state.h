#pragma once

#include "veltrane_i18n/localized_text.h"
#include "veltrane_models/signin_model.h"

#include <QObject>
#include <QString>
#include <QtQml/qqmlregistration.h>
#include <chrono>
#include <exception>
#include <functional>
#include <optional>
#include <qcoro/qcorotask.h>

namespace veltrane {

// The sign-in card's state and its handlers: the three forms (email and password, the
// authenticator code, single sign-on), what each sends to the service and how each answer or
// refusal changes the card. AuthCard.qml draws it; one instance lives as long as the card.
//
// Every handler runs on the UI thread and may still be waiting for the service when the card
// goes away (the sign-in finished, the link was lost): it then drops whatever arrives.
//
// The error line is kept as what it is made of and follows a change of language (the footer's
// "Change language" is on the same screen); the service's own words stay as they came.
class AuthCardState : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(LoginState loginState READ loginState NOTIFY changed)
    // The form by name for QML: "password", "mfa" or "sso".
    Q_PROPERTY(QString loginStateName READ loginStateName NOTIFY changed)
    Q_PROPERTY(bool isLoading READ isLoading NOTIFY changed)
    Q_PROPERTY(QString errorMessage READ errorMessage NOTIFY changed)
    // The texts of the four fields. Typing in the first three removes a shown error.
    Q_PROPERTY(QString emailText READ emailText WRITE setEmailText NOTIFY changed)
    Q_PROPERTY(QString passwordText READ passwordText WRITE setPasswordText NOTIFY changed)
    Q_PROPERTY(QString mfaCodeText READ mfaCodeText WRITE setMfaCodeText NOTIFY changed)
    Q_PROPERTY(QString ssoEmailText READ ssoEmailText WRITE setSsoEmailText NOTIFY changed)

public:
    enum LoginState { password, mfa, sso };
    Q_ENUM(LoginState)

    explicit AuthCardState(QObject* parent = nullptr);
    ~AuthCardState() override;

    LoginState loginState() const { return _loginState; }
    QString loginStateName() const;
    bool isLoading() const { return _isLoading; }
    QString errorMessage() const { return _errorMessage.render(); }
    QString emailText() const { return _email; }
    QString passwordText() const { return _password; }
    QString mfaCodeText() const { return _mfaCode; }
    QString ssoEmailText() const { return _ssoEmail; }
    void setEmailText(const QString& value);
    void setPasswordText(const QString& value);
    void setMfaCodeText(const QString& value);
    void setSsoEmailText(const QString& value);

    // The form's actions. A second press while the card is busy is ignored (Enter in a field
    // can arrive while the button shows its busy icon).
    Q_INVOKABLE void login();
    Q_INVOKABLE void responseMFA();
    Q_INVOKABLE void ssoLogin();
    // "Use single sign-on".
    Q_INVOKABLE void useSingleSignOn();
    // "Cancel" while single sign-on waits, "Login with a password" otherwise: back to the
    // password form; the running attempt ends, and an answer already on its way is dropped.
    Q_INVOKABLE void backToPassword();
    // From the code form back to the password form (its link, or Escape): the e-mail stays,
    // the password and the code are emptied and the challenge is given up. Nothing while the
    // code is being checked.
    Q_INVOKABLE void backFromCode();
    // "Sign up" and "Forgot your password?": web console pages. A browser that cannot be
    // started is reported in the card.
    Q_INVOKABLE void signUp();
    Q_INVOKABLE void forgotPassword();

    static QString forgotPasswordUrl();

    // The pause between two single-sign-on polls (2 s); tests shorten it. Applies to cards
    // made afterwards.
    static void setPollInterval(std::chrono::milliseconds interval);
    static std::chrono::milliseconds pollInterval();

    // The handlers, awaitable for tests; the invokables above start them without waiting.
    QCoro::Task<void> _handleLogin();
    QCoro::Task<void> _handleResponseMFA();
    QCoro::Task<void> _handleSSOLogin();
    // `stillWanted`, when given, is asked once the user is reloaded: false leaves the card as
    // it is (the attempt that signed in was cancelled meanwhile).
    QCoro::Task<void> _handleFinishAuth(std::function<bool()> stillWanted = {});

signals:
    void changed();

private:
    void setErrorMessage(const LocalizedText& message);
    // The card's text for a failure that is no refusal of the platform: a broken link, a
    // protocol error, a failure of the service's own software.
    static LocalizedText failureText(const std::exception_ptr& error);
    // Opens a web page; a failure shows in the card.
    void openPage(const QString& url, bool isSignup);

    LoginState _loginState = password;
    bool _isLoading = false;
    LocalizedText _errorMessage;
    QString _email;
    QString _password;
    QString _mfaCode;
    QString _ssoEmail;
    std::optional<PlatformSigninResponse> _signinResponse;
    // Tags single-sign-on attempts: each start and each cancel counts on, and an attempt acts
    // only while its tag is the newest, so nothing left over from a cancelled attempt (its
    // polling, an answer on its way) reaches the card.
    int _ssoAttempt = 0;
    std::chrono::milliseconds _pollInterval;
    // Shared with the running handlers: false once the card is gone.
    std::shared_ptr<bool> _alive;
};

} // namespace veltrane
