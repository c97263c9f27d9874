#pragma once

#include "veltrane_app/utils/burst_log.h"
#include "veltrane_client/route_table.h"
#include "veltrane_i18n/localized_text.h"
#include "veltrane_models/route_model.h"
#include "veltrane_models/service_model.h"

#include <QHash>
#include <QObject>
#include <QtQml/qqmlregistration.h>
#include <map>
#include <optional>
#include <qcoro/qcorotask.h>
#include <vector>

class QQmlEngine;
class QJSEngine;

namespace veltrane {

// The client's view of the service as a whole: the pre-boot error that replaces every screen
// while it is set, and the table of routes the service runs, kept current from its events.
//
// The pre-boot error is kept as what it is made of and shown in the language of the moment:
// changing the language while it shows changes it too (the service's own words excepted).
class GlobalProvider : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
    Q_PROPERTY(QString preBootError READ preBootErrorText NOTIFY changed)
    Q_PROPERTY(bool hasPreBootError READ hasPreBootError NOTIFY changed)
    Q_PROPERTY(bool hasPrivacyRoute READ hasPrivacyRoute NOTIFY changed)
    Q_PROPERTY(bool anyServiceActive READ isAnyServiceActive NOTIFY changed)

public:
    static GlobalProvider& instance();
    static GlobalProvider* create(QQmlEngine*, QJSEngine*);

    void init(const ServiceInfo& serviceInfo);
    QCoro::Task<void> fetchRouteTable();
    // A route status event: the route is read anew and the table, the screens and the desktop
    // notification follow. Reads are coalesced per route: while one is under way, later events
    // for that route only leave their status to be read once more when it returns, so a flood
    // of events costs a handful of requests and never queues the user's own behind it. Each
    // read notifies the status of the newest event it stands for.
    void onRouteStatusEvent(const UserRouteEventArgs& args);
    // Route reads sent for events since the process started (for diagnostics and tests).
    int routeReadsSent() const { return _routeReadsSent; }
    // Routes whose read is under way right now.
    int routeReadsUnderWay() const { return static_cast<int>(_readsUnderWay.size()); }
    void dispatchSendNotification(UserRouteStatus status);

    std::optional<VeltraneRoute> getPrivacyRoute() const;
    // Service id -> route over all service routes; a later route in table order wins.
    std::map<QString, VeltraneRoute> getServiceRoutes() const;
    bool isAnyServiceActive() const;

    // Words as they are (the service's own), or a text of ours.
    void setPrebootError(const QString& text);
    void setPrebootError(const LocalizedText& text);
    void setAppCrash();
    // The link to the service is lost. While a route was starting, up or being rebuilt, the
    // desktop's last notification may still say "Connected": one notification says that
    // protection can no longer be confirmed, and once a later boot has the route table again
    // (signed in), the route's status is notified as it then is.
    void notifyLinkLost();
    // Called by the boot once the user is signed in; see notifyLinkLost.
    void notifyRecoveredStatus();
    void reset();

    // The pre-boot error in the current language; none while there is none.
    std::optional<QString> preBootError() const;
    QString preBootErrorText() const { return preBootError().value_or(QString()); }
    bool hasPreBootError() const { return _preBootError.has_value(); }
    bool hasPrivacyRoute() const { return getPrivacyRoute().has_value(); }

    // The routes in the order their ids were first added.
    QList<VeltraneRoute> routes() const;

    // The text shown for a route status ("Connected", ...) in the current language.
    static QString statusText(UserRouteStatus status);
    // The desktop's notification category for a status: network.connected, .disconnected,
    // .error for a route that broke and is being rebuilt, plain "network" on the way up or down.
    static QString notificationCategory(UserRouteStatus status);

signals:
    void changed();

private:
    GlobalProvider();
    QCoro::Task<void> readRoutes(UserRouteEventArgs args, int generation);
    void applyRouteEvent(const UserRouteEventArgs& args, const std::optional<VeltraneRoute>& route);

    std::optional<LocalizedText> _preBootError;
    bool _routeTableLoaded = false;
    bool _recoveryNoticeOwed = false;
    RouteTable _table;
    // Routes whose read is under way, with the newest event that came in meanwhile (if any).
    QHash<qint64, std::optional<UserRouteEventArgs>> _readsUnderWay;
    // Bumped by reset(): reads of an older link leave the table alone.
    int _readGeneration = 0;
    int _routeReadsSent = 0;
    BurstLog _readFailures;
};

} // namespace veltrane
