#pragma once

#include "veltrane_models/base_model.h"

#include <QString>
#include <optional>

namespace veltrane {

enum class SDKLogLevel { Data, Trace, Debug, Info, Warning, Error, None };

template <> struct EnumNames<SDKLogLevel> {
    static constexpr const char* typeName = "SDKLogLevel";
    static constexpr std::array<std::string_view, 7> names{"Data",    "Trace", "Debug", "Info",
                                                           "Warning", "Error", "None"};
};

// The service's own settings: its log level and the port it connects to the network through.
class SDKConfig {
public:
    SDKLogLevel logLevel = SDKLogLevel::Info;
    std::optional<qint64> sdkNodePort;

    // "logLevel" must name a level exactly; "sdkNodePort" is an optional integer.
    static SDKConfig fromJson(const Json& json);
    // {"logLevel": name, "sdkNodePort": port or null}
    Json toJson() const;
    QString toString() const { return textForm(toJson()); }
    SDKConfig clone() const { return *this; }

    friend bool operator==(const SDKConfig&, const SDKConfig&) = default;
};

// The route options the user sets: reconnect by itself, and block traffic while the route is
// down.
class VeltraneSDKConnSettings {
public:
    bool autoReconnect = false;
    bool killSwitch = false;

    // Each is true only when its key holds the JSON literal true; this never fails on an object.
    static VeltraneSDKConnSettings fromJson(const Json& json);
    // {"autoReconnect": …, "killSwitch": …}
    Json toJson() const;
    QString toString() const { return textForm(toJson()); }

    friend bool operator==(const VeltraneSDKConnSettings&,
                           const VeltraneSDKConnSettings&) = default;
};

// The service's identity, made by the service client from the service-info reply.
class ServiceInfo {
public:
    // Why the service cannot work, when it cannot.
    std::optional<QString> preBootError;
    // The service's build identifier.
    QString ciCommitSHA;
};

// The service's log and a description of the environment it runs in.
class ServiceLog {
public:
    QString content;
    QString platform;
};

} // namespace veltrane
