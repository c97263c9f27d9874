#pragma once

#include "veltrane_i18n/localized_text.h"
#include "veltrane_models/route_model.h"
#include "veltrane_models/tenant_access_model.h"

#include <QObject>
#include <QtQml/qqmlregistration.h>
#include <optional>
#include <qcoro/qcorotask.h>

class QQmlEngine;
class QJSEngine;

namespace veltrane {

// The state behind the Invisible Services screen: the organisation's services the user may
// reach, and the action that opens or closes the tunnel to one of them.
class InvisibleServiceProvider : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
    Q_PROPERTY(bool isReady READ isReady NOTIFY changed)
    Q_PROPERTY(QString loadError READ loadError NOTIFY changed)

public:
    static InvisibleServiceProvider& instance();
    static InvisibleServiceProvider* create(QQmlEngine*, QJSEngine*);

    // Loads the user's services. A failed load leaves isReady false and the previous list in
    // place and sets loadError (the platform's own text for its refusals); the screen shows it
    // with a way to try again. Only a lost link goes to the caller: the window shows that.
    QCoro::Task<void> fetchData();
    // Starts the service's tunnel when it has none (or only an inactive one), else stops that
    // route. A refused start ends in an alert; a failed stop goes to the caller. The tunnel's
    // later statuses arrive as route events through the route table.
    QCoro::Task<void> connectOrDisconnect(VeltraneTenantAccess access);
    Q_INVOKABLE void clearReadyState();
    // Back to the state at process start, without notifying (at reboot).
    void reset();

    // The tunnel route of a service in the route table (the last one in table order), if any.
    static std::optional<VeltraneRoute> serviceRoute(const QString& serviceId);
    // The status of a service's tunnel; ROUTE_INACTIVE when it has no route.
    static UserRouteStatus tunnelStatus(const QString& serviceId);

    bool isReady() const { return _isReady; }
    // Why the last load failed; empty while loading and after a load that worked.
    QString loadError() const { return _loadError.render(); }
    const QList<VeltraneTenantAccess>& tenantAccesses() const { return _tenantAccesses; }

signals:
    void changed();

private:
    InvisibleServiceProvider() = default;

    bool _isReady = false;
    LocalizedText _loadError;
    QList<VeltraneTenantAccess> _tenantAccesses;
};

} // namespace veltrane
