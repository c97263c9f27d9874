#pragma once

#include <QString>

namespace veltrane {

// Constants fixed when the program is built.
struct Config {
    // Base name of the service's named pipes; the transport appends "_tx" and "_rx".
    static const QString RPC_PATH;
    // First 6 characters of the source revision the program was built from.
    static const QString CI_COMMIT_SHA;
    // The whole 40-digit revision, for diagnostics.
    static const QString FULL_COMMIT_SHA;
    static const QString APP_NAME;
    // Version text of this build ("packaging metadata"), e.g. "1.0.0".
    static const QString APP_VERSION;
    static const QString CONSOLE_URL;
    static const QString WEBSITE_URL;
    static const QString SUPPORT_EMAIL;
};

} // namespace veltrane
