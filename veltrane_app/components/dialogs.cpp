#include "veltrane_app/components/dialogs.h"

#include "veltrane_log/logger.h"

#include <QJSEngine>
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
}

void Dialogs::modalOpened() {
    ++_openCount;
    emit openCountChanged();
}

void Dialogs::modalClosed() {
    if (_openCount == 0) {
        return;
    }
    --_openCount;
    emit openCountChanged();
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
                       const std::function<void(QObject*)>& setup) {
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
    QQmlContext* creationContext = component->creationContext();
    QObject* modal =
        component->beginCreate(creationContext ? creationContext : qmlContext(context));
    if (!modal) {
        engine->throwError(QStringLiteral("Cannot open a dialog: ") + component->errorString());
        return nullptr;
    }
    QQuickItem* host = context->window()->contentItem();
    modal->setParent(host);
    modal->setProperty("parent", QVariant::fromValue(host));
    setup(modal);
    component->completeCreate();
    QJSEngine::setObjectOwnership(modal, QJSEngine::CppOwnership);
    connect(modal, SIGNAL(closed()), modal, SLOT(deleteLater()));
    QMetaObject::invokeMethod(modal, "open");
    return modal;
}

QObject* Dialogs::openModal(QQuickItem* context, QQmlComponent* component,
                            const QVariantMap& properties) {
    return open(context, component, [&properties](QObject* modal) {
        for (auto it = properties.cbegin(); it != properties.cend(); ++it) {
            modal->setProperty(it.key().toUtf8().constData(), it.value());
        }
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
    QObject* modal = open(context, dialog, [&](QObject* made) {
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
