// The kit as a screen reader and a keyboard-only user meet it: role, name, description and
// state of every kind of control through the accessibility interfaces Qt hands to assistive
// technology, the focus when dialogs and menus open and close, alerts that reach a screen reader
// and focus rings that can be seen.
//
// Assistive technology that starts while a window is shown makes Qt 6.4's controls rewrite
// their accessibility (roles, names, descriptions). The offscreen platform has no assistive
// technology, so each scene is first built and then accessibility is switched on, as a screen
// reader starting at that moment does: what the tests read is what Orca would read.

#include "veltrane_app/components/alert_center.h"
#include "veltrane_app/components/dialogs.h"
#include "veltrane_app/components/screen_reader.h"
#include "veltrane_app/components/vt_theme.h"

#include <QAccessible>
#include <QDir>
#include <QGuiApplication>
#include <QQmlEngine>
#include <QQmlExtensionPlugin>
#include <QQuickItem>
#include <QQuickView>
#include <QSignalSpy>
#include <QTest>
#include <cmath>

#include "kit_scene.h"

Q_IMPORT_QML_PLUGIN(Veltrane_ComponentsPlugin)

namespace {

using kit_test::Scene;

// A screen reader starts now: every control on screen sets up its accessibility as Qt 6.4 does
// for assistive technology.
void screenReaderStarts() {
    QAccessible::setActive(true);
}

QAccessibleInterface* accessible(QQuickItem* item) {
    return item ? QAccessible::queryAccessibleInterface(item) : nullptr;
}

// The Accessible attached object of an item (its QObject child), for what the interfaces do not
// tell: whether the item is left out of the tree, and when its checked state changes.
QObject* attachedAccessible(QQuickItem* item) {
    for (QObject* child : item->children()) {
        if (child->inherits("QQuickAccessibleAttached")) {
            return child;
        }
    }
    return nullptr;
}

bool ignored(QQuickItem* item) {
    QObject* attached = item ? attachedAccessible(item) : nullptr;
    return attached && attached->property("ignored").toBool();
}

// Relative luminance and contrast ratio as WCAG 2.1 defines them.
double luminance(const QColor& colour) {
    const auto channel = [](double c) {
        return c <= 0.03928 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
    };
    return 0.2126 * channel(colour.redF()) + 0.7152 * channel(colour.greenF()) +
           0.0722 * channel(colour.blueF());
}

double contrast(const QColor& a, const QColor& b) {
    const double la = luminance(a);
    const double lb = luminance(b);
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

QPoint scenePoint(QQuickItem* item, qreal x, qreal y) {
    return item->mapToScene(QPointF(x, y)).toPoint();
}

// Sentinel for "not checked": what Qt 6.4 itself gives here is not the kit's to decide.
const QString kAny = QStringLiteral("\x01any");

} // namespace

class TestComponentAccessibility : public QObject {
    Q_OBJECT

private slots:
    void cleanup() { QTRY_COMPARE(veltrane::Dialogs::instance().openCount(), 0); }

