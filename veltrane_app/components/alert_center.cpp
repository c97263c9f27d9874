#include "veltrane_app/components/alert_center.h"

#include "veltrane_log/logger.h"
#include "veltrane_shared/utils.h"

#include <QJSEngine>
#include <QQmlEngine>

namespace veltrane {

AlertCenter& AlertCenter::instance() {
    static AlertCenter* center = new AlertCenter();
    return *center;
}

AlertCenter* AlertCenter::create(QQmlEngine*, QJSEngine*) {
    AlertCenter* center = &instance();
    QJSEngine::setObjectOwnership(center, QJSEngine::CppOwnership);
    return center;
}

void AlertCenter::showAlert(const QString& message) {
    QMetaObject::invokeMethod(
        this, [this, message] { deliver(message); }, Qt::QueuedConnection);
}

void AlertCenter::announce(const QString& message) {
    QMetaObject::invokeMethod(
        this,
        [this, message] {
            // Without a window there is nobody to speak to; the words only repeat what the
            // screens show, so nothing is lost.
            if (hostCount() > 0 && !message.isEmpty()) {
                emit announcementRequested(shownText(message));
            }
        },
        Qt::QueuedConnection);
}

void AlertCenter::attachHost(QObject* host) {
    if (!host || _hosts.contains(host)) {
        return;
    }
    _hosts.append(host);
    emit hostCountChanged();
}

void AlertCenter::detachHost(QObject* host) {
    if (_hosts.removeAll(host) > 0) {
        emit hostCountChanged();
    }
}

int AlertCenter::hostCount() const {
    int count = 0;
    for (const auto& host : _hosts) {
        count += host ? 1 : 0;
    }
    return count;
}

void AlertCenter::deliver(const QString& message) {
    if (hostCount() == 0) {
        // No window shows alerts (yet): keep the message in the log rather than lose it.
        logger().error(QStringLiteral("Alert without a window to show it: ") + message);
        return;
    }
    emit alertRequested(shownText(message));
}

} // namespace veltrane
