#pragma once

#include <QJSValue>
#include <QObject>
#include <QQmlComponent>
#include <QQuickItem>
#include <QVariantMap>
#include <QtQml/qqmlregistration.h>
#include <functional>

class QJSEngine;
class QQmlEngine;

namespace veltrane {

// Opening modals from any screen, and closing them all.
//
// QML: `Dialogs.showSelectDialog(this, index => ..., options, title, selectedIndex)`. The first
// argument is any item of the calling screen: the dialog opens in its window. Dialogs opened
// here are destroyed once closed.
//
// C++: `Dialogs::instance().closeAll()` closes every open VTModal (each one reports itself here),
// for example when the link to the service is lost. A dialog opened here also goes away with the
// item it was opened from.
class Dialogs : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
    Q_PROPERTY(int openCount READ openCount NOTIFY openCountChanged)

public:
    static Dialogs& instance();
    static Dialogs* create(QQmlEngine*, QJSEngine*);

    // Number of VTModals shown right now.
    int openCount() const { return static_cast<int>(_open.size()); }

    // Asks every open modal to close.
    Q_INVOKABLE void closeAll();

    // Creates `component` (a VTModal) with `properties` in the window of `context`, opens it and
    // returns it; it is destroyed after it closes. Throws a JavaScript error (and returns null)
    // when `context` is not shown in a window or the component cannot be made.
    Q_INVOKABLE QObject* openModal(QQuickItem* context, QQmlComponent* component,
                                   const QVariantMap& properties = {});

    // A modal list of `options` (any values) to choose one from; each row is made by `entry`, a
    // component with `required property var option` and `required property bool selected`.
    // A tap calls `callback(index)` while the dialog is still open; the dialog closes when it
    // answers true. A click outside or Escape closes it without calling back.
    Q_INVOKABLE QObject* showSelectDialogGeneric(QQuickItem* context, const QJSValue& callback,
                                                 const QJSValue& options, QQmlComponent* entry,
                                                 int selectedIndex, const QString& title);

    // A modal list of texts: the selected one (-1: none) in blue; a tap calls `callback(index)`
    // and then closes the dialog.
    Q_INVOKABLE QObject* showSelectDialog(QQuickItem* context, const QJSValue& callback,
                                          const QJSValue& options, const QString& title,
                                          int selectedIndex = -1);

    // Called by VTModal when it shows and when it hides.
    Q_INVOKABLE void modalOpened(QObject* modal);
    Q_INVOKABLE void modalClosed(QObject* modal);

signals:
    void closeAllRequested();
    void openCountChanged();

private:
    Dialogs() = default;
    // Makes, places and opens a modal; `setup` sets its properties before it completes.
    QObject* open(QQuickItem* context, QQmlComponent* component,
                  const std::function<void(QQmlComponent*, QObject*)>& setup);
    // Takes a modal away at once, shown or not.
    void discard(QObject* modal);
    static QQmlEngine* engineFor(QQuickItem* context);
    static QQmlComponent* kitComponent(QQmlEngine* engine, const QString& file);

    // The modals shown right now, in the order they opened.
    QList<QObject*> _open;
};

} // namespace veltrane
