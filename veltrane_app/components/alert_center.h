#pragma once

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
class AlertCenter : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
    Q_PROPERTY(int hostCount READ hostCount NOTIFY hostCountChanged)

public:
    static AlertCenter& instance();
    static AlertCenter* create(QQmlEngine*, QJSEngine*);

    Q_INVOKABLE void showAlert(const QString& message);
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
    // Screen readers should speak `message`.
    void announcementRequested(const QString& message);
    void hostCountChanged();

private:
    AlertCenter() = default;
    void deliver(const QString& message);

    QList<QPointer<QObject>> _hosts;
    // Announcements raised since the last delivery, in order.
    QStringList _pendingAnnouncements;
};

} // namespace veltrane