    void everyKindOfControl_data() {
        QTest::addColumn<QString>("item");
        QTest::addColumn<int>("role");
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("description");
        // -1: not checkable; 0 or 1: the checked state a check box shows.
        QTest::addColumn<int>("checked");
        QTest::addColumn<bool>("selected");
        // An action a screen reader can trigger, empty for none to check.
        QTest::addColumn<QString>("action");

        const QString press = QAccessibleActionInterface::pressAction();
        const QString toggle = QAccessibleActionInterface::toggleAction();
        // The label reaches every field through its description; Qt 6.4 blanks the name of a
        // password field whatever it is given.
        QTest::newRow("input") << "emailInput" << int(QAccessible::EditableText) << "Your email"
                               << "Your email" << -1 << false << QString();
        QTest::newRow("password input") << "passwordInput" << int(QAccessible::EditableText) << kAny
                                        << "Password" << -1 << false << QString();
        QTest::newRow("check box, Access look")
            << "accessCheckBox" << int(QAccessible::CheckBox) << "Kill switch mode"
            << "" << 0 << false << toggle;
        QTest::newRow("check box, settings look")
            << "settingsCheckBox" << int(QAccessible::CheckBox) << "Launch at startup"
            << "" << 1 << false << toggle;
        QTest::newRow("check box, disabled")
            << "disabledCheckBox" << int(QAccessible::CheckBox) << "Enable debug log"
            << "Loading" << 0 << false << QString();
        QTest::newRow("disabled button")
            << "disabledButton" << int(QAccessible::Button) << "Connect"
            << "Offline" << -1 << false << press;
        QTest::newRow("loading button") << "loadingButton" << int(QAccessible::Button) << "Login"
                                        << "Please wait..." << -1 << false << press;
        QTest::newRow("active button") << "activeButton" << int(QAccessible::Button) << "Open"
                                       << "" << -1 << false << press;
        QTest::newRow("sidebar tab, selected")
            << "selectedTab" << int(QAccessible::PageTab) << "Access"
            << "" << -1 << true << press;
        QTest::newRow("sidebar tab") << "otherTab" << int(QAccessible::PageTab) << "Services"
                                     << "" << -1 << false << press;
        QTest::newRow("menu entry") << "menuEntry" << int(QAccessible::MenuItem) << "Settings"
                                    << "" << -1 << false << press;
        QTest::newRow("menu") << "menuColumn" << int(QAccessible::PopupMenu) << "Account menu"
                              << "" << -1 << false << QString();
        QTest::newRow("dialog") << "modal" << int(QAccessible::Dialog) << "Restart the service"
                                << "The service will need to be restarted." << -1 << false
                                << QString();
    }

    void everyKindOfControl() {
        QFETCH(QString, item);
        QFETCH(int, role);
        QFETCH(QString, name);
        QFETCH(QString, description);
        QFETCH(int, checked);
        QFETCH(bool, selected);
        QFETCH(QString, action);

        Scene scene(QStringLiteral("accessibility.qml"));
        QVERIFY(scene.ready());
        auto* menu = scene.root()->property("menu").value<QObject*>();
        auto* dialog = scene.root()->property("dialog").value<QObject*>();
        QVERIFY(QMetaObject::invokeMethod(menu, "open"));
        QTRY_VERIFY(menu->property("opened").toBool());
        if (item == QLatin1String("modal")) {
            QVERIFY(QMetaObject::invokeMethod(dialog, "open"));
            QTRY_VERIFY(dialog->property("opened").toBool());
        }
        screenReaderStarts();

        // A dialog is its panel: the item Qt makes of the popup.
        QQuickItem* target = item == QLatin1String("modal")
                                 ? dialog->property("panel").value<QQuickItem*>()
                                 : scene.find(item);
        QVERIFY2(target, qPrintable(item));
        QAccessibleInterface* iface = accessible(target);
        QVERIFY(iface);
        QCOMPARE(int(iface->role()), role);
        if (name != kAny) {
            QCOMPARE(iface->text(QAccessible::Name), name);
        }
        QCOMPARE(iface->text(QAccessible::Description), description);
        const QAccessible::State state = iface->state();
        QCOMPARE(bool(state.checkable), checked >= 0);
        QCOMPARE(bool(state.checked), checked == 1);
        QCOMPARE(bool(state.selected), selected);
        if (role == int(QAccessible::EditableText)) {
            QCOMPARE(bool(state.passwordEdit), item == QLatin1String("passwordInput"));
        }
        if (!action.isEmpty()) {
            QAccessibleActionInterface* actions = iface->actionInterface();
            QVERIFY(actions);
            QVERIFY2(actions->actionNames().contains(action),
                     qPrintable(actions->actionNames().join(',')));
        }
        if (role == int(QAccessible::Dialog) || role == int(QAccessible::PopupMenu)) {
            // One named object for the popup: nothing inside is another dialog, and no
            // unnamed frame wraps it.
            std::function<int(QAccessibleInterface*)> dialogsBelow = [&](QAccessibleInterface* i) {
                int found = 0;
                for (int c = 0; c < i->childCount(); ++c) {
                    QAccessibleInterface* child = i->child(c);
                    found += child && child->role() == QAccessible::Dialog;
                    found += child ? dialogsBelow(child) : 0;
                }
                return found;
            };
            QCOMPARE(dialogsBelow(iface), 0);
            if (role == int(QAccessible::PopupMenu)) {
                auto* frame = menu->property("panel").value<QQuickItem*>();
                QVERIFY(frame);
                QVERIFY(ignored(frame));
            }
        }
    }

