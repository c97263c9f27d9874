#include "veltrane_app/components/screen_reader.h"

#include "veltrane_app/components/alert_center.h"

#include <QAccessible>
#include <QGuiApplication>
#include <QPointer>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTimer>
#include <algorithm>
#include <QtQuick/private/qaccessiblequickitem_p.h>

namespace veltrane {

namespace {

bool isObscured(const QObject* field) {
    // TextInput.Normal is 0; Password, NoEcho and PasswordEchoOnEdit all hide what was typed.
    const QVariant mode = field->property("echoMode");
    return mode.isValid() && mode.toInt() != 0;
}

// A single-line text field (TextInput, TextField) as assistive technology sees it.
class TextFieldAccessible : public QAccessibleQuickItem {
public:
    using QAccessibleQuickItem::QAccessibleQuickItem;

    QString text(QAccessible::Text kind) const override {
        if (kind == QAccessible::Value && role() == QAccessible::EditableText) {
            return ScreenReaderSupport::fieldValue(object());
        }
        const QString text = QAccessibleQuickItem::text(kind);
        // Qt blanks a password field's name; what the field is for is then in its description
        // (the placeholder, which the kit's fields fill with their label).
        if (kind == QAccessible::Name && text.isEmpty()) {
            return QAccessibleQuickItem::text(QAccessible::Description);
        }
        return text;
    }

    // The field's text has one look, so it is one run: a screen reader that walks the runs to
    // read a line (Orca does, on focus) finds the text instead of an empty run at the caret.
    QString attributes(int offset, int* startOffset, int* endOffset) const override {
        const int count = characterCount();
        if (offset < 0 || offset > count) {
            *startOffset = *endOffset = -1;
            return {};
        }
        *startOffset = 0;
        *endOffset = count;
        return {};
    }

    // A mask is one run of the same character: a character is one of them, and every larger
    // unit (word, line, ...) is the whole mask. Qt's own walk through the text hangs on a mask
    // of bullets for some units, so a masked field answers itself.
    QString textAtOffset(int offset, QAccessible::TextBoundaryType unit, int* startOffset,
                         int* endOffset) const override {
        if (!isObscured(object())) {
            return QAccessibleQuickItem::textAtOffset(offset, unit, startOffset, endOffset);
        }
        return maskAround(offset, unit, startOffset, endOffset);
    }
    QString textBeforeOffset(int offset, QAccessible::TextBoundaryType unit, int* startOffset,
                             int* endOffset) const override {
        if (!isObscured(object())) {
            return QAccessibleQuickItem::textBeforeOffset(offset, unit, startOffset, endOffset);
        }
        if (unit == QAccessible::CharBoundary) {
            return maskAround(offset - 1, unit, startOffset, endOffset);
        }
        *startOffset = *endOffset = 0;
        return {};
    }
    QString textAfterOffset(int offset, QAccessible::TextBoundaryType unit, int* startOffset,
                            int* endOffset) const override {
        if (!isObscured(object())) {
            return QAccessibleQuickItem::textAfterOffset(offset, unit, startOffset, endOffset);
        }
        if (unit == QAccessible::CharBoundary) {
            return maskAround(offset + 1, unit, startOffset, endOffset);
        }
        *startOffset = *endOffset = characterCount();
        return {};
    }

