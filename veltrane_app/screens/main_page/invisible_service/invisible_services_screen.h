#pragma once

#include "veltrane_app/screens/main_page/invisible_service/invisible_service_list_model.h"

#include <QObject>
#include <QVariantMap>
#include <QtQml/qqmlregistration.h>
#include <chrono>

namespace veltrane {

// The decisions and actions of the Invisible Services screen. The page holds one:
//
//   InvisibleServicesScreen { id: screen }
//   Repeater { model: screen.services; ... }
//
// Made with the page, it loads the service list 10 ms later; destroyed with the page, it clears
// the ready flag 10 ms later, so the next visit starts on the loading indicator again.
class InvisibleServicesScreen : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(bool ready READ ready NOTIFY changed)
    // The list has been fetched and holds no service: the page shows the no-service text.
    Q_PROPERTY(bool empty READ empty NOTIFY changed)
    // The list could not be loaded: the page shows why and a button to try again instead of
    // its loading indicator.
    Q_PROPERTY(QString loadError READ loadError NOTIFY changed)
    Q_PROPERTY(veltrane::InvisibleServiceListModel* services READ services CONSTANT)

public:
    explicit InvisibleServicesScreen(QObject* parent = nullptr);
    ~InvisibleServicesScreen() override;

    bool ready() const;
    bool empty() const;
    QString loadError() const;
    InvisibleServiceListModel* services() { return &_services; }

    // "Try again" after a failed load: loads the list once more, without waiting.
    Q_INVOKABLE void reload();
    // The tunnel button: starts or stops the service's tunnel, without waiting.
    Q_INVOKABLE void toggleTunnel(const QString& serviceId);
    // "Open": hands the service's local address to the browser. A refused address (not an http
    // or https address with a host) or a failing opener shows an alert.
    Q_INVOKABLE void openService(const QString& serviceId);
    // The service information dialog's texts: title, name, organization, status, localUri.
    Q_INVOKABLE QVariantMap serviceInfo(const QString& serviceId) const;

    // The pause before loading and before clearing.
    static constexpr std::chrono::milliseconds deferral{10};

signals:
    void changed();

private:
    InvisibleServiceListModel _services;
};

} // namespace veltrane
