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
// Settings of the service travel to the restart dialog as a map {logLevel, sdkNodePort}
// (sdkNodePort null for "Automatic").
class SettingsContentState : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(bool launchAtStartup READ launchAtStartup NOTIFY changed)
    // Ticked when the service logs at level Debug.
    Q_PROPERTY(bool debugLog READ debugLog NOTIFY changed)
    // "Automatic" or the configured port.
    Q_PROPERTY(QString portText READ portText NOTIFY changed)
    // The port choice's options: "Automatic", "3001", "443".
    Q_PROPERTY(QStringList portOptions READ portOptions CONSTANT)
    // The option of the configured port; "Automatic" for none or a port not among the options.
    Q_PROPERTY(int selectedPortIndex READ selectedPortIndex NOTIFY changed)
    // Both answers are in (they are shown together).
    Q_PROPERTY(bool loaded READ loaded NOTIFY changed)

public:
    explicit SettingsContentState(QObject* parent = nullptr);
    ~SettingsContentState() override;

    bool launchAtStartup() const { return _launchAtStartup; }
    bool debugLog() const { return _config.logLevel == SDKLogLevel::Debug; }
    QString portText() const;
    static QStringList portOptions();
    int selectedPortIndex() const;
    bool loaded() const { return _loaded; }
    const SDKConfig& config() const { return _config; }

    // Reads start at login and the service's settings, after a short pause so the dialog shows
    // first. The pause is shorter in tests.
    Q_INVOKABLE void load();
    static void setLoadDelay(std::chrono::milliseconds delay);

    // The start-at-login check box: registers or removes the program, shows the value at once.
    Q_INVOKABLE void setLaunchAtStartup(bool value);
    // The debug-log check box: the settings to restart the service with (Debug becomes Info,
    // anything else Debug). The check box itself does not change.
    Q_INVOKABLE QVariantMap debugToggleConfig() const;
    // A choice in the port list: undefined (null) when it is the configured port (nothing to
    // change: both dialogs close), else the settings to restart the service with.
    Q_INVOKABLE QVariant portChoice(int index) const;

    static QVariantMap toMap(const SDKConfig& config);
    // Throws GeneralError for a map that is no settings of the service.
    static SDKConfig fromMap(const QVariantMap& map);

    QCoro::Task<void> fetch();

signals:
    void changed();

private:
    bool _launchAtStartup = false;
    // Until the service answers: log level None, no port.
    SDKConfig _config{SDKLogLevel::None, std::nullopt};
    bool _loaded = false;
    std::shared_ptr<bool> _alive;
};

// The restart dialog: sends the new settings, then restarts the service. The restart drops
// the link; the program's recovery then closes the dialogs and connects again.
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