    // The status dot says nothing a screen reader could use (Qt 6.4 has no role for it); the
    // words beside it speak.
    void statusDotIsDecorative() {
        Scene scene(QStringLiteral("accessibility.qml"));
        QVERIFY(scene.ready());
        screenReaderStarts();
        QVERIFY(ignored(scene.find(QStringLiteral("statusDot"))));
    }

    // Each change of a box shows in its accessible state as what the box became, and a screen
    // reader's toggle goes through the owner as a click does: a refusing owner keeps the box as
    // it is. (The events Qt sends need a platform with assistive technology; the offscreen one
    // has none, so the state is read after each change, as the bridge reads it when it reports.)
    void checkBoxesSayWhatHappened() {
        Scene scene(QStringLiteral("accessibility.qml"));
        QVERIFY(scene.ready());
        screenReaderStarts();
        QQuickItem* box = scene.find(QStringLiteral("accessCheckBox"));
        box->forceActiveFocus(Qt::TabFocusReason);
        QList<bool> states;
        for (int i = 0; i < 4; ++i) {
            scene.key(Qt::Key_Space);
            states << bool(accessible(box)->state().checked);
            QCOMPARE(states.last(), box->property("checked").toBool());
        }
        QCOMPARE(states, (QList<bool>{true, false, true, false}));

        QQuickItem* settings = scene.find(QStringLiteral("settingsCheckBox"));
        accessible(settings)->actionInterface()->doAction(
            QAccessibleActionInterface::toggleAction());
        accessible(box)->actionInterface()->doAction(QAccessibleActionInterface::toggleAction());
        QCOMPARE(scene.root()->property("requests").toStringList(),
                 (QStringList{"kill true", "kill false", "kill true", "kill false", "launch false",
                              "kill true"}));
        QVERIFY(settings->property("checked").toBool());
        QVERIFY(accessible(settings)->state().checked);
        QVERIFY(box->property("checked").toBool());
        QVERIFY(accessible(box)->state().checked);
    }

    // What a screen reader's press does: the same as a click, and nothing on a button that
    // cannot be pressed.
    void pressActionsActAsClicks() {
        Scene scene(QStringLiteral("accessibility.qml"));
        QVERIFY(scene.ready());
        auto* menu = scene.root()->property("menu").value<QObject*>();
        QVERIFY(QMetaObject::invokeMethod(menu, "open"));
        QTRY_VERIFY(menu->property("opened").toBool());
        screenReaderStarts();
        const QString press = QAccessibleActionInterface::pressAction();
        accessible(scene.find(QStringLiteral("menuEntry")))->actionInterface()->doAction(press);
        QCOMPARE(scene.root()->property("menuPresses").toInt(), 1);
        accessible(scene.find(QStringLiteral("otherTab")))->actionInterface()->doAction(press);
        QCOMPARE(scene.root()->property("tabPresses").toInt(), 1);
        for (const char* name : {"disabledButton", "loadingButton", "activeButton"}) {
            accessible(scene.find(QString::fromLatin1(name)))->actionInterface()->doAction(press);
        }
        QCOMPARE(scene.root()->property("buttonHits").toInt(), 1);
    }

