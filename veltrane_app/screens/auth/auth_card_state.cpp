#include "veltrane_app/screens/auth/auth_card_state.h"

#include "veltrane_app/components/url_opener.h"
#include "veltrane_app/providers/app_router_provider.h"
#include "veltrane_app/providers/auth_provider.h"
#include "veltrane_app/utils/alerts.h"
#include "veltrane_client/async.h"
#include "veltrane_client/rpc_client.h"
#include "veltrane_config/config.h"
#include "veltrane_i18n/locale_settings.h"
#include "veltrane_log/logger.h"
#include "veltrane_shared/exceptions.h"

#include <QMetaEnum>
#include <qcoro/qcorotimer.h>

namespace veltrane {

namespace {
std::chrono::milliseconds gPollInterval{2000};

LocalizedText text(const char* key) {
    return LocalizedText::fromKey(QString::fromLatin1(key));
}
} // namespace

AuthCardState::AuthCardState(QObject* parent)
    : QObject(parent)
    , _pollInterval(gPollInterval)
    , _alive(std::make_shared<bool>(true)) {
    // The service ended the session: the card says so, with the account's e-mail filled in.
    if (AuthProvider::instance().takeSessionEndedNotice()) {
        _email = AuthProvider::instance().sessionEndedEmail();
        _errorMessage = text("error.session_expired_please_login_again");
    }
    connect(&LocaleSettings::instance(), &LocaleSettings::localeChanged, this, [this] {
        if (!_errorMessage.isVerbatim()) {
            Q_EMIT changed();
        }
    });
}

AuthCardState::~AuthCardState() {
    *_alive = false;
}

void AuthCardState::setPollInterval(std::chrono::milliseconds interval) {
    gPollInterval = interval;
}

std::chrono::milliseconds AuthCardState::pollInterval() {
    return gPollInterval;
}

QString AuthCardState::loginStateName() const {
    return QString::fromLatin1(QMetaEnum::fromType<LoginState>().valueToKey(_loginState));
}

QString AuthCardState::forgotPasswordUrl() {
    return Config::CONSOLE_URL + QStringLiteral("/auth/forgot-password");
}

void AuthCardState::setErrorMessage(const LocalizedText& message) {
    if (_errorMessage == message) {
        return;
    }
    _errorMessage = message;
    Q_EMIT changed();
}

// The email, password and code fields clear a shown error whenever their content changes; the
// single-sign-on field does not.
void AuthCardState::setEmailText(const QString& value) {
    if (_email == value) {
        return;
    }
    _email = value;
    _errorMessage.clear();
    Q_EMIT changed();
}

void AuthCardState::setPasswordText(const QString& value) {
    if (_password == value) {
        return;
    }
    _password = value;
    _errorMessage.clear();
    Q_EMIT changed();
}

void AuthCardState::setMfaCodeText(const QString& value) {
    // A code is six digits: anything else typed or pasted is left out.
    QString code;
    for (const QChar c : value) {
        if (c >= QLatin1Char('0') && c <= QLatin1Char('9') && code.size() < 6) {
            code += c;
        }
    }
    if (_mfaCode == code) {
        return;
    }
    _mfaCode = code;
    _errorMessage.clear();
    Q_EMIT changed();
}

void AuthCardState::setSsoEmailText(const QString& value) {
    if (_ssoEmail == value) {
        return;
    }
    _ssoEmail = value;
    Q_EMIT changed();
}

LocalizedText AuthCardState::failureText(const std::exception_ptr& error) {
    LocalizedText message;
    try {
        std::rethrow_exception(error);
    } catch (const VeltraneSDKException& e) {
        message = LocalizedText::verbatim(e.message);
    } catch (const VeltraneServiceError& e) {
        message = LocalizedText::verbatim(e.error);
    } catch (const GeneralError& e) {
        message = e.text();
    } catch (const RecordReadError& e) {
        message = LocalizedText::verbatim(e.message());
    } catch (const LinkEndedError&) {
        message = text("error.cannot_connect_to_veltraned_service");
    } catch (const RPCTransportConnectError&) {
        message = text("error.cannot_connect_to_veltraned_service");
    } catch (...) {
        message = LocalizedText::verbatim(describeException(std::current_exception()));
    }
    return errorText(message);
}

void AuthCardState::login() {
    if (_isLoading) {
        return;
    }
    runDetached(_handleLogin(), QStringLiteral("Sign-in"));
}

void AuthCardState::responseMFA() {
    if (_isLoading) {
        return;
    }
    runDetached(_handleResponseMFA(), QStringLiteral("Second-factor sign-in"));
}

void AuthCardState::ssoLogin() {
    if (_isLoading) {
        return;
    }
    runDetached(_handleSSOLogin(), QStringLiteral("Single sign-on"));
}

void AuthCardState::useSingleSignOn() {
    _loginState = sso;
    _errorMessage.clear();
    Q_EMIT changed();
}

void AuthCardState::backToPassword() {
    // Ends the running single-sign-on attempt: it stops polling, and an answer of it already
    // on its way is dropped when it arrives.
    ++_ssoAttempt;
    _loginState = password;
    _isLoading = false;
    _errorMessage.clear();
    Q_EMIT changed();
}

void AuthCardState::backFromCode() {
    if (_loginState != mfa || _isLoading) {
        return;
    }
    _password.clear();
    _mfaCode.clear();
    _signinResponse.reset();
    _loginState = password;
    _errorMessage.clear();
    Q_EMIT changed();
}

void AuthCardState::openPage(const QString& url, bool isSignup) {
    try {
        if (isSignup) {
            RPCClient::instance().userSignup();
        } else {
            openUrlInBrowser(url);
        }
    } catch (...) {
        const LocalizedText failure = failureText(std::current_exception());
        logger().error(failure.render(AppLocale::en));
        setErrorMessage(failure);
    }
}

void AuthCardState::signUp() {
    openPage({}, true);
}

void AuthCardState::forgotPassword() {
    openPage(forgotPasswordUrl(), false);
}

QCoro::Task<void> AuthCardState::_handleLogin() {
    const auto alive = _alive;
    _isLoading = true;
    _errorMessage.clear();
    Q_EMIT changed();
    try {
        // The address without surrounding blanks; the password exactly as typed.
        const PlatformSigninResponse response =
            co_await RPCClient::instance().userSignin(_email.trimmed(), _password);
        if (!*alive) {
            co_return;
        }
        if (!response.mfaId) {
            co_await _handleFinishAuth();
            co_return;
        }
        _isLoading = false;
        _signinResponse = response;
        _loginState = mfa;
        _errorMessage.clear();
        Q_EMIT changed();
    } catch (const VeltraneAPIException& e) {
        if (!*alive) {
            co_return;
        }
        _isLoading = false;
        _errorMessage = e.text;
        Q_EMIT changed();
    } catch (...) {
        if (!*alive) {
            co_return;
        }
        const LocalizedText failure = failureText(std::current_exception());
        logger().error(QStringLiteral("Sign-in failed: ") + failure.render(AppLocale::en));
        _isLoading = false;
        _errorMessage = failure;
        Q_EMIT changed();
    }
}

QCoro::Task<void> AuthCardState::_handleResponseMFA() {
    const auto alive = _alive;
    _isLoading = true;
    _errorMessage.clear();
    Q_EMIT changed();

    // Any failure but a wrong code ends the challenge: the user starts over.
    const auto startOver = [this] {
        setPasswordText(QString());
        setMfaCodeText(QString());
        _isLoading = false;
        _signinResponse.reset();
        _loginState = password;
        _errorMessage = text("landing_page.mfa.please_login_again");
        Q_EMIT changed();
    };

    try {
        const QString mfaId =
            _signinResponse ? _signinResponse->mfaId.value_or(QString()) : QString();
        co_await RPCClient::instance().userResponseMFA(mfaId, _mfaCode.trimmed());
        if (!*alive) {
            co_return;
        }
        co_await _handleFinishAuth();
    } catch (const VeltraneAPIException& e) {
        if (!*alive) {
            co_return;
        }
        if (e.error == VeltraneAPIError::ERR_MFA_INVALID) {
            _isLoading = false;
            _errorMessage = text("landing_page.mfa.invalid_code_please_try_again");
            Q_EMIT changed();
        } else {
            startOver();
        }
    } catch (...) {
        if (!*alive) {
            co_return;
        }
        logger().error(QStringLiteral("Second-factor sign-in failed: ") +
                       describeException(std::current_exception()));
        startOver();
    }
}

QCoro::Task<void> AuthCardState::_handleSSOLogin() {
    const auto alive = _alive;
    const int attempt = ++_ssoAttempt;
    // Each attempt owns the card only until the user cancels it ("Cancel" counts the attempts
    // on) or the card goes: whatever arrives for an older attempt afterwards (a poll answer
    // already on its way, a late refusal) is dropped without touching the card, so it can
    // neither switch the form nor take over the busy state of the attempt that followed.
    const auto current = [this, alive, attempt] {
        return *alive && attempt == _ssoAttempt;
    };
    _isLoading = true;
    Q_EMIT changed();
    try {
        const SSOSession session = co_await RPCClient::instance().userSSOLogin(_ssoEmail.trimmed());
        if (!current()) {
            co_return;
        }
        // The user signs in on the identity provider's page; without it nothing can come of
        // the polling, so a page that cannot be opened ends the attempt with its error.
        openUrlInBrowser(session.redirectUri);
        while (current()) {
            const SSOGetTokenResponse answer =
                co_await RPCClient::instance().userSSOGetToken(session.ssoSessionId);
            if (!current()) {
                co_return;
            }
            if (!answer.signinResponse) {
                co_await QCoro::sleepFor(_pollInterval);
                continue;
            }
            if (answer.signinResponse->isSignedIn()) {
                co_await _handleFinishAuth(current);
                if (!*alive) {
                    co_return;
                }
                break;
            }
            // The code form comes ready for the code, never busy.
            _loginState = mfa;
            _signinResponse = answer.signinResponse;
            _isLoading = false;
            Q_EMIT changed();
            break;
        }
    } catch (const VeltraneAPIException& e) {
        if (!current()) {
            co_return;
        }
        switch (e.error) {
        case VeltraneAPIError::ERR_SSO_NOT_CONFIGURED:
            _errorMessage = text("landing_page.sso.your_email_is_not_configured_to_use_sso");
            break;
        case VeltraneAPIError::ERR_SSO_SESSION_INVALID:
            _errorMessage = text("landing_page.sso.session_expired_please_login_again");
            break;
        default:
            _errorMessage = text("landing_page.sso.unknown_response_please_login_again");
            break;
        }
    } catch (...) {
        const LocalizedText failure = failureText(std::current_exception());
        logger().error(QStringLiteral("Single sign-on failed: ") + failure.render(AppLocale::en));
        if (!current()) {
            co_return;
        }
        _errorMessage = failure;
    }
    if (!current()) {
        co_return;
    }
    _isLoading = false;
    Q_EMIT changed();
}

QCoro::Task<void> AuthCardState::_handleFinishAuth(std::function<bool()> stillWanted) {
    const auto alive = _alive;
    const bool loaded = co_await AuthProvider::instance().reloadUser();
    if (!*alive || (stillWanted && !stillWanted())) {
        co_return;
    }
    if (!loaded) {
        throw VeltraneAPIException(VeltraneAPIError::ERR_UNKNOWN,
                                   text("error.unknown_error_please_try_again"));
    }
    _isLoading = false;
    _errorMessage.clear();
    Q_EMIT changed();
    // The card goes away with this navigation: nothing of it may be touched afterwards.
    AppRouterProvider::instance().navigateTo(AppRouterProvider::invisibleAccess);
}

} // namespace veltrane
