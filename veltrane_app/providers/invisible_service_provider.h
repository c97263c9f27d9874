#pragma once

#include "veltrane_models/route_model.h"
#include "veltrane_models/tenant_access_model.h"

#include <QObject>
#include <QtQml/qqmlregistration.h>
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

public:
    static InvisibleServiceProvider& instance();
    static InvisibleServiceProvider* create(QQmlEngine*, QJSEngine*);

    QCoro::Task<void> fetchData();
    QCoro::Task<void> connectOrDisconnect(VeltraneTenantAccess access);
    Q_INVOKABLE void clearReadyState();
    void reset();

    // The status of a service's tunnel; ROUTE_INACTIVE when it has no route.
    static UserRouteStatus tunnelStatus(const QString& serviceId);

    bool isReady() const { return _isReady; }
    const QList<VeltraneTenantAccess>& tenantAccesses() const { return _tenantAccesses; }

signals:
    void changed();

private:
    InvisibleServiceProvider() = default;

    bool _isReady = false;
    QList<VeltraneTenantAccess> _tenantAccesses;
};

} // namespace veltrane
