#pragma once

#include "veltrane_i18n/localized_text.h"

#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QtQml/qqmlregistration.h>

class QJSEngine;
class QQmlEngine;

namespace veltrane {

// Where alerts are raised: screens (QML `AlertCenter.showAlert(message)`) and C++ state holders
// (`AlertCenter::instance().showAlert(message)`) alike. The window's AlertHost registers here,
// listens to alertRequested and shows the message bar.
//
// The request is delivered from the event loop, after the work in progress (a screen being
// built, a binding being evaluated) has finished, so raising an alert is safe from anywhere on
// the interface thread. Requests are delivered in order, so of two alerts raised at once the
// second is the one left showing. An alert raised while no host is registered goes to the log.
//
// An alert raised as a LocalizedText (our own words from the catalogue) follows the language:
// when the language changes while it shows, the host gets it again in the new one
// (alertRetranslated). A plain text is shown as it is.
class AlertCenter : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
    Q_PROPERTY(int hostCount READ hostCount NOTIFY hostCountChanged)

public:
    static AlertCenter& instance();
    static AlertCenter* create(QQmlEngine*, QJSEngine*);

    Q_INVOKABLE void showAlert(const QString& message);
    void showAlert(const LocalizedText& message);
    // Has screen readers speak `message` once, without moving the focus or showing anything:
    // errors and news as they appear, a route that changed its status by itself. The window's
    // AlertHost speaks it through a notification that only assistive technology sees. What is
    // announced in one pass of the event loop is spoken together, each text once.
    Q_INVOKABLE void announce(const QString& message);

    // Called by AlertHost when it is made and when it goes.
    Q_INVOKABLE void attachHost(QObject* host);
    Q_INVOKABLE void detachHost(QObject* host);
    int hostCount() const;

signals:
    // The message bar should show `message`, replacing whatever it shows.
    void alertRequested(const QString& message);
    // The language changed: the alert last requested reads `message` now. The bar, if it still
    // shows that alert, shows the new words in its place (nothing is announced again).
    void alertRetranslated(const QString& message);
    // Screen readers should speak `message`.
    void announcementRequested(const QString& message);
    void hostCountChanged();

private:
    AlertCenter();
    void deliver(const LocalizedText& message);

    QList<QPointer<QObject>> _hosts;
    // The alert last handed to the hosts, for a change of language.
    LocalizedText _lastAlert;
    // Announcements raised since the last delivery, in order.
    QStringList _pendingAnnouncements;
};

} // namespace veltrane
