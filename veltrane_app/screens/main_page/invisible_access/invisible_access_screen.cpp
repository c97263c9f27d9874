/*
 * Presents the access provider's route to the page: status look, exit country, description lines,
 * switches and map button. Values are derived from the provider on each read, and changes of
 * provider, window width, route table or language are relayed as one changed signal. The page
 * itself holds only the error of loading the node lists, which starts after a short deferral and
 * runs detached. User actions are checked here first, mainly against a route that is not inactive,
 * and then passed on to the provider.
 */
#include "veltrane_app/screens/main_page/invisible_access/invisible_access_screen.h"

#include "veltrane_app/providers/global_provider.h"
#include "veltrane_app/providers/invisible_access_provider.h"
#include "veltrane_app/utils/alerts.h"
#include "veltrane_client/async.h"
#include "veltrane_i18n/locale_settings.h"
#include "veltrane_log/logger.h"
#include "veltrane_shared/service_errors.h"

#include <QTimer>

namespace veltrane {

namespace {
InvisibleAccessProvider& provider() {
    return InvisibleAccessProvider::instance();
}

QString translated(const char* key, const QVariantMap& values = {}) {
    return LocaleSettings::instance().translate(key, values);
}

QString automaticText() {
    return translated("invisible_access.advanced.automatic");
}
} // namespace

// Maps a status to its word, indicator state, button label, button type and, last, whether the
// button can be pressed. That flag is false only while stopping; a route that is starting or
// reconnecting can still be cancelled with the button.
AccessStatusLook AccessStatusLook::forStatus(UserRouteStatus status) {
    using State = VTStatusIndicatorState::State;
    switch (status) {
    case UserRouteStatus::PENDING_START:
        return {translated("status.connecting"), State::Loading, translated("status.connecting"),
                VTButtonType::Secondary, true};
    case UserRouteStatus::ROUTE_ACTIVE:
        return {translated("status.connected"), State::Active, translated("common.disconnect"),
                VTButtonType::Secondary, true};
    case UserRouteStatus::PENDING_STOP:
        // Stopping cannot be stopped: the button waits for the route to go down.
        return {translated("status.disconnecting"), State::Loading,
                translated("status.disconnecting"), VTButtonType::Secondary, false};
    case UserRouteStatus::ROUTE_INACTIVE:
        return {translated("status.disconnected"), State::Inactive, translated("common.connect"),
                VTButtonType::Primary, true};
    // Both reconnecting states share the look returned after the switch, so the user sees no
    // difference between them here.
    case UserRouteStatus::RECONNECTING:
    case UserRouteStatus::RECONNECTING_WITH_KILLSW:
        break;
    }
    return {translated("status.reconnecting"), State::Loading, translated("status.reconnecting"),
            VTButtonType::Secondary, true};
}

QString AccessStatusLook::statusTextFor(UserRouteStatus status) {
    return translated("status.status_status",
                      {{QStringLiteral("status"), forStatus(status).statusWord}});
}

InvisibleAccessScreen::InvisibleAccessScreen(QObject* parent)
    : QObject(parent) {
    auto& access = provider();
    connect(&access, &InvisibleAccessProvider::changed, this, &InvisibleAccessScreen::changed);
    // mapShown depends on the window's width, so a resize must make QML read the map properties
    // again.
    connect(&access, &InvisibleAccessProvider::windowWidthChanged, this,
            &InvisibleAccessScreen::changed);
    // The route table may change without an event (its first load after a boot).
    connect(&GlobalProvider::instance(), &GlobalProvider::changed, this,
            &InvisibleAccessScreen::changed);
    connect(&LocaleSettings::instance(), &LocaleSettings::localeChanged, this,
            &InvisibleAccessScreen::changed);
    // Tied to this object: a page that is gone before the pause ends loads nothing.
    QTimer::singleShot(deferral, this, [this] {
        // The coroutine gets a guarded pointer, not this, because it may still be waiting for the
        // service when the page is destroyed.
        runDetached(load(QPointer<InvisibleAccessScreen>(this)),
                    QStringLiteral("Loading the node lists"));
    });
}

// The timer's context is the provider: one tied to this dying object would never fire. For the
// same reason the lambda captures nothing of the page.
InvisibleAccessScreen::~InvisibleAccessScreen() {
    QTimer::singleShot(deferral, &provider(), [] { provider().clearReadyState(); });
}

// Takes the pointer by value, so it lives in the coroutine's frame across the await. Success
// returns without touching the page; a failure becomes a localized text, stored only if the page
// still exists.
QCoro::Task<void> InvisibleAccessScreen::load(QPointer<InvisibleAccessScreen> self) {
    LocalizedText error;
    try {
        co_await provider().fetchData();
        // Leaves from inside the try, so the code after the handlers runs only for a failure.
        co_return;
    } catch (const VeltraneAPIException& e) {
        // The service's own message is shown as it came; other exceptions are logged in detail and
        // shown as a general error.
        error = e.text;
    } catch (...) {
        logger().error(QStringLiteral("Cannot load the node lists: ") +
                       describeException(std::current_exception()));
        error = LocalizedText::fromKey(
            QStringLiteral("error.application_encountered_an_unknown_error"));
    }
    // The page may have gone while the lists were awaited.
    if (self) {
        self->_errorMessage = error;
        Q_EMIT self->changed();
    }
}

bool InvisibleAccessScreen::ready() const {
    return provider().isReady();
}

// Rendered at each read, so a message already on screen follows a change of language. The hint to
// contact support follows after a blank line; without an error the whole text is empty.
QString InvisibleAccessScreen::errorText() const {
    if (_errorMessage.isEmpty()) {
        return {};
    }
    return _errorMessage.render() + QStringLiteral("\n\n") +
           translated("error.please_contact_veltrane_if_the_error_still_persists");
}

UserRouteStatus InvisibleAccessScreen::status() const {
    return provider().status();
}

QString InvisibleAccessScreen::statusName() const {
    return name(status());
}

QString InvisibleAccessScreen::statusText() const {
    return AccessStatusLook::statusTextFor(status());
}

// True for each status but ROUTE_INACTIVE, including starting, stopping and reconnecting, so the
// settings stay locked until the route is fully down.
bool InvisibleAccessScreen::busy() const {
    return status() != UserRouteStatus::ROUTE_INACTIVE;
}

// Uses the status text as the explanation, for example the disconnecting one while the route goes
// down; empty when the button can be pressed.
QString InvisibleAccessScreen::buttonUnavailableReason() const {
    return buttonEnabled() ? QString() : statusText();
}

QString InvisibleAccessScreen::lockedReason() const {
    return busy() ? translated("error.please_firstly_disconnect") : QString();
}

AccessStatusLook InvisibleAccessScreen::look() const {
    return AccessStatusLook::forStatus(status());
}

// The node in use wins over the choice: if the route exits through a node in "IT" while "DE" is
// chosen, the result is "IT". Without a connected node the chosen country counts, then the pinned
// node's country, and last the translated word for automatic.
QString InvisibleAccessScreen::exitCountry() const {
    const auto& access = provider();
    if (const auto connected = access.getConnectedNodeIP(NodeRole::holo)) {
        return access.getNodeByIP(*connected).country;
    }
    const VeltraneNodeConstraint& holo = constraintField(access.routeConstraint(), NodeRole::holo);
    if (holo.country) {
        return *holo.country;
    }
    if (holo.ip) {
        return access.getNodeByIP(*holo.ip).country;
    }
    return automaticText();
}

QString InvisibleAccessScreen::descriptionFirstLine() const {
    const auto& access = provider();
    if (status() != UserRouteStatus::ROUTE_ACTIVE) {
        return translated("invisible_access.selected_target_holonode");
    }
    // A chosen Holonode is named even before the route reports the address it uses.
    const auto& chosen = constraintField(access.routeConstraint(), NodeRole::holo).ip;
    // Falls back from the pinned address to the one the route reports, then to the automatic text.
    // A choice by country alone has no ip and so goes on to the reported address.
    const QString address =
        chosen ? *chosen : access.getConnectedNodeIP(NodeRole::holo).value_or(automaticText());
    return translated("invisible_access.your_public_ip_is_publicvisibleip",
                      {{QStringLiteral("publicVisibleIp"), address}});
}

// With an active route the address already stands in the first line, so this one is only the
// country caption. Otherwise it names the pinned address, or the automatic text when none is
// pinned.
QString InvisibleAccessScreen::descriptionSecondLine() const {
    if (status() == UserRouteStatus::ROUTE_ACTIVE) {
        return translated("invisible_access.country");
    }
    const auto& chosen = constraintField(provider().routeConstraint(), NodeRole::holo).ip;
    return translated("invisible_access.ip_publicvisibleip__country",
                      {{QStringLiteral("publicVisibleIp"), chosen.value_or(automaticText())}});
}

bool InvisibleAccessScreen::autoReconnect() const {
    return provider().autoReconnect();
}

bool InvisibleAccessScreen::killSwitch() const {
    return provider().killSwitch();
}

bool InvisibleAccessScreen::showCustomNodes() const {
    return provider().showCustomNodes();
}

QStringList InvisibleAccessScreen::targetCountryOptions() const {
    return provider().getCountryPool(NodeRole::holo);
}

// Gives -1, no selection, when the exit country is not in the pool, as when exitCountry returns
// the automatic text.
int InvisibleAccessScreen::targetCountrySelectedIndex() const {
    return static_cast<int>(targetCountryOptions().indexOf(exitCountry()));
}

bool InvisibleAccessScreen::mapShown() const {
    return provider().screenBigEnoughForMap();
}

bool InvisibleAccessScreen::mapButtonVisible() const {
    return provider().canToggleMap();
}

QString InvisibleAccessScreen::mapButtonLabel() const {
    return mapShown() ? translated("common.hide_map") : translated("common.show_map");
}

// Only the button that would show the map has an icon; an empty name stands for none.
QString InvisibleAccessScreen::mapButtonIcon() const {
    return mapShown() ? QString() : QStringLiteral("map");
}

// Rechecks the state itself, so a press that arrives while the button is disabled starts nothing.
void InvisibleAccessScreen::pressMainButton() {
    if (!buttonEnabled()) {
        return;
    }
    runMainButtonAction();
}

// Runs detached, so the call returns at once; progress reaches the page through the provider's
// status. The provider decides whether to connect or disconnect.
void InvisibleAccessScreen::runMainButtonAction() {
    runDetached(provider().connectOrDisconnect(),
                QStringLiteral("Connecting or disconnecting Invisible Access"));
}

// The result tells the caller whether the value was taken; on false an alert was shown and the
// setting is unchanged.
bool InvisibleAccessScreen::changeAutoReconnect(bool value) {
    if (busy()) {
        showAlert(LocalizedText::fromKey(QStringLiteral("error.please_firstly_disconnect")));
        return false;
    }
    provider().setAutoRetry(value);
    return true;
}

bool InvisibleAccessScreen::changeKillSwitch(bool value) {
    if (busy()) {
        showAlert(LocalizedText::fromKey(QStringLiteral("error.please_firstly_disconnect")));
        return false;
    }
    // Checked after busy, so with a running route the user is told first to disconnect. The test
    // does not look at value: switching off is also refused while auto-reconnect is off.
    if (!provider().autoReconnect()) {
        showAlert(LocalizedText::fromKey(
            QStringLiteral("invisible_access.kill_switch_requires_auto_reconnect_to_be_enabled")));
        return false;
    }
    provider().setKillSwitch(value);
    return true;
}

// The index is a position in targetCountryOptions. An index outside it is logged and leaves the
// constraint alone.
void InvisibleAccessScreen::chooseTargetCountry(int index) {
    const QStringList countries = targetCountryOptions();
    if (index < 0 || index >= countries.size()) {
        logger().error(QStringLiteral("No target country at position %1").arg(index));
        return;
    }
    // Carries only a country, so choosing one here replaces a node pinned for the exit with a free
    // choice within that country.
    VeltraneNodeConstraint constraint;
    constraint.country = countries.at(index);
    provider().setNodeConstraint(NodeRole::holo, constraint);
}

void InvisibleAccessScreen::toggleCustomNodes() {
    provider().toggleCustomNodes();
}

void InvisibleAccessScreen::toggleMap() {
    provider().toggleMap();
}

} // namespace veltrane