    void setText(QAccessible::Text kind, const QString& value) override {
        // A masked field never hands out its text, and it takes none it could not show back.
        if (kind == QAccessible::Value && isObscured(object())) {
            return;
        }
        QAccessibleQuickItem::setText(kind, value);
    }

private:
    QString maskAround(int offset, QAccessible::TextBoundaryType unit, int* startOffset,
                       int* endOffset) const {
        const QString mask = ScreenReaderSupport::fieldValue(object());
        const int count = static_cast<int>(mask.size());
        if (offset < 0 || offset >= count) {
            *startOffset = *endOffset = std::clamp(offset, 0, count);
            return {};
        }
        if (unit == QAccessible::CharBoundary) {
            *startOffset = offset;
            *endOffset = offset + 1;
            return mask.mid(offset, 1);
        }
        *startOffset = 0;
        *endOffset = count;
        return mask;
    }
};

QAccessibleInterface* textFieldFactory(const QString&, QObject* object) {
    if (!object || !object->inherits("QQuickTextInput")) {
        return nullptr;
    }
    return new TextFieldAccessible(static_cast<QQuickItem*>(object));
}

// Forwards every accessibility event to the platform bridge, and speaks what the bridge
// delivers in a form the screen reader drops: a new name or description of the focused control.
QPointer<QObject> lastSpokenFor;
QString lastSpoken;

void speakFocusedChange(QAccessibleEvent* event) {
    if (event->type() != QAccessible::NameChanged && event->type() != QAccessible::DescriptionChanged) {
        return;
    }
    QObject* source = event->object();
    if (!source || source != QGuiApplication::focusObject()) {
        return;
    }
    QAccessibleInterface* iface = event->accessibleInterface();
    if (!iface || !iface->isValid()) {
        return;
    }
    const QString words = iface->text(event->type() == QAccessible::NameChanged ? QAccessible::Name
                                                                                : QAccessible::Description);
    if (words.isEmpty() || (source == lastSpokenFor && words == lastSpoken)) {
        return;
    }
    lastSpokenFor = source;
    lastSpoken = words;
    AlertCenter::instance().announce(words);
}

// Screens being built right now (ScreenReaderSupport::screenChanged).
int buildingScreens = 0;

// What a screen reports of itself while it is being built and no one can see it yet: its
// objects made, shown, named and described. The focus, states, text and notifications
// (announcements) still pass.
bool heldBackWhileBuilding(QAccessibleEvent* event) {
    switch (event->type()) {
    case QAccessible::ObjectCreated:
    case QAccessible::ObjectShow:
    case QAccessible::ObjectHide:
    case QAccessible::NameChanged:
    case QAccessible::DescriptionChanged: {
        QAccessibleInterface* iface = event->accessibleInterface();
        return !iface || iface->role() != QAccessible::Notification;
    }
    default:
        return false;
    }
}

void updateHandler(QAccessibleEvent* event) {
    if (buildingScreens > 0 && heldBackWhileBuilding(event)) {
        return;
    }
    speakFocusedChange(event);
    // The bridge is reached through Qt's own path, with this handler out of the way for the call.
    QAccessible::installUpdateHandler(nullptr);
    QAccessible::updateAccessibility(event);
    QAccessible::installUpdateHandler(&updateHandler);
}

// Sends `kind` for every object directly below each window, as assistive technology knows
// them (the window's accessible children).
void reportWindowChildren(QAccessible::Event kind) {
    for (QWindow* window : QGuiApplication::topLevelWindows()) {
        if (!qobject_cast<QQuickWindow*>(window) || !window->isVisible()) {
            continue;
        }
        QAccessibleInterface* root = QAccessible::queryAccessibleInterface(window);
        if (!root) {
            continue;
        }
        QList<QObject*> children;
        for (int i = 0, count = root->childCount(); i < count; ++i) {
            if (QAccessibleInterface* child = root->child(i); child && child->isValid()) {
                children << child->object();
            }
        }
        for (QObject* child : std::as_const(children)) {
            QAccessibleEvent event(child, kind);
            QAccessible::updateAccessibility(&event);
        }
    }
}

} // namespace

void ScreenReaderSupport::screenWillChange() {
    if (!QAccessible::isActive()) {
        return;
    }
    reportWindowChildren(QAccessible::ObjectDestroyed);
    // Until the new screen is built (screenChanged), its own reports of its objects being made
    // and set up are held back: they arrive before the objects have their place, and a screen
    // reader would work through hundreds of them, seconds behind the person, before it got to
    // the new screen.
    ++buildingScreens;
}

void ScreenReaderSupport::screenChanged() {
    if (buildingScreens == 0) {
        return;
    }
    // The screens build in the bindings that the change set off; the new objects are there
    // once this pass of the event loop is over.
    QTimer::singleShot(0, qApp, [] {
        --buildingScreens;
        reportWindowChildren(QAccessible::ObjectCreated);
    });
}

void ScreenReaderSupport::install() {
    static bool installed = false;
    if (installed) {
        return;
    }
    installed = true;
    // Asked before Qt Quick's own factory (the newest factory is asked first).
    QAccessible::installFactory(&textFieldFactory);
    QAccessible::installUpdateHandler(&updateHandler);
}

QString ScreenReaderSupport::fieldValue(const QObject* field) {
    if (!field) {
        return {};
    }
    if (isObscured(field)) {
        // What the field shows: one mask character per typed one (nothing for NoEcho).
        return field->property("displayText").toString();
    }
    return field->property("text").toString();
}

} // namespace veltrane
