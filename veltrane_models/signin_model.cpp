/*
 * Reads the answers of the sign-in steps and writes them out with the session token masked.
 * PlatformSigninResponse looks for a token first and a second-factor challenge next;
 * SSOGetTokenResponse delegates to it only when one of the two is present. Since toString is built
 * on toJson, the mask covers the text form too.
 */
#include "veltrane_models/signin_model.h"

namespace veltrane {

namespace {
bool isSet(const Json& json, const char* key) {
    if (!json.is_object())
        return false;
    const auto it = json.find(key);
    return it != json.end() && !it->is_null();
}
} // namespace

PlatformSigninResponse PlatformSigninResponse::fromJson(const Json& json) {
    PlatformSigninResponse out;
    // A set "value" wins: the early return leaves mfaId and mfaTypes empty even if the object
    // holds them.
    if (isSet(json, "value")) {
        const RecordReader r(QStringLiteral("PlatformSigninResponse"), json);
        out.value = r.text("value");
        return out;
    }
    // With no token in it, the object can be shown whole.
    if (!isSet(json, "mfaId"))
        throw GeneralError(QStringLiteral("Invalid signin response JSON: ") + compactJson(json));
    const RecordReader r(QStringLiteral("PlatformSigninResponse"), json);
    out.mfaId = r.text("mfaId");
    out.mfaTypes = jsonArrayToTextList(r.array("mfaTypes"));
    return out;
}

Json PlatformSigninResponse::toJson() const {
    Json out = Json::object();
    // Reading this output back would give the marker as the token, so it cannot restore a session.
    out["value"] = value ? Json(redactedToken) : Json(nullptr);
    out["mfaId"] = jsonOrNull(mfaId);
    Json types = Json::array();
    for (const QString& t : mfaTypes)
        types.push_back(t.toStdString());
    out["mfaTypes"] = std::move(types);
    return out;
}

SSOSession SSOSession::fromJson(const Json& json) {
    const RecordReader r(QStringLiteral("SSOSession"), json);
    SSOSession out;
    out.ssoSessionId = r.text("ssoSessionId");
    out.type = r.text("type");
    out.redirectUri = r.text("redirectUri");
    return out;
}

Json SSOSession::toJson() const {
    Json out = Json::object();
    out["ssoSessionId"] = ssoSessionId.toStdString();
    out["type"] = type.toStdString();
    out["redirectUri"] = redirectUri.toStdString();
    return out;
}

SSOGetTokenResponse SSOGetTokenResponse::fromJson(const Json& json) {
    // Building the reader rejects a reply that is not an object; isSet alone would call its keys
    // unset, and it would pass for a sign-in still pending.
    const RecordReader r(QStringLiteral("SSOGetTokenResponse"), json);
    SSOGetTokenResponse out;
    // Without this test, a poll with neither key would raise the GeneralError of
    // PlatformSigninResponse. {"value": null} gives no response, while {"value": 5} counts as set
    // and throws.
    if (isSet(json, "value") || isSet(json, "mfaId")) {
        try {
            out.signinResponse = PlatformSigninResponse::fromJson(json);
        } catch (const RecordReadError& e) {
            throw e.within(QStringLiteral("SSOGetTokenResponse"));
        }
    }
    return out;
}

Json SSOGetTokenResponse::toJson() const {
    return signinResponse ? signinResponse->toJson() : Json::object();
}

} // namespace veltrane
