/*
 * Turns a route status into text from the current translations, which are looked up on every call,
 * so a language change shows the next time a text is asked for.
 */
#include "veltrane_client/route_status.h"

#include "veltrane_i18n/locale_settings.h"

namespace veltrane {

QString routeStatusText(UserRouteStatus status) {
    const auto& texts = LocaleSettings::instance().currentTranslations().status;
    switch (status) {
    case UserRouteStatus::PENDING_START:
        return texts.connecting;
    case UserRouteStatus::ROUTE_ACTIVE:
        return texts.connected;
    case UserRouteStatus::PENDING_STOP:
        return texts.disconnecting;
    case UserRouteStatus::ROUTE_INACTIVE:
        return texts.disconnected;
    case UserRouteStatus::RECONNECTING:
    case UserRouteStatus::RECONNECTING_WITH_KILLSW:
        break;
    }
    return texts.reconnecting;
}

QString routeStatusLine(UserRouteStatus status) {
    // The word goes in as the named value "status", so each translation decides where it stands in
    // the line.
    return LocaleSettings::instance().translate("status.status_status",
                                                {{QStringLiteral("status"), routeStatusText(status)}});
}

} // namespace veltrane
