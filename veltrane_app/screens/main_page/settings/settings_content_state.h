#pragma once

#include "veltrane_models/service_model.h"

#include <QObject>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <QVariantMap>
#include <QtQml/qqmlregistration.h>
#include <chrono>
#include <memory>
#include <optional>
#include <qcoro/qcorotask.h>

namespace veltrane {

// The settings dialog: start at login, the service's debug log and connection port. It shows
// what was true when it opened; a confirmed change of the service's settings restarts the
// service, and shows only when the dialog is opened again.
//
// A change of the service's settings is always made from what the service answered: until
// getSDKConfig has answered, and for good after it failed, the debug-log and port controls do
// nothing (they would send the placeholders: log level None, no port). Start at login belongs
// to this machine, not to the service: it is usable as soon as it is read.
//
// Settings of the service travel to the restart dialog as a map {logLevel, sdkNodePort}
// (sdkNodePort null for "Automatic").
class SettingsContentState : public QObject {
    Q_OBJECT
    QML_ELEMENT
    // What the start-at-login entry says; after a click, what it says after the write.
    Q_PROPERTY(bool launchAtStartup READ launchAtStartup NOTIFY changed)
    // Start at login has been read: its check box may be used.
    Q_PROPERTY(bool launchAtStartupReady READ launchAtStartupReady NOTIFY changed)
    // Ticked when the service logs at level Debug.
    Q_PROPERTY(bool debugLog READ debugLog NOTIFY changed)
    // "Automatic" (in the current language) or the configured port.
    Q_PROPERTY(QString portText READ portText NOTIFY changed)
    // The port choice's options: "Automatic", "3001", "443".
    Q_PROPERTY(QStringList portOptions READ portOptions CONSTANT)
    // The option of the configured port; "Automatic" for none or a port not among the options.
    Q_PROPERTY(int selectedPortIndex READ selectedPortIndex NOTIFY changed)
    // The service's settings are in: the debug-log and port controls may be used.
    Q_PROPERTY(bool loaded READ loaded NOTIFY changed)
    // Reading the service's settings failed, as "Error: …"; empty otherwise.
    Q_PROPERTY(QString loadError READ loadError NOTIFY changed)
    // "Appearance: Follow the desktop", with the chosen appearance.
    Q_PROPERTY(QString appearanceText READ appearanceText NOTIFY changed)
    // The appearance choice's options: "Follow the desktop", "Light", "Dark".
    Q_PROPERTY(QStringList appearanceOptions READ appearanceOptions CONSTANT)
    // The option of the chosen appearance.
    Q_PROPERTY(int selectedAppearanceIndex READ selectedAppearanceIndex NOTIFY changed)

public:
    explicit SettingsContentState(QObject* parent = nullptr);
    ~SettingsContentState() override;

    bool launchAtStartup() const { return _launchAtStartup; }
    bool launchAtStartupReady() const { return _launchAtStartupReady; }
    bool debugLog() const { return _config.logLevel == SDKLogLevel::Debug; }
    QString portText() const;
    static QStringList portOptions();
    int selectedPortIndex() const;
    bool loaded() const { return _loaded; }
    QString loadError() const { return _loadError; }
    const SDKConfig& config() const { return _config; }

    // Reads start at login and the service's settings, after a short pause so the dialog shows
    // first. The pause is shorter in tests.
    Q_INVOKABLE void load();
    static void setLoadDelay(std::chrono::milliseconds delay);

    // The start-at-login check box: registers or removes the program and shows the result at
    // once. When the entry cannot be written or removed, the box shows what the entry really
    // says and an alert tells why. Ignored before start at login has been read.
    Q_INVOKABLE void setLaunchAtStartup(bool value);
    // The debug-log check box: the settings to restart the service with (Debug becomes Info,
    // anything else Debug), or undefined while the service's settings are not loaded. The check
    // box itself does not change.
    Q_INVOKABLE QVariant debugToggleConfig() const;
    // A choice in the port list: null when it is the configured port (nothing to change: both
    // dialogs close), else the settings to restart the service with; undefined for no option
    // or while the service's settings are not loaded.
    Q_INVOKABLE QVariant portChoice(int index) const;

    // The appearance is this program's, not the service's: usable at once, applied to the
    // window at once and stored (AppearanceController).
    QString appearanceText() const;
    static QStringList appearanceOptions();
    int selectedAppearanceIndex() const;
    // A choice in the appearance list; ignored for no option.
    Q_INVOKABLE void chooseAppearance(int index);

    static QVariantMap toMap(const SDKConfig& config);
    // Throws GeneralError for a map that is no settings of the service.
    static SDKConfig fromMap(const QVariantMap& map);

    QCoro::Task<void> fetch();

signals:
    void changed();

private:
    bool _launchAtStartup = false;
    bool _launchAtStartupReady = false;
    // Until the service answers: log level None, no port. Shown, never sent.
    SDKConfig _config{SDKLogLevel::None, std::nullopt};
    bool _loaded = false;
    QString _loadError;
    std::shared_ptr<bool> _alive;
};

// The restart dialog: sends the new settings, then restarts the service. The restart usually
// drops the link; the program's recovery then closes the dialogs and connects again. A service
// that restarts without dropping the link has still done what was asked: the dialog is no
// longer busy.
class RestartRequestState : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QVariantMap config READ config WRITE setConfig NOTIFY changed)
    Q_PROPERTY(bool busy READ busy NOTIFY changed)
    // A failed send or restart, as "Error: …"; the dialog stays open.
    Q_PROPERTY(QString errorMessage READ errorMessage NOTIFY changed)

public:
    explicit RestartRequestState(QObject* parent = nullptr);
    ~RestartRequestState() override;

    QVariantMap config() const { return _config; }
    void setConfig(const QVariantMap& config);
    bool busy() const { return _busy; }
    QString errorMessage() const { return _errorMessage; }

    Q_INVOKABLE void confirm();
    QCoro::Task<void> apply();

signals:
    void changed();

private:
    QVariantMap _config;
    bool _busy = false;
    QString _errorMessage;
    std::shared_ptr<bool> _alive;
};

} // namespace veltrane
