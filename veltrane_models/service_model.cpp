/*
 * Converts the service's settings and the user's route options to and from JSON, with opposite
 * strictness. SDKConfig throws on an unknown level name, such as "info" for "Info", while the
 * connection settings turn anything unexpected into false.
 */
#include "veltrane_models/service_model.h"

namespace veltrane {

SDKConfig SDKConfig::fromJson(const Json& json) {
    const RecordReader r(QStringLiteral("SDKConfig"), json);
    SDKConfig config;
    config.logLevel = r.enumValue<SDKLogLevel>("logLevel");
    config.sdkNodePort = r.optionalInteger("sdkNodePort");
    return config;
}

Json SDKConfig::toJson() const {
    Json out = Json::object();
    out["logLevel"] = name(logLevel).toStdString();
    out["sdkNodePort"] = sdkNodePort ? Json(*sdkNodePort) : Json(nullptr);
    return out;
}

VeltraneSDKConnSettings VeltraneSDKConnSettings::fromJson(const Json& json) {
    const auto literalTrue = [&json](const char* key) {
        if (!json.is_object())
            return false;
        const auto it = json.find(key);
        // The type test must come before get<bool>, which throws on other types; the text "true"
        // and the number 1 both give false.
        return it != json.end() && it->is_boolean() && it->get<bool>();
    };
    return VeltraneSDKConnSettings{literalTrue("autoReconnect"), literalTrue("killSwitch")};
}

Json VeltraneSDKConnSettings::toJson() const {
    Json out = Json::object();
    out["autoReconnect"] = autoReconnect;
    out["killSwitch"] = killSwitch;
    return out;
}

} // namespace veltrane