    // A button that becomes unavailable under the keyboard (a sign-in starts) keeps the focus,
    // says why, and does nothing until it is available again.
    void inactiveButtonKeepsTheFocusAndIsDeaf() {
        Scene scene(QStringLiteral("accessibility.qml"));
        QVERIFY(scene.ready());
        screenReaderStarts();
        QQuickItem* button = scene.find(QStringLiteral("activeButton"));
        button->forceActiveFocus(Qt::TabFocusReason);
        button->setProperty("loading", true);
        QVERIFY(button->hasActiveFocus());
        QCOMPARE(accessible(button)->text(QAccessible::Description), QStringLiteral("Offline"));
        scene.key(Qt::Key_Space);
        scene.key(Qt::Key_Return);
        QTest::mouseClick(&scene.view(), Qt::LeftButton, {},
                          scenePoint(button, button->width() / 2, button->height() / 2));
        QCOMPARE(scene.root()->property("buttonHits").toInt(), 0);
        QVERIFY(button->hasActiveFocus());

        button->setProperty("loading", false);
        scene.key(Qt::Key_Return);
        QCOMPARE(scene.root()->property("buttonHits").toInt(), 1);
        QCOMPARE(accessible(button)->text(QAccessible::Description), QString());

        // Once the focus has left, an inactive button is out of the Tab order.
        button->setProperty("disabled", true);
        scene.key(Qt::Key_Tab);
        QVERIFY(!button->hasActiveFocus());
        QVERIFY(!button->isEnabled());
    }

    // Opening moves the focus into the dialog or menu; closing (Escape or a choice) hands it
    // back to the control that opened it, with its ring showing.
    void popupsTakeTheFocusAndGiveItBack_data() {
        QTest::addColumn<QString>("popup");
        QTest::addColumn<QString>("inside");
        QTest::addColumn<bool>("byChoice");
        QTest::newRow("dialog, Escape") << "dialog"
                                        << "modalButton" << false;
        QTest::newRow("menu, Escape") << "menu"
                                      << "menuEntry" << false;
        QTest::newRow("menu, a choice") << "menu"
                                        << "menuEntry" << true;
    }

    void popupsTakeTheFocusAndGiveItBack() {
        QFETCH(QString, popup);
        QFETCH(QString, inside);
        QFETCH(bool, byChoice);
        Scene scene(QStringLiteral("accessibility.qml"));
        QVERIFY(scene.ready());
        QQuickItem* opener = scene.find(QStringLiteral("activeButton"));
        opener->forceActiveFocus(Qt::TabFocusReason);

        auto* frame = scene.root()->property(popup.toLatin1()).value<QObject*>();
        QVERIFY(QMetaObject::invokeMethod(frame, "open"));
        QTRY_VERIFY(frame->property("opened").toBool());
        if (popup == QLatin1String("menu")) {
            // The menu's owner puts the focus on its first entry (the account menu does).
            scene.find(inside)->forceActiveFocus(Qt::TabFocusReason);
        }
        QTRY_COMPARE(scene.focused(), scene.find(inside));
        QVERIFY(scene.focused()->property("visualFocus").toBool());

        if (byChoice) {
            connect(scene.find(inside), SIGNAL(clicked()), frame, SLOT(close()));
            scene.key(Qt::Key_Return);
        } else {
            scene.key(Qt::Key_Escape);
        }
        QTRY_VERIFY(!frame->property("visible").toBool());
        QTRY_COMPARE(scene.focused(), opener);
        QVERIFY(opener->property("visualFocus").toBool());
    }

    // A dialog without controls takes the focus itself, so a screen reader announces it.
    void dialogWithoutControlsTakesTheFocusItself() {
        Scene scene(QStringLiteral("accessibility.qml"));
        QVERIFY(scene.ready());
        QQuickItem* opener = scene.find(QStringLiteral("activeButton"));
        opener->forceActiveFocus(Qt::TabFocusReason);
        auto* dialog = scene.root()->property("emptyDialog").value<QObject*>();
        QVERIFY(QMetaObject::invokeMethod(dialog, "open"));
        QTRY_VERIFY(dialog->property("opened").toBool());
        QTRY_COMPARE(scene.focused(), dialog->property("panel").value<QQuickItem*>());
        scene.key(Qt::Key_Escape);
        QTRY_VERIFY(!dialog->property("visible").toBool());
        QTRY_COMPARE(scene.focused(), opener);
    }

