#pragma once

#include "veltrane_models/base_model.h"

#include <QString>
#include <QStringList>
#include <optional>

namespace veltrane {

// The answer of a password or second-factor sign-in step: either the session token (signed
// in) or a second-factor challenge.
class PlatformSigninResponse {
public:
    // What toJson() shows in place of the session token.
    static constexpr const char* redactedToken = "token_is_redacted_when_sent_to_app";

    // The session token, set when the user is signed in. Never logged, never written out.
    std::optional<QString> value;
    // The id of the second-factor challenge.
    std::optional<QString> mfaId;
    // The second-factor kinds offered, e.g. "totp".
    QStringList mfaTypes;

    // A token when "value" is set; else "mfaId" must be set (GeneralError "Invalid signin
    // response JSON: <object>" otherwise), with "mfaTypes" an array. Other broken rules throw
    // RecordReadError.
    static PlatformSigninResponse fromJson(const Json& json);

    bool isSignedIn() const { return value.has_value(); }

    // {"value": redacted marker or null, "mfaId": …, "mfaTypes": […]}: the token never leaves
    // the record this way.
    Json toJson() const;
    QString toString() const { return textForm(toJson()); }
};

// The answer of a single-sign-on start.
class SSOSession {
public:
    QString ssoSessionId;
    QString type;
    // The identity provider's page the user signs in on.
    QString redirectUri;

    static SSOSession fromJson(const Json& json);
    // {"ssoSessionId", "type", "redirectUri"}
    Json toJson() const;
    QString toString() const { return textForm(toJson()); }
};

// The answer of one poll for a single-sign-on result.
class SSOGetTokenResponse {
public:
    // None while the user has not finished signing in.
    std::optional<PlatformSigninResponse> signinResponse;

    // None when both "value" and "mfaId" are absent or null, else a sign-in response.
    static SSOGetTokenResponse fromJson(const Json& json);
    // The sign-in response's object, or {} when there is none.
    Json toJson() const;
    QString toString() const { return textForm(toJson()); }
};

} // namespace veltrane
