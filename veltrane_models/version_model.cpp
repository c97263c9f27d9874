/*
 * Turns a dotted version text into one integer for comparison. Both fromJson and currentAppVersion
 * go through fromVersionText, which keeps the text even when it cannot be parsed.
 */
#include "veltrane_models/version_model.h"

#include "veltrane_config/config.h"
#include "veltrane_log/logger.h"

#include <QStringList>

namespace veltrane {

namespace {

// A part counts only when it is all decimal digits; "x", "", "-1" and "1a" do not. Twelve
// digits at most keep the number within 64 bits.
std::optional<qint64> versionPart(const QString& part) {
    if (part.isEmpty() || part.size() > 12)
        return std::nullopt;
    for (const QChar c : part) {
        if (c < QLatin1Char('0') || c > QLatin1Char('9'))
            return std::nullopt;
    }
    return part.toLongLong();
}

} // namespace

VeltraneVersion VeltraneVersion::fromVersionText(const QString& text) {
    VeltraneVersion out;
    out.version = text;
    const QStringList parts = text.split(QLatin1Char('.'));
    std::optional<qint64> major, minor, patch;
    // Parts after the third are ignored: "1.2.3.x" reads as 1.2.3, while "1.2" and "1.2.3-rc" give
    // number 0.
    if (parts.size() >= 3) {
        major = versionPart(parts[0]);
        minor = versionPart(parts[1]);
        patch = versionPart(parts[2]);
    }
    if (!major || !minor || !patch) {
        logger().error(QStringLiteral("Unknown version number from platform API: ") + text);
        return out;
    }
    // "2.14.3" gives 2014003. Order holds only while minor and patch stay below 1000, since
    // 1.0.1000 equals 1.1.0. Twelve-digit parts sum to about 10^18, within qint64.
    out.number = *major * 1000000 + *minor * 1000 + *patch;
    return out;
}

VeltraneVersion VeltraneVersion::fromJson(const Json& json) {
    const RecordReader r(QStringLiteral("VeltraneVersion"), json);
    return fromVersionText(r.text("version"));
}

VeltraneVersion VeltraneVersion::currentAppVersion() {
    return fromVersionText(Config::APP_VERSION);
}

Json VeltraneVersion::toJson() const {
    Json out = Json::object();
    out["version"] = version.toStdString();
    return out;
}

} // namespace veltrane