    // What was typed into a password field never leaves it: every text call a screen reader
    // can make hands out the mask, and the field's label is its name. An ordinary field reads
    // its text, as one run of one look (a screen reader reads the run on focus).
    void textFieldsTellOnlyWhatTheyShow() {
        veltrane::ScreenReaderSupport::install();
        Scene scene(QStringLiteral("accessibility.qml"));
        QVERIFY(scene.ready());
        QQuickItem* password = scene.find(QStringLiteral("passwordInput"));
        QQuickItem* email = scene.find(QStringLiteral("emailInput"));
        const QString typed = QStringLiteral("Wrong-Password 9");
        password->forceActiveFocus(Qt::TabFocusReason);
        for (const QChar c : typed) {
            QTest::sendKeyEvent(QTest::Click, &scene.view(), Qt::Key_unknown, c, Qt::NoModifier);
        }
        QCOMPARE(password->property("text").toString(), typed);
        email->setProperty("text", QStringLiteral("pat@example.com"));
        screenReaderStarts();

        QAccessibleInterface* iface = accessible(password);
        QVERIFY(iface);
        QCOMPARE(iface->text(QAccessible::Name), QStringLiteral("Password"));
        QAccessibleTextInterface* text = iface->textInterface();
        QVERIFY(text);
        const int count = text->characterCount();
        QCOMPARE(count, typed.size());
        const auto masked = [](const QString& said) {
            return std::all_of(said.begin(), said.end(), [](QChar c) { return c == QChar(0x2022); });
        };
        QVERIFY2(masked(iface->text(QAccessible::Value)), qPrintable(iface->text(QAccessible::Value)));
        QVERIFY(masked(text->text(0, count)));
        for (const auto boundary : {QAccessible::CharBoundary, QAccessible::WordBoundary,
                                    QAccessible::SentenceBoundary, QAccessible::LineBoundary,
                                    QAccessible::ParagraphBoundary, QAccessible::NoBoundary}) {
            for (const int offset : {0, 5, count - 1, count}) {
                int start = 0;
                int end = 0;
                for (const QString& said : {text->textAtOffset(offset, boundary, &start, &end),
                                            text->textBeforeOffset(offset, boundary, &start, &end),
                                            text->textAfterOffset(offset, boundary, &start, &end)}) {
                    QVERIFY2(masked(said), qPrintable(said));
                }
            }
        }
        // Nor does it take a text it could not show back.
        iface->setText(QAccessible::Value, QStringLiteral("planted"));
        QCOMPARE(password->property("text").toString(), typed);

        QAccessibleInterface* plain = accessible(email);
        QAccessibleTextInterface* plainText = plain->textInterface();
        QVERIFY(plainText);
        QCOMPARE(plainText->text(0, plainText->characterCount()), QStringLiteral("pat@example.com"));
        int start = -1;
        int end = -1;
        plainText->attributes(4, &start, &end);
        QCOMPARE(start, 0);
        QCOMPARE(end, plainText->characterCount());
    }

    // What is announced is shown to assistive technology as a notification (Orca speaks those as
    // they appear, not alerts), one text each: announcements of one pass are spoken together,
    // each once, and a later one goes to another notification, so one that a screen reader has
    // not read yet keeps its words. The alert bar's message is announced too.
    void announcementsAreNotificationsThatKeepTheirWords() {
        Scene scene(QStringLiteral("alerts.qml"));
        QVERIFY(scene.ready());
        QSignalSpy spoken(&veltrane::AlertCenter::instance(),
                          &veltrane::AlertCenter::announcementRequested);
        auto& center = veltrane::AlertCenter::instance();
        center.announce(QStringLiteral("Status: Connecting..."));
        center.announce(QStringLiteral("Connecting..."));
        center.announce(QStringLiteral("Status: Connecting..."));
        QTRY_COMPARE(spoken.size(), 1);
        QCOMPARE(spoken.at(0).at(0).toString(), QStringLiteral("Status: Connecting...\nConnecting..."));
        center.announce(QStringLiteral("Status: Connected"));
        QTRY_COMPARE(spoken.size(), 2);
        center.showAlert(QStringLiteral("Node unavailable"));
        QTRY_COMPARE(spoken.size(), 3);

        screenReaderStarts();
        QStringList shown;
        for (int i = 0; QQuickItem* announcer = scene.find(QStringLiteral("announcer%1").arg(i)); ++i) {
            QAccessibleInterface* iface = accessible(announcer);
            QCOMPARE(iface->role(), QAccessible::Notification);
            if (announcer->isVisible()) {
                shown << iface->text(QAccessible::Name);
            }
        }
        QCOMPARE(shown, (QStringList{QStringLiteral("Status: Connecting...\nConnecting..."),
                                     QStringLiteral("Status: Connected"), QStringLiteral("Node unavailable")}));
    }

