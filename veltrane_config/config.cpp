/*
 * Defines the program's build-time constants. QStringLiteral needs each macro to expand to a
 * string literal, and static initialisers in other source files must not read these values, as
 * they may not be constructed yet.
 */
#include "veltrane_config/config.h"

#include "veltrane_config/config_values.h"

namespace veltrane {

const QString Config::RPC_PATH = QStringLiteral(R"(\\.\pipe\veltraned)");
const QString Config::CI_COMMIT_SHA = QStringLiteral(VELTRANE_SHORT_COMMIT_SHA);
const QString Config::FULL_COMMIT_SHA = QStringLiteral(VELTRANE_FULL_COMMIT_SHA);
const QString Config::APP_NAME = QStringLiteral(VELTRANE_APP_NAME);
const QString Config::APP_VERSION = QStringLiteral(VELTRANE_APP_VERSION);
const QString Config::CONSOLE_URL = QStringLiteral(VELTRANE_CONSOLE_URL);
const QString Config::WEBSITE_URL = QStringLiteral(VELTRANE_WEBSITE_URL);
const QString Config::SUPPORT_EMAIL = QStringLiteral(VELTRANE_SUPPORT_EMAIL);

} // namespace veltrane
