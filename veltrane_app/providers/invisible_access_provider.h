#pragma once

#include "veltrane_client/privacy_route.h"
#include "veltrane_models/node_model.h"
#include "veltrane_models/route_constraint_model.h"
#include "veltrane_models/route_model.h"

#include <QObject>
#include <QPointer>
#include <QStringList>
#include <QWindow>
#include <QtQml/qqmlregistration.h>
#include <array>
#include <optional>
#include <qcoro/qcorotask.h>

class QQmlEngine;
class QJSEngine;

namespace veltrane {

// The state behind the Invisible Access screen: nodes by role, the route constraint being
// composed, the two connection switches and the one action that starts or stops the route.
class InvisibleAccessProvider : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
    Q_PROPERTY(bool isReady READ isReady NOTIFY changed)
    Q_PROPERTY(bool autoReconnect READ autoReconnect NOTIFY changed)
    Q_PROPERTY(bool killSwitch READ killSwitch NOTIFY changed)
    Q_PROPERTY(bool showCustomNodes READ showCustomNodes NOTIFY changed)
    Q_PROPERTY(bool canToggleMap READ canToggleMap NOTIFY changed)

public:
    static InvisibleAccessProvider& instance();
    static InvisibleAccessProvider* create(QQmlEngine*, QJSEngine*);

    QCoro::Task<void> fetchData();
    UserRouteStatus status() const;
    void onStatusChanged();

    const VeltraneNodeList& getNodePool(NodeRole role) const;
    const QStringList& getCountryPool(NodeRole role) const;
    VeltraneNode getNodeByIP(const QString& address) const;
    std::optional<QString> getConnectedNodeIP(NodeRole role) const;
    std::optional<NodeRole> getNodeRole(const VeltraneNode& node) const;
    void setNodeConstraint(NodeRole role, VeltraneNodeConstraint constraint);
    Q_INVOKABLE void toggleCustomNodes();

    // The window whose size the map toggle changes (set by the main window).
    void setWindow(QWindow* window);
    QWindow* window() const { return _window; }
    // True when the window is wider than 800: room for the map column (800 itself is not).
    Q_INVOKABLE bool screenBigEnoughForMap() const;
    // Shrinks a window that shows the map to 600 x 720, else widens it to 1200 x 720. Does not
    // notify: the screens follow the window's width (windowWidthChanged).
    Q_INVOKABLE void toggleMap();
    void setCanToggleMap(bool value);
    Q_INVOKABLE void setKillSwitch(bool value);
    Q_INVOKABLE void setAutoRetry(bool value);
    QCoro::Task<void> connectOrDisconnect();
    Q_INVOKABLE void clearReadyState();
    void reset();
    void clearInvisibleAccess();

    bool isReady() const { return _isReady; }
    bool autoReconnect() const { return _autoReconnect; }
    bool killSwitch() const { return _killSwitch; }
    bool showCustomNodes() const { return _showCustomNodes; }
    // Not while maximised, and not on a screen with no room for the map.
    bool canToggleMap() const;
    const VeltraneRouteConstraint& routeConstraint() const { return _routeConstraint; }
    const VeltraneNodeList& allNodes() const { return _allNodes; }

signals:
    void changed();
    // The window's logical width changed (the screens decide again whether the map fits).
    void windowWidthChanged();

private:
    InvisibleAccessProvider() = default;

    bool _isReady = false;
    bool _autoReconnect = false;
    bool _killSwitch = false;
    bool _showCustomNodes = false;
    bool _canToggleMap = true;
    VeltraneRouteConstraint _routeConstraint;
    VeltraneNodeList _allNodes;
    std::array<VeltraneNodeList, 5> _nodePools;
    std::array<QStringList, 5> _countryPools;
    QPointer<QWindow> _window;
    QMetaObject::Connection _windowWidth;
};

} // namespace veltrane
