/*
 * Connects the services page to the shared provider. The load state is read from the provider on
 * each call, so the only data kept here is the list model. The buttons pass a service id, which is
 * looked up in the provider's current list before anything is done with it. Loading and switching
 * tunnels run detached, and their results come back through the provider's changed signal.
 */
#include "veltrane_app/screens/main_page/invisible_service/invisible_services_screen.h"

#include "veltrane_app/components/url_opener.h"
#include "veltrane_app/providers/invisible_service_provider.h"
#include "veltrane_app/utils/alerts.h"
#include "veltrane_client/async.h"
#include "veltrane_i18n/locale_settings.h"
#include "veltrane_log/logger.h"
#include "veltrane_shared/exceptions.h"

#include <QTimer>

namespace veltrane {

namespace {
// Relies on tenantAccesses() giving access to a list that outlives this call, as the result points
// to one of its elements. Callers look the service up for each action and do not store the
// pointer.
const VeltraneTenantAccess* findAccess(const QString& serviceId) {
    for (const VeltraneTenantAccess& access :
         InvisibleServiceProvider::instance().tenantAccesses()) {
        if (access.id == serviceId) {
            return &access;
        }
    }
    return nullptr;
}
} // namespace

InvisibleServicesScreen::InvisibleServicesScreen(QObject* parent)
    : QObject(parent) {
    // One signal serves ready, empty and loadError, so the page reads all three again on each
    // provider change.
    connect(&InvisibleServiceProvider::instance(), &InvisibleServiceProvider::changed, this,
            &InvisibleServicesScreen::changed);
    // A load error shown in our own words follows the language.
    connect(&LocaleSettings::instance(), &LocaleSettings::localeChanged, this,
            &InvisibleServicesScreen::changed);
    // Tied to this object: a page that is gone before the pause ends loads nothing.
    QTimer::singleShot(deferral, this, [] {
        // The lambda captures nothing, so a load that has begun does not depend on this object.
        runDetached(InvisibleServiceProvider::instance().fetchData(),
                    QStringLiteral("Loading the services"));
    });
}

InvisibleServicesScreen::~InvisibleServicesScreen() {
    // The provider is the timer's context because this object is about to be gone, and a timer
    // tied to it would never fire. For the same reason the lambda uses no member.
    QTimer::singleShot(deferral, &InvisibleServiceProvider::instance(),
                       [] { InvisibleServiceProvider::instance().clearReadyState(); });
}

bool InvisibleServicesScreen::ready() const {
    return InvisibleServiceProvider::instance().isReady();
}

QString InvisibleServicesScreen::loadError() const {
    return InvisibleServiceProvider::instance().loadError();
}

void InvisibleServicesScreen::reload() {
    runDetached(InvisibleServiceProvider::instance().fetchData(),
                QStringLiteral("Loading the services"));
}

bool InvisibleServicesScreen::empty() const {
    // The list is also empty before the first load is done; without the ready check the page would
    // claim there are no services while still loading.
    return ready() && InvisibleServiceProvider::instance().tenantAccesses().isEmpty();
}

void InvisibleServicesScreen::toggleTunnel(const QString& serviceId) {
    const VeltraneTenantAccess* access = findAccess(serviceId);
    // The list may have changed since the button was drawn, so an unknown id is logged and
    // otherwise ignored.
    if (!access) {
        logger().error(QStringLiteral("No service with the id ") + serviceId);
        return;
    }
    // Whether this starts or stops the tunnel is left to the provider; the screen passes on the
    // service alone.
    runDetached(InvisibleServiceProvider::instance().connectOrDisconnect(*access),
                QStringLiteral("Connecting or disconnecting the service ") + access->nickname);
}

void InvisibleServicesScreen::openService(const QString& serviceId) {
    const VeltraneTenantAccess* access = findAccess(serviceId);
    if (!access) {
        logger().error(QStringLiteral("No service with the id ") + serviceId);
        return;
    }
    try {
        openUrlInBrowser(access->localURI.toString());
    } catch (const GeneralError& e) {
        // The log takes the error's message, while the alert is built from its text for the user.
        logger().error(e.message());
        showAlert(errorText(e.text()));
    }
}

QVariantMap InvisibleServicesScreen::serviceInfo(const QString& serviceId) const {
    const VeltraneTenantAccess* access = findAccess(serviceId);
    // An unknown id gives an empty map, in which QML reads each key as undefined.
    if (!access) {
        return {};
    }
    const LocaleSettings& locale = LocaleSettings::instance();
    // This flag is the service's own reachability, which ServiceCard calls online, not the
    // tunnel's state: a reachable service with its tunnel down still reads as online here.
    const QString status = locale.translate(access->active ? "invisible_services.online"
                                                           : "invisible_services.offline");
    // Apart from the title, each value is a whole catalogue phrase with its placeholder filled in,
    // so the placeholder names must match those in the catalogue.
    return {
        {QStringLiteral("title"), locale.translate("invisible_services.service_info")},
        {QStringLiteral("name"), locale.translate("invisible_services.name_name",
                                                  {{QStringLiteral("name"), access->nickname}})},
        {QStringLiteral("organization"),
         locale.translate("invisible_services.organization_name",
                          {{QStringLiteral("name"), access->tenantName}})},
        {QStringLiteral("status"), locale.translate("invisible_services.status_status",
                                                    {{QStringLiteral("status"), status}})},
        {QStringLiteral("localUri"),
         locale.translate("invisible_services.local_uri_uri",
                          {{QStringLiteral("uri"), access->localURI.toString()}})},
    };
}

} // namespace veltrane
