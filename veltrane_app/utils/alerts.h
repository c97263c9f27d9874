#pragma once

#include <QObject>
#include <QString>
#include <QtQml/qqmlregistration.h>

class QQmlEngine;
class QJSEngine;

namespace veltrane {

// Where state holders raise alerts; the window's message bar listens to it.
class AlertCenter : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
public:
    static AlertCenter& instance();
    static AlertCenter* create(QQmlEngine*, QJSEngine*);

    Q_INVOKABLE void show(const QString& message) { Q_EMIT alertRequested(message); }

signals:
    void alertRequested(const QString& message);

private:
    AlertCenter() = default;
};

// Shows `message` in the window's message bar (a newer alert replaces the older at once).
inline void showAlert(const QString& message) {
    AlertCenter::instance().show(message);
}

} // namespace veltrane