    // An alert that replaces another is shown anew, so a screen reader announces it too; a bar
    // that goes while its OK button has the focus hands the focus back.
    void alertsReachScreenReaders() {
        Scene scene(QStringLiteral("alerts.qml"));
        QVERIFY(scene.ready());
        QQuickItem* bar = scene.find(QStringLiteral("alertBar"));
        int appearances = 0;
        connect(bar, &QQuickItem::visibleChanged, bar, [&] { appearances += bar->isVisible(); });
        veltrane::AlertCenter::instance().showAlert(QStringLiteral("Node unavailable"));
        QTRY_COMPARE(appearances, 1);
        veltrane::AlertCenter::instance().showAlert(QStringLiteral("Please firstly disconnect"));
        QTRY_COMPARE(appearances, 2);
        QCOMPARE(accessible(bar)->text(QAccessible::Name),
                 QStringLiteral("Please firstly disconnect"));

        QQuickItem* raise = scene.find(QStringLiteral("raiseButton"));
        QQuickItem* ok = scene.find(QStringLiteral("alertOkButton"));
        raise->forceActiveFocus(Qt::TabFocusReason);
        scene.key(Qt::Key_Tab);
        QCOMPARE(scene.focused(), ok);
        scene.key(Qt::Key_Return);
        QTRY_COMPARE(scene.focused(), raise);
        QVERIFY(raise->property("visualFocus").toBool());
    }

    // A focused text field looks unlike a filled one, and every focus ring stands out from the
    // white it is drawn on by at least 3:1.
    void focusCanBeSeen_data() {
        QTest::addColumn<QString>("item");
        QTest::newRow("button") << "activeButton";
        QTest::newRow("check box") << "accessCheckBox";
        QTest::newRow("tab") << "otherTab";
        QTest::newRow("input") << "emailInput";
    }

    void focusCanBeSeen() {
        QFETCH(QString, item);
        Scene scene(QStringLiteral("accessibility.qml"));
        QVERIFY(scene.ready());
        QQuickItem* target = scene.find(item);
        QVERIFY(target);
        // The left edge, halfway down, where each kind draws its ring (or its outline).
        const auto edge = [&]() -> QPoint {
            if (item == QLatin1String("accessCheckBox")) {
                auto* indicator = target->property("indicator").value<QQuickItem*>();
                return scenePoint(indicator, -2, indicator->height() / 2);
            }
            if (item == QLatin1String("activeButton")) {
                return scenePoint(target, -2, target->height() / 2);
            }
            return scenePoint(target, 0.5, target->height() / 2);
        };
        if (item == QLatin1String("emailInput")) {
            target->setProperty("text", QStringLiteral("ann@example.org"));
            scene.find(QStringLiteral("activeButton"))->forceActiveFocus(Qt::TabFocusReason);
        }
        const QColor unfocused = scene.view().grabWindow().pixelColor(edge());
        target->forceActiveFocus(Qt::TabFocusReason);
        QTRY_VERIFY(target->hasActiveFocus());
        const QImage picture = scene.view().grabWindow();
        const QColor ring = picture.pixelColor(edge());
        QVERIFY2(ring != unfocused, qPrintable(ring.name()));
        QVERIFY2(
            contrast(ring, Qt::white) >= 3.0,
            qPrintable(
                QStringLiteral("%1 on white: %2").arg(ring.name()).arg(contrast(ring, Qt::white))));
        QDir().mkpath(QStringLiteral(VELTRANE_SCREENSHOT_DIR));
        picture.save(QStringLiteral(VELTRANE_SCREENSHOT_DIR "/focus_") + item +
                     QStringLiteral(".png"));
    }
};

QTEST_MAIN(TestComponentAccessibility)
#include "test_component_accessibility.moc"
