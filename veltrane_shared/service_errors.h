#pragma once

#include "veltrane_i18n/localized_text.h"
#include "veltrane_models/base_model.h"

#include <QString>
#include <exception>
#include <string>

namespace veltrane {

// The platform's error codes; the wire value is the name.
enum class VeltraneAPIError {
    ERR_UNKNOWN,
    ERR_VALIDATION,
    ERR_EDIT_FORBIDDEN_FIELD,
    ERR_USER_NOT_PERMITTED,
    ERR_AUTH_REQUIRED,
    ERR_MFA_INVALID,
    ERR_MFA_EXPIRED,
    ERR_NODE_NOT_FOUND,
    ERR_USER_NOT_FOUND,
    ERR_USER_ALREADY_EXIST,
    ERR_USER_NOT_VERIFIED,
    ERR_USER_EMAIL_PASSWORD_INCORRECT,
    ERR_USER_NOT_ACCEPTED_TERMS,
    ERR_NETWORK,
    ERR_NOT_ENOUGH_NODES,
    ERR_SSO_NOT_CONFIGURED,
    ERR_SSO_SESSION_INVALID,
};

template <> struct EnumNames<VeltraneAPIError> {
    static constexpr const char* typeName = "VeltraneAPIError";
    static constexpr std::array<std::string_view, 17> names{
        "ERR_UNKNOWN",
        "ERR_VALIDATION",
        "ERR_EDIT_FORBIDDEN_FIELD",
        "ERR_USER_NOT_PERMITTED",
        "ERR_AUTH_REQUIRED",
        "ERR_MFA_INVALID",
        "ERR_MFA_EXPIRED",
        "ERR_NODE_NOT_FOUND",
        "ERR_USER_NOT_FOUND",
        "ERR_USER_ALREADY_EXIST",
        "ERR_USER_NOT_VERIFIED",
        "ERR_USER_EMAIL_PASSWORD_INCORRECT",
        "ERR_USER_NOT_ACCEPTED_TERMS",
        "ERR_NETWORK",
        "ERR_NOT_ENOUGH_NODES",
        "ERR_SSO_NOT_CONFIGURED",
        "ERR_SSO_SESSION_INVALID",
    };
};

// The service's own error codes; the wire carries the number (sdkErrorCode), texts the name.
enum class VeltraneSDKError {
    no_error,
    system_error,
    internal_error,
    os_error,
    os_permission_error,
    io_error,
    tcp_error,
    protocol_error,
    bad_response,
    no_response,
    platform_error,
    platform_internal_error,
    permission_error,
    platform_responded_error,
};

template <> struct EnumNames<VeltraneSDKError> {
    static constexpr const char* typeName = "VeltraneSDKError";
    static constexpr std::array<std::string_view, 14> names{
        "no_error",
        "system_error",
        "internal_error",
        "os_error",
        "os_permission_error",
        "io_error",
        "tcp_error",
        "protocol_error",
        "bad_response",
        "no_response",
        "platform_error",
        "platform_internal_error",
        "permission_error",
        "platform_responded_error",
    };
};

int sdkErrorCode(VeltraneSDKError error);

// The text shown for a platform error code, in the language current at the call.
QString getHumanReableError(VeltraneAPIError error);
// The same text as a catalogue text (the code's name, as it is, for codes without one).
LocalizedText humanReadableErrorText(VeltraneAPIError error);

// A refusal of the platform (reply class "platform").
class VeltraneAPIException : public std::exception {
public:
    // Reads the error object of a failed reply; throws RecordReadError on an ill-typed field.
    explicit VeltraneAPIException(const Json& data);
    VeltraneAPIException(VeltraneAPIError error, QString message);
    VeltraneAPIException(VeltraneAPIError error, LocalizedText text);

    VeltraneAPIError error;
    // The text shown to the user, in the language current when the refusal arrived.
    QString message;
    // The same text, to render again in another language: the platform's own words as they
    // are, or our text for its code when it gave none.
    LocalizedText text;

    Json toJson() const;
    QString toString() const;
    const char* what() const noexcept override;

private:
    std::string _what;
};

// A failure of the service itself (reply class "sdk").
class VeltraneSDKException : public std::exception {
public:
    explicit VeltraneSDKException(const Json& data);

    VeltraneSDKError error = VeltraneSDKError::no_error;
    QString message;

    // {"code": the error's NAME, "message": message}
    Json toJson() const;
    QString toString() const;
    const char* what() const noexcept override;

private:
    std::string _what;
};

// An unexpected failure inside the service (reply class "generic").
class VeltraneServiceError : public std::exception {
public:
    explicit VeltraneServiceError(const Json& data);

    QString error;
    QString stack;

    Json toJson() const;
    QString toString() const;
    const char* what() const noexcept override;

private:
    std::string _what;
};

} // namespace veltrane
