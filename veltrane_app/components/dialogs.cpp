#include "veltrane_app/components/dialogs.h"

#include "veltrane_log/logger.h"

#include <QJSEngine>
#include <QPointer>
#include <QQmlContext>
#include <QQmlEngine>
#include <QQuickWindow>

namespace veltrane {

Dialogs& Dialogs::instance() {
    static Dialogs* dialogs = new Dialogs();
    return *dialogs;
}

Dialogs* Dialogs::create(QQmlEngine*, QJSEngine*) {
    Dialogs* dialogs = &instance();
    QJSEngine::setObjectOwnership(dialogs, QJSEngine::CppOwnership);
    return dialogs;
}

void Dialogs::closeAll() {
    emit closeAllRequested();
    // Closed from here rather than by each modal's own handler: a modal whose screen's context
    // is being torn down no longer runs its handlers, and must close all the same.
    QList<QPointer<QObject>> open;
    for (QObject* modal : _open) {
        open.append(modal);
    }
    for (const QPointer<QObject>& modal : open) {
        if (modal) {
            QMetaObject::invokeMethod(modal, "close");
        }
    }
}

void Dialogs::modalOpened(QObject* modal) {
    if (!modal || _open.contains(modal)) {
        return;
    }
    _open.append(modal);
    // A modal destroyed while shown (its window closed, its screen went away) is counted out
    // even when its own handlers can no longer run.
    connect(modal, &QObject::destroyed, this, [this, modal] {
        if (_open.removeAll(modal) > 0) {
            emit openCountChanged();
        }
    });
    emit openCountChanged();
}

void Dialogs::modalClosed(QObject* modal) {
    if (_open.removeAll(modal) > 0) {
        disconnect(modal, &QObject::destroyed, this, nullptr);
        emit openCountChanged();
    }
}

QQmlEngine* Dialogs::engineFor(QQuickItem* context) {
    QQmlEngine* engine = context ? qmlEngine(context) : nullptr;
    if (!engine) {
        // Without an item made by QML there is no engine to raise the error in.
        logger().error(QStringLiteral("Cannot open a dialog without a context item"));
    }
    return engine;
}

QQmlComponent* Dialogs::kitComponent(QQmlEngine* engine, const QString& file) {
    // The engine caches what it compiled, so making the component per dialog is cheap; the
    // dialog that uses it takes it over.
    return new QQmlComponent(engine, QUrl(QStringLiteral("qrc:/Veltrane/Components/") + file));
}

QObject* Dialogs::open(QQuickItem* context, QQmlComponent* component,
                       const std::function<void(QQmlComponent*, QObject*)>& setup) {
    QQmlEngine* engine = engineFor(context);
    if (!engine) {
        return nullptr;
    }
    if (!context->window()) {
        engine->throwError(
            QStringLiteral("Cannot open a dialog: the context item is not shown in a window"));
        return nullptr;
    }
    if (!component || !component->isReady()) {
        engine->throwError(QStringLiteral("Cannot open a dialog: ") +
                           (component ? component->errorString() : QStringLiteral("no component")));
        return nullptr;
    }
    // A component declared inside a screen needs that screen's context for its names. One made
    // from a file needs none of the opener's: it gets the engine's, which outlives any screen,
    // so the dialog keeps working whatever happens to the item that opened it.
    QQmlContext* creationContext = component->creationContext();
    QObject* modal =
        component->beginCreate(creationContext ? creationContext : engine->rootContext());
    if (!modal) {
        engine->throwError(QStringLiteral("Cannot open a dialog: ") + component->errorString());
        return nullptr;
    }
    QQuickItem* host = context->window()->contentItem();
    modal->setParent(host);
    modal->setProperty("parent", QVariant::fromValue(host));
    setup(component, modal);
    component->completeCreate();
    QJSEngine::setObjectOwnership(modal, QJSEngine::CppOwnership);
    connect(modal, SIGNAL(closed()), modal, SLOT(deleteLater()));
    // A dialog belongs to the screen it was opened from: when that screen goes (the link to the
    // service was lost and the loading screen took its place), so does the dialog, before
    // anything can reach a callback or a name of the screen that is no more.
    connect(context, &QObject::destroyed, modal, [this, modal] { discard(modal); });
    QMetaObject::invokeMethod(modal, "open");
    return modal;
}

void Dialogs::discard(QObject* modal) {
    if (_open.removeAll(modal) > 0) {
        emit openCountChanged();
    }
    // Not closed: the exit transition would run in the context of the screen being torn down.
    modal->deleteLater();
}

QObject* Dialogs::openModal(QQuickItem* context, QQmlComponent* component,
                            const QVariantMap& properties) {
    // Given as initial properties, the caller's values replace the component's declared ones,
    // bindings included, instead of being overwritten by them when the dialog completes.
    return open(context, component, [&properties](QQmlComponent* made, QObject* modal) {
        made->setInitialProperties(modal, properties);
    });
}

QObject* Dialogs::showSelectDialogGeneric(QQuickItem* context, const QJSValue& callback,
                                          const QJSValue& options, QQmlComponent* entry,
                                          int selectedIndex, const QString& title) {
    QQmlEngine* engine = engineFor(context);
    if (!engine) {
        return nullptr;
    }
    auto* dialog = kitComponent(engine, QStringLiteral("SelectDialog.qml"));
    QObject* modal = open(context, dialog, [&](QQmlComponent*, QObject* made) {
        made->setProperty("title", title);
        made->setProperty("entry", QVariant::fromValue(entry));
        made->setProperty("selectedIndex", selectedIndex);
        // Written through JavaScript, so functions and arrays of objects arrive as they are.
        QJSValue wrapper = engine->toScriptValue(made);
        wrapper.setProperty(QStringLiteral("options"), options);
        wrapper.setProperty(QStringLiteral("callback"), callback);
    });
    if (modal) {
        dialog->setParent(modal);
    } else {
        delete dialog;
    }
    return modal;
}

QObject* Dialogs::showSelectDialog(QQuickItem* context, const QJSValue& callback,
                                   const QJSValue& options, const QString& title,
                                   int selectedIndex) {
    QQmlEngine* engine = engineFor(context);
    if (!engine) {
        return nullptr;
    }
    // The caller's callback runs, then the dialog closes whatever it answered.
    const QJSValue closing =
        engine
            ->evaluate(QStringLiteral("(function(callback) { return function(index) {"
                                      " callback(index); return true } })"))
            .call({callback});
    auto* entry = kitComponent(engine, QStringLiteral("SelectTextEntry.qml"));
    QObject* modal =
        showSelectDialogGeneric(context, closing, options, entry, selectedIndex, title);
    if (modal) {
        entry->setParent(modal);
    } else {
        delete entry;
    }
    return modal;
}

} // namespace veltrane
