/*
 * Turns the error object of a failed reply into one of three exception types and holds the tables
 * that link error codes to numbers and shown texts. Each constructor that takes JSON reads its
 * members through optionalText, fills in defaults for missing ones and throws RecordReadError when
 * the data is not an object or a text member has another type. The last step of construction is to
 * store toString(), built from toJson(), in _what, so what() can return a pointer without building
 * anything.
 */
#include "veltrane_shared/service_errors.h"

namespace veltrane {

namespace {
// Indexed by the position of the enumerator in VeltraneSDKError, so both must keep the same order
// and length: tcp_error is at position 6 and gives 1031.
constexpr std::array<int, 14> kSdkCodes{0,    1000, 1010, 1020, 1021, 1030, 1031,
                                        2000, 2010, 2020, 3000, 3010, 3020, 3030};

// A text member of an error object: none when absent or null, a failure when of another type.
std::optional<QString> optionalText(const char* record, const Json& data, const char* key) {
    // Checked before the lookup, so an array or a bare number is refused and not taken for an
    // object that lacks the member.
    if (!data.is_object()) {
        throw RecordReadError(QStringLiteral("%1: the error data must be an object, got %2")
                                  .arg(QLatin1String(record), jsonKindName(data)));
    }
    const auto it = data.find(key);
    if (it == data.end() || it->is_null()) {
        return std::nullopt;
    }
    if (!it->is_string()) {
        throw RecordReadError(
            QStringLiteral("%1: \"%2\" must be a text, got %3")
                .arg(QLatin1String(record), QLatin1String(key), jsonKindName(*it)));
    }
    return QString::fromStdString(it->get<std::string>());
}
} // namespace

int sdkErrorCode(VeltraneSDKError error) {
    // at() throws std::out_of_range for a value cast from outside the enum.
    return kSdkCodes.at(static_cast<std::size_t>(error));
}

QString getHumanReableError(VeltraneAPIError error) {
    return humanReadableErrorText(error).render();
}

LocalizedText humanReadableErrorText(VeltraneAPIError error) {
    const char* key = nullptr;
    switch (error) {
    case VeltraneAPIError::ERR_UNKNOWN:
        key = "error.unknown_error_please_try_again";
        break;
    case VeltraneAPIError::ERR_AUTH_REQUIRED:
        key = "error.session_expired_please_login_again";
        break;
    case VeltraneAPIError::ERR_USER_NOT_VERIFIED:
        key = "error.account_have_not_yet_verified_please_check_your_inbox";
        break;
    case VeltraneAPIError::ERR_USER_EMAIL_PASSWORD_INCORRECT:
        key = "error.incorrect_email_or_password";
        break;
    case VeltraneAPIError::ERR_NETWORK:
        key = "error.network_error_please_check_your_internet_connection";
        break;
    case VeltraneAPIError::ERR_NOT_ENOUGH_NODES:
        key = "error.there_are_not_enough_nodes_to_make_a_route";
        break;
    default:
        return LocalizedText::verbatim(name(error));
    }
    return LocalizedText::fromKey(QString::fromLatin1(key));
}

VeltraneAPIException::VeltraneAPIException(const Json& data) {
    // "code" is consulted only when "platform_code" is absent or null; an empty "platform_code"
    // still counts as given. A name that fromName does not find becomes ERR_UNKNOWN.
    auto code = optionalText("VeltraneAPIException", data, "platform_code");
    if (!code) {
        code = optionalText("VeltraneAPIException", data, "code");
    }
    error = fromName<VeltraneAPIError>(code.value_or(QString()))
                .value_or(VeltraneAPIError::ERR_UNKNOWN);
    const auto given = optionalText("VeltraneAPIException", data, "message");
    // An empty message is treated like a missing one, so the user gets the text for the code and
    // not a blank.
    text = (given && !given->isEmpty()) ? LocalizedText::verbatim(*given)
                                        : humanReadableErrorText(error);
    message = text.render();
    _what = toString().toStdString();
}

// Members are initialised in declaration order, not list order: m is moved into message first, so
// text must copy from message, and _what needs both error and message.
VeltraneAPIException::VeltraneAPIException(VeltraneAPIError e, QString m)
    : error(e)
    , message(std::move(m))
    , text(LocalizedText::verbatim(message))
    , _what(toString().toStdString()) {}

// message is rendered before t is moved into text; this relies on message being declared ahead of
// text.
VeltraneAPIException::VeltraneAPIException(VeltraneAPIError e, LocalizedText t)
    : error(e)
    , message(t.render())
    , text(std::move(t))
    , _what(toString().toStdString()) {}

Json VeltraneAPIException::toJson() const {
    Json json = Json::object();
    json["platform_code"] = name(error).toStdString();
    json["message"] = message.toStdString();
    return json;
}

QString VeltraneAPIException::toString() const {
    return textForm(toJson());
}
const char* VeltraneAPIException::what() const noexcept {
    // The pointer lives as long as this object, and later changes to the public members do not
    // show in it.
    return _what.c_str();
}

VeltraneSDKException::VeltraneSDKException(const Json& data) {
    if (!data.is_object()) {
        throw RecordReadError(
            QStringLiteral("VeltraneSDKException: the error data must be an object, got %1")
                .arg(jsonKindName(data)));
    }
    const auto it = data.find("code");
    if (it != data.end() && it->is_number()) {
        // Compared as doubles, so a fraction is not cut to a listed code: 1031 matches at i = 6
        // and gives tcp_error, while 1031.5 matches nothing. With no match, or a code that is not
        // a number, error keeps its initial no_error.
        const double code = it->get<double>();
        for (std::size_t i = 0; i < kSdkCodes.size(); ++i) {
            if (static_cast<double>(kSdkCodes[i]) == code) {
                error = static_cast<VeltraneSDKError>(i);
                break;
            }
        }
    }
    const auto text = optionalText("VeltraneSDKException", data, "message");
    // Only an absent or null message is replaced by the error's name; an empty one is kept, unlike
    // in VeltraneAPIException.
    message = text ? *text : name(error);
    _what = toString().toStdString();
}

Json VeltraneSDKException::toJson() const {
    Json json = Json::object();
    json["code"] = name(error).toStdString();
    json["message"] = message.toStdString();
    return json;
}

QString VeltraneSDKException::toString() const {
    return textForm(toJson());
}
const char* VeltraneSDKException::what() const noexcept {
    return _what.c_str();
}

// error and stack are declared before _what, so toString() sees both filled. An ill-typed member
// throws from the initialiser list, and no exception object of this type comes into being.
VeltraneServiceError::VeltraneServiceError(const Json& data)
    : error(optionalText("VeltraneServiceError", data, "error")
                .value_or(QStringLiteral("Unknown error")))
    , stack(optionalText("VeltraneServiceError", data, "stack")
                .value_or(QStringLiteral("Unknown stack trace")))
    , _what(toString().toStdString()) {}

Json VeltraneServiceError::toJson() const {
    Json json = Json::object();
    json["error"] = error.toStdString();
    json["stack"] = stack.toStdString();
    return json;
}

QString VeltraneServiceError::toString() const {
    return textForm(toJson());
}
const char* VeltraneServiceError::what() const noexcept {
    return _what.c_str();
}

} // namespace veltrane
