/*
 * Computes what a service's card shows from two independent facts: whether the service is online
 * and what status its tunnel route has. The status is settled first, the flags follow from it, and
 * the indicator, labels and reasons follow from the flags, so the order of the steps matters.
 * Texts are translated while the card is made and do not change afterwards.
 */
#include "veltrane_app/screens/main_page/invisible_service/service_card.h"

#include "veltrane_app/components/vt_enums.h"
#include "veltrane_app/providers/global_provider.h"
#include "veltrane_i18n/locale_settings.h"
#include "veltrane_shared/utils.h"

namespace veltrane {

QString ServiceCard::getButtonLabel(UserRouteStatus status) {
    const LocaleSettings& locale = LocaleSettings::instance();
    // Without a default case, compilers can warn when a new status has no label. A value outside
    // the enum ends in the empty label below.
    switch (status) {
    case UserRouteStatus::PENDING_START:
        return locale.translate("status.connecting");
    case UserRouteStatus::PENDING_STOP:
        return locale.translate("status.disconnecting");
    case UserRouteStatus::ROUTE_INACTIVE:
        return locale.translate("common.connect");
    case UserRouteStatus::ROUTE_ACTIVE:
    case UserRouteStatus::RECONNECTING:
    case UserRouteStatus::RECONNECTING_WITH_KILLSW:
        return locale.translate("common.disconnect");
    }
    return {};
}

ServiceCard ServiceCard::make(const VeltraneTenantAccess& access,
                              const std::optional<VeltraneRoute>& route) {
    ServiceCard card;
    card.serviceId = access.id;
    card.organization = shownText(access.tenantName);
    card.nickname = shownText(access.nickname);
    card.localUri = access.localURI.toString();

    card.hasRoute = route.has_value();
    card.status = route ? route->status : UserRouteStatus::ROUTE_INACTIVE;
    card.active = card.status == UserRouteStatus::ROUTE_ACTIVE;
    // Busy is whatever remains after active and inactive, so a status added later counts as busy
    // unless it is handled here.
    card.busy = !card.active && card.status != UserRouteStatus::ROUTE_INACTIVE;
    card.online = access.active;

    if (card.online) {
        card.indicatorState = card.busy     ? VTStatusIndicatorState::Loading
                              : card.active ? VTStatusIndicatorState::Active
                                            : VTStatusIndicatorState::Inactive;
        card.statusWord = GlobalProvider::statusText(card.status);
    } else {
        card.indicatorState = VTStatusIndicatorState::Inactive;
        card.statusWord = LocaleSettings::instance().translate("invisible_services.offline");
    }

    card.tunnelLabel = getButtonLabel(card.status);
    card.tunnelPrimary = card.status == UserRouteStatus::ROUTE_INACTIVE;
    // Offline without a route gives false; offline but RECONNECTING gives true, so the tunnel can
    // be stopped; online gives true for any status.
    card.tunnelEnabled =
        (card.hasRoute && card.status != UserRouteStatus::ROUTE_INACTIVE) || card.online;

    // Depends on the tunnel alone: with an active route, "Open" stays enabled even when the
    // service is offline.
    card.openEnabled = card.active;
    card.openPrimary = card.active;

    const QString offline = LocaleSettings::instance().translate("invisible_services.offline");
    // The button is disabled only when the service is offline, so no other reason is needed.
    card.tunnelUnavailableReason = card.tunnelEnabled ? QString() : offline;
    // Offline takes precedence over a tunnel that is down. An online service in PENDING_START gets
    // the inactive text, as its tunnel is not up yet.
    card.openUnavailableReason = card.openEnabled ? QString()
                                 : card.online
                                     ? LocaleSettings::instance().translate(
                                           "invisible_services.the_selected_service_is_inactive")
                                     : offline;
    return card;
}

} // namespace veltrane
