/*
 * Supplies the upgrade card with its version texts, download address and error line. Versions are
 * fetched from AuthProvider on each read, so changes there and in the language are simply passed
 * on as this object's own changed signal.
 */
#include "veltrane_app/screens/auth/need_to_upgrade_card_state.h"

#include "veltrane_app/components/url_opener.h"
#include "veltrane_app/providers/auth_provider.h"
#include "veltrane_config/config.h"
#include "veltrane_i18n/locale_settings.h"
#include "veltrane_log/logger.h"
#include "veltrane_shared/exceptions.h"

namespace veltrane {

NeedToUpgradeCardState::NeedToUpgradeCardState(QObject* parent)
    : QObject(parent) {
    connect(&AuthProvider::instance(), &AuthProvider::changed, this,
            &NeedToUpgradeCardState::changed);
    // "unknown" and the error line are read again in the new language.
    connect(&LocaleSettings::instance(), &LocaleSettings::localeChanged, this,
            &NeedToUpgradeCardState::changed);
}

QString NeedToUpgradeCardState::versionOrUnknown(const QString& version) {
    // Translated at the time of the call: an empty version gives the text in the current language,
    // while "1.2.0" comes back as it is.
    return version.isEmpty() ? LocaleSettings::instance().translate("landing_page.unknown_version")
                             : version;
}

QString NeedToUpgradeCardState::currentVersion() const {
    return versionOrUnknown(AuthProvider::instance().currentVersionText());
}

QString NeedToUpgradeCardState::latestVersion() const {
    return versionOrUnknown(AuthProvider::instance().latestVersionText());
}

QString NeedToUpgradeCardState::downloadUrl() {
    return Config::WEBSITE_URL + QStringLiteral("/download");
}

void NeedToUpgradeCardState::goToDownload() {
    try {
        openUrlInBrowser(downloadUrl());
        // Reached only when the opener did not throw, so an earlier error stays until an attempt
        // succeeds.
        _errorMessage.clear();
    } catch (const GeneralError& e) {
        logger().error(e.message());
        _errorMessage =
            LocalizedText::fromKey(QStringLiteral("error.error_message"), {{"message", e.text()}});
    }
    // Sent after success too, since that may have removed a shown error.
    Q_EMIT changed();
}

} // namespace veltrane
