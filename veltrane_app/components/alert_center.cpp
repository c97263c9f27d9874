#include "veltrane_app/components/alert_center.h"

#include "veltrane_app/components/screen_reader.h"
#include "veltrane_i18n/locale_settings.h"
#include "veltrane_log/logger.h"
#include "veltrane_shared/utils.h"

#include <QJSEngine>
#include <QQmlEngine>
#include <utility>

namespace veltrane {

AlertCenter& AlertCenter::instance() {
    static AlertCenter* center = new AlertCenter();
    return *center;
}

AlertCenter::AlertCenter() {
    connect(&LocaleSettings::instance(), &LocaleSettings::localeChanged, this, [this] {
        if (!_lastAlert.isVerbatim() && hostCount() > 0) {
            emit alertRetranslated(shownText(_lastAlert.render()));
        }
    });
}

AlertCenter* AlertCenter::create(QQmlEngine*, QJSEngine*) {
    AlertCenter* center = &instance();
    QJSEngine::setObjectOwnership(center, QJSEngine::CppOwnership);
    return center;
}

void AlertCenter::showAlert(const QString& message) {
    showAlert(LocalizedText::verbatim(message));
}

void AlertCenter::showAlert(const LocalizedText& message) {
    // Rendered when delivered: a language chosen in between is the one the alert speaks.
    QMetaObject::invokeMethod(
        this, [this, message] { deliver(message); }, Qt::QueuedConnection);
}

void AlertCenter::announce(const QString& message) {
    if (message.isEmpty()) {
        return;
    }
    const QString words = shownText(message);
    // Everything raised in one pass of the event loop is spoken as one utterance, each text
    // once: two announcements in a row would have the second cut off the first.
    if (_pendingAnnouncements.contains(words)) {
        return;
    }
    _pendingAnnouncements.append(words);
    if (_pendingAnnouncements.size() > 1) {
        return;
    }
    QMetaObject::invokeMethod(
        this,
        [this] {
            const QStringList pending = std::exchange(_pendingAnnouncements, {});
            // Without a window there is nobody to speak to; the words only repeat what the
            // screens show, so nothing is lost.
            if (hostCount() > 0 && !pending.isEmpty()) {
                emit announcementRequested(pending.join(QLatin1Char('\n')));
            }
        },
        Qt::QueuedConnection);
}

void AlertCenter::attachHost(QObject* host) {
    if (!host || _hosts.contains(host)) {
        return;
    }
    _hosts.append(host);
    // The window is there: from now on screen readers hear it through our additions too.
    ScreenReaderSupport::install();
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

void AlertCenter::deliver(const LocalizedText& message) {
    if (hostCount() == 0) {
        // No window shows alerts (yet): keep the message in the log rather than lose it.
        logger().error(QStringLiteral("Alert without a window to show it: ") +
                       message.render(AppLocale::en));
        return;
    }
    _lastAlert = message;
    emit alertRequested(shownText(message.render()));
}

} // namespace veltrane
