/*
 * Holds the state behind the settings dialog and the restart dialog. load() reads start at login
 * on this machine, then the service's settings over RPC. A choice of log level or port leaves
 * those settings as they are and returns a changed copy as a map, which RestartRequestState turns
 * back with fromMap(), sends, and follows with a restart. The coroutines run detached and may
 * outlive their dialog, so after a co_await they check a shared flag, cleared by the destructor,
 * before they touch a member.
 */
#include "veltrane_app/screens/main_page/settings/settings_content_state.h"

#include "veltrane_app/utils/alerts.h"
#include "veltrane_app/utils/appearance_controller.h"
#include "veltrane_client/async.h"
#include "veltrane_client/rpc_client.h"
#include "veltrane_i18n/locale_settings.h"
#include "veltrane_log/logger.h"
#include "veltrane_runtime/run_on_boot_desktop.h"
#include "veltrane_shared/exceptions.h"

#include <qcoro/qcorotimer.h>

namespace veltrane {

namespace {
// One value for the whole process: setLoadDelay() affects each fetch() that starts after it,
// whichever object runs it.
std::chrono::milliseconds gLoadDelay{10};

// The dialogs are modal: the language cannot change while they show, so their texts are read
// when they are made.
QString automaticText() {
    return LocaleSettings::instance().currentTranslations().settings.port.automatic;
}
} // namespace

SettingsContentState::SettingsContentState(QObject* parent)
    : QObject(parent)
    , _alive(std::make_shared<bool>(true)) {
    // The appearance is not stored here but read from the controller on each call, so the
    // controller's signal has to be passed on for bindings to refresh.
    connect(&AppearanceController::instance(), &AppearanceController::preferenceChanged, this,
            &SettingsContentState::changed);
}

// A suspended coroutine holds its own shared pointer to the flag, so on resuming it reads false
// instead of freed memory.
SettingsContentState::~SettingsContentState() {
    *_alive = false;
}

void SettingsContentState::setLoadDelay(std::chrono::milliseconds delay) {
    gLoadDelay = delay;
}

QString SettingsContentState::portText() const {
    return _config.sdkNodePort ? QString::number(*_config.sdkNodePort) : automaticText();
}

QStringList SettingsContentState::portOptions() {
    return {automaticText(), QStringLiteral("3001"), QStringLiteral("443")};
}

int SettingsContentState::selectedPortIndex() const {
    if (!_config.sdkNodePort) {
        return 0;
    }
    // Port 443 is found at index 2. Port 8080 is not among the options: indexOf() gives -1 and the
    // result is 0, while portText() still says 8080.
    const int index = static_cast<int>(portOptions().indexOf(portText()));
    return index < 0 ? 0 : index;
}

QStringList SettingsContentState::appearanceOptions() {
    const auto& texts = LocaleSettings::instance().currentTranslations().settings.appearance;
    // In the order of VeltranePreferences::Appearance.
    return {texts.follow_the_desktop, texts.light, texts.dark};
}

int SettingsContentState::selectedAppearanceIndex() const {
    return static_cast<int>(AppearanceController::instance().preference());
}

QString SettingsContentState::appearanceText() const {
    return LocaleSettings::instance()
        .currentTranslations()
        .settings.appearance.appearance_appearance(
            {.appearance = appearanceOptions().value(selectedAppearanceIndex())});
}

void SettingsContentState::chooseAppearance(int index) {
    if (index < 0 || index >= appearanceOptions().size()) {
        return;
    }
    // The cast is right only while appearanceOptions() has one text for each Preference value, in
    // the enum's order.
    AppearanceController::instance().setPreference(
        static_cast<AppearanceController::Preference>(index));
}

void SettingsContentState::load() {
    runDetached(fetch(), QStringLiteral("Reading the settings"));
}

QCoro::Task<void> SettingsContentState::fetch() {
    // Copied before the first suspension: once the object is gone, _alive itself can no longer be
    // read.
    const auto alive = _alive;
    co_await QCoro::sleepFor(gLoadDelay);
    if (!*alive) {
        co_return;
    }
    // Start at login is read from this machine at once and shown before the service answers;
    // a click on it while the service is slow is then never overwritten by this older read.
    _launchAtStartup = RunOnBoot::isEnabled();
    _launchAtStartupReady = true;
    Q_EMIT changed();
    try {
        const SDKConfig config = co_await RPCClient::instance().getSDKConfig();
        if (!*alive) {
            co_return;
        }
        // Settings and flag are both set before the signal, so a binding that sees loaded as true
        // also reads the service's answer.
        _config = config;
        _loaded = true;
        Q_EMIT changed();
    } catch (...) {
        // The failure is logged even if the dialog has closed meanwhile; only the error text needs
        // the object.
        const QString message = describeException(std::current_exception());
        logger().error(QStringLiteral("Cannot read the settings of the service: ") + message);
        if (!*alive) {
            co_return;
        }
        _loadError = LocaleSettings::instance().currentTranslations().error.error_message(
            {.message = message});
        Q_EMIT changed();
    }
}

void SettingsContentState::setLaunchAtStartup(bool value) {
    if (!_launchAtStartupReady) {
        return;
    }
    LocalizedText reason;
    if (RunOnBoot::setEnabled(value, &reason)) {
        _launchAtStartup = value;
    } else {
        // The box shows what is true, not what was wished for.
        _launchAtStartup = RunOnBoot::isEnabled();
        showAlert(errorText(reason));
    }
    // Sent after a failed write too, even if the value is what it was before: the bindings are
    // read again and the box can go back to the true state.
    Q_EMIT changed();
}

QVariantMap SettingsContentState::toMap(const SDKConfig& config) {
    return {
        {QStringLiteral("logLevel"), name(config.logLevel)},
        {QStringLiteral("sdkNodePort"),
         config.sdkNodePort ? QVariant(*config.sdkNodePort) : QVariant::fromValue(nullptr)},
    };
}

SDKConfig SettingsContentState::fromMap(const QVariantMap& map) {
    SDKConfig config;
    const auto level = fromName<SDKLogLevel>(map.value(QStringLiteral("logLevel")).toString());
    if (!level) {
        throw GeneralError(QStringLiteral("No log level of the service: ") +
                           map.value(QStringLiteral("logLevel")).toString());
    }
    config.logLevel = *level;
    const QVariant port = map.value(QStringLiteral("sdkNodePort"));
    // A missing key gives an invalid QVariant, while the null that toMap() writes is valid but
    // null. Both leave the port unset, meaning automatic.
    if (port.isValid() && !port.isNull()) {
        bool ok = false;
        const qint64 number = port.toLongLong(&ok);
        // 1 and 65535 pass, 0 and 65536 throw, and text that is no number leaves ok false.
        if (!ok || number < 1 || number > 65535) {
            throw GeneralError(QStringLiteral("No port: ") + port.toString());
        }
        config.sdkNodePort = number;
    }
    return config;
}

QVariant SettingsContentState::debugToggleConfig() const {
    if (!_loaded) {
        return {};
    }
    // The copy keeps the port next to the new level, as the service is sent a whole SDKConfig:
    // Debug with port 443 becomes Info with port 443. _config stays what the service answered.
    SDKConfig next = _config.clone();
    next.logLevel = _config.logLevel == SDKLogLevel::Debug ? SDKLogLevel::Info : SDKLogLevel::Debug;
    return toMap(next);
}

QVariant SettingsContentState::portChoice(int index) const {
    const QStringList options = portOptions();
    if (!_loaded || index < 0 || index >= options.size()) {
        return {};
    }
    std::optional<qint64> port;
    // Option 0 is a translated word, not a number, so it leaves the port empty.
    if (index > 0) {
        port = options[index].toLongLong();
    }
    // Two empty optionals are equal, so "Automatic" with no configured port counts as no change.
    // With 3001 configured, index 1 gives null and index 2 a map with 443.
    if (port == _config.sdkNodePort) {
        return QVariant::fromValue(nullptr);
    }
    SDKConfig next = _config.clone();
    next.sdkNodePort = port;
    return toMap(next);
}

RestartRequestState::RestartRequestState(QObject* parent)
    : QObject(parent)
    , _alive(std::make_shared<bool>(true)) {}

RestartRequestState::~RestartRequestState() {
    *_alive = false;
}

void RestartRequestState::setConfig(const QVariantMap& config) {
    _config = config;
    Q_EMIT changed();
}

void RestartRequestState::confirm() {
    // A QCoro task runs at once up to its first suspension, so apply() has set _busy before
    // confirm() returns, and a second click stops here.
    if (_busy) {
        return;
    }
    runDetached(apply(), QStringLiteral("Restarting the service"));
}

QCoro::Task<void> RestartRequestState::apply() {
    const auto alive = _alive;
    _busy = true;
    _errorMessage.clear();
    Q_EMIT changed();
    try {
        // Converted inside the try, so a map that fromMap() refuses ends as an error text in the
        // dialog before anything is sent.
        const SDKConfig config = SettingsContentState::fromMap(_config);
        co_await RPCClient::instance().setSDKConfig(config);
        // Reached only when the settings were sent without an exception; otherwise no restart is
        // asked for.
        co_await RPCClient::instance().restartService();
        // The restart usually ends the link, and the recovery closes this dialog. A service
        // that kept the link has restarted all the same: nothing is left to wait for.
        if (*alive) {
            _busy = false;
            Q_EMIT changed();
        }
    } catch (...) {
        const QString message = describeException(std::current_exception());
        logger().error(QStringLiteral("Cannot restart the service: ") + message);
        if (*alive) {
            _busy = false;
            _errorMessage = LocaleSettings::instance().currentTranslations().error.error_message(
                {.message = message});
            Q_EMIT changed();
        }
    }
}

} // namespace veltrane
