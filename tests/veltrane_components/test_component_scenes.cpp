/*
 * Drives the QML component kit through small scenes in a real window and checks what a user or a
 * screen reader would meet: rendered colours, geometry, focus, key handling, animations and
 * accessible names. The tests build a Scene from a QML file, look up items by object name, send
 * mouse and key events, then read results back through QML properties, because the components have
 * no C++ type here. Counters and lists on the scene's root record what the QML callbacks did.
 * Alerts, dialogs, the locale and the logger are process-wide singletons shared by the tests, so
 * open dialogs and a changed language must be gone before the next test starts. State that follows
 * an animation or a later event is polled with the QTRY macros, while state that must change at
 * once is compared directly.
 */
#include "kit_scene.h"
#include "veltrane_app/components/alert_center.h"
#include "veltrane_app/components/dialogs.h"
#include "veltrane_app/components/url_opener.h"
#include "veltrane_app/components/vt_theme.h"
#include "veltrane_app/utils/alerts.h"
#include "veltrane_i18n/locale_settings.h"
#include "veltrane_log/logger.h"
#include "veltrane_shared/exceptions.h"

#include <QAccessible>
#include <QClipboard>
#include <QDir>
#include <QGuiApplication>
#include <QPointer>
#include <QQmlEngine>
#include <QQmlExtensionPlugin>
#include <QQuickItem>
#include <QQuickView>
#include <QTest>
#include <cmath>
#include <memory>

// A statically linked plugin is registered only when something refers to it, and this macro makes
// that reference so that the import of Veltrane.Components can be resolved. It has to stand at
// file scope, outside the anonymous namespace below.
Q_IMPORT_QML_PLUGIN(Veltrane_ComponentsPlugin)

namespace theme = veltrane::theme;

namespace {

using kit_test::Scene;

// Goes through the meta-object, so it works for items, popup backgrounds and grouped objects such
// as a border alike. A property that does not exist yields an invalid QColor, which reads as
// opaque black in rgba(), so a misspelt name shows up as a wrong colour and not as a separate
// error. The object must not be null.
QColor colorOf(QObject* object, const char* property = "color") {
    return object->property(property).value<QColor>();
}

// QTest::keyClicks exists for widgets only: type ASCII text into a window key by key.
void typeText(QWindow* window, const QString& text) {
    // The events go to the window, which hands them to the item with active focus, so a caller has
    // to focus the field first. A character outside Latin-1 would turn into 0 here.
    for (const QChar c : text) {
        QTest::keyClick(window, c.toLatin1());
    }
}

// Colours of rendered pixels: within a few steps per channel.
bool closeTo(const QColor& actual, const QColor& expected) {
    // With an expected red of 100, readings from 88 to 112 pass and 113 fails. Alpha is not
    // compared.
    const int tolerance = 12;
    const bool close = qAbs(actual.red() - expected.red()) <= tolerance &&
                       qAbs(actual.green() - expected.green()) <= tolerance &&
                       qAbs(actual.blue() - expected.blue()) <= tolerance;
    // QVERIFY on its own would report just the failed expression, so both colours are logged here
    // to make a mismatch readable.
    if (!close) {
        qWarning() << "pixel" << actual.name() << "expected about" << expected.name();
    }
    return close;
}

// Whether the scene's last selection dialog (its `dialog` property) is open.
bool dialogOpened(const Scene& scene) {
    // The property is read afresh at each call, so QTRY_VERIFY can poll this function from before
    // the dialog exists. A null dialog counts as not open.
    QObject* dialog = scene.root()->property("dialog").value<QObject*>();
    return dialog && dialog->property("opened").toBool();
}

// The interface belongs to Qt's accessibility cache: callers read from it and must not delete it.
// It is null when the item is null, so most callers check either the item or the interface first.
QAccessibleInterface* accessible(QQuickItem* item) {
    return QAccessible::queryAccessibleInterface(item);
}

} // namespace

// QTest calls the private slots in the order of their declaration. A slot ending in _data fills
// the table for the test of the same name, which then runs once per row. Scenes are locals of the
// tests, so a window is already destroyed when cleanup() runs.
class TestComponentScenes : public QObject {
    Q_OBJECT

private slots:
    // With no screen reader attached Qt may leave accessibility off. It is switched on before the
    // first scene so that items are created with their accessible side active.
    void initTestCase() { QAccessible::setActive(true); }

    // Runs after each test function, and after each row of a data-driven one. It polls because a
    // dialog may still be finishing its closing when the test returns, and a count that stays
    // above 0 is charged to the test that has just run.
    void cleanup() {
        // No test may leave a modal behind for the next one.
        QTRY_COMPARE(veltrane::Dialogs::instance().openCount(), 0);
    }

    // ----- VTButton

    void buttonsReactOnlyWhenActive_data() {
        // The object name doubles as the row tag, so a failure names the button at once. There are
        // eight reacting and eight inactive rows, and being disabled and being loading are both
        // expected to block input.
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("reacts");
        for (const char* name : {"primary", "secondary", "secondaryIconOnly", "secondaryWidget",
                                 "danger", "select", "linkLeft", "linkRight"}) {
            QTest::newRow(name) << QString::fromLatin1(name) << true;
        }
        for (const char* name :
             {"primaryDisabled", "primaryLoading", "secondaryLoading", "dangerDisabled",
              "selectDisabled", "selectLoading", "linkDisabled", "linkLoading"}) {
            QTest::newRow(name) << QString::fromLatin1(name) << false;
        }
    }

    // Each row loads its own scene, so the hits counter of a button starts from zero and the input
    // of one row cannot leak into the next.
    void buttonsReactOnlyWhenActive() {
        QFETCH(QString, name);
        QFETCH(bool, reacts);
        Scene scene(QStringLiteral("buttons.qml"));
        QVERIFY(scene.ready());
        QQuickItem* button = scene.find(name);
        QVERIFY(button);
        QVERIFY(button->isVisible());
        // An item without width could not be hit by the click below, and an inactive button would
        // then pass for the wrong reason.
        QVERIFY(button->width() > 0);

        scene.click(button);
        // Keyboard: a button that reacts takes focus and answers Space and Enter too.
        button->forceActiveFocus();
        // Keys are sent to the window and not to the button. An inactive button must not pick them
        // up even though focus was requested for it.
        QTest::keyClick(&scene.view(), Qt::Key_Space);
        QTest::keyClick(&scene.view(), Qt::Key_Return);
        // One hit each from the click, Space and Return makes 3. For an inactive button a single
        // hit by any of the three ways breaks the expected 0.
        QCOMPARE(button->property("hits").toInt(), reacts ? 3 : 0);
        QCOMPARE(button->property("interactive").toBool(), reacts);

        // Screen readers get the label (or the name a screen gave an icon-only button).
        QAccessibleInterface* iface = accessible(button);
        QVERIFY(iface);
        QCOMPARE(iface->role(), QAccessible::Button);
        const QString label = button->property("label").toString();
        // Buttons with an empty label are left out here, as their accessible name cannot come from
        // the label. The secondaryWidget row checks such a name separately below.
        if (!label.isEmpty()) {
            QCOMPARE(iface->text(QAccessible::Name), label);
        }
        // A loading button must be disabled as an item as well, not just ignore its clicks.
        QCOMPARE(button->isEnabled(), reacts);
        if (name == QLatin1String("secondaryWidget")) {
            QCOMPARE(iface->text(QAccessible::Name), QStringLiteral("Details"));
        }
    }

    void buttonLooksOnScreen() {
        Scene scene(QStringLiteral("buttons.qml"));
        QVERIFY(scene.ready());
        QQuickItem* column = scene.find(QStringLiteral("column"));

        // Full width, and the height is the corner radius: semicircular ends.
        QQuickItem* primary = scene.find(QStringLiteral("primary"));
        // The column is the reference for width: the primary button has to fill it exactly,
        // whereas the links further down must not.
        QCOMPARE(primary->width(), column->width());
        QCOMPARE(primary->height(), 44.0);
        auto* background = primary->property("background").value<QQuickItem*>();
        // The radius is half the height: 44 / 2 = 22 here, and 30 / 2 = 15 for the secondary
        // button below. Changing a height without its radius would flatten the ends.
        QCOMPARE(background->property("radius").toReal(), 22.0);
        // The gradient runs from cyan at the left end to blue at the right end (sampled on the
        // centre line, clear of the rounded ends and the label).
        {
            // The gradient can be judged only from rendered pixels, so the window is grabbed once
            // and both samples come from the same frame. Scene coordinates serve directly as pixel
            // positions, which holds at a device pixel ratio of 1.
            const QImage image = scene.view().grabWindow();
            // 24 px in from the edge lies just past the 22-px corner radius. The gradient has
            // already moved on a little by there, which is why closeTo() is used and not an exact
            // comparison.
            const QPointF left = primary->mapToScene(QPointF(24, primary->height() / 2));
            const QPointF right =
                primary->mapToScene(QPointF(primary->width() - 24, primary->height() / 2));
            QVERIFY(closeTo(image.pixelColor(left.toPoint()),
                            QColor::fromRgba(light(theme::Role::PrimaryStart))));
            QVERIFY(closeTo(image.pixelColor(right.toPoint()),
                            QColor::fromRgba(light(theme::Role::PrimaryEnd))));
        }
        auto* secondary = scene.find(QStringLiteral("secondary"));
        QCOMPARE(secondary->height(), 30.0);
        QCOMPARE(
            secondary->property("background").value<QQuickItem*>()->property("radius").toReal(),
            15.0);

        // Disabled: flat grey, white label, no gradient.
        auto* disabledBackground = scene.find(QStringLiteral("primaryDisabled"))
                                       ->property("background")
                                       .value<QQuickItem*>();
        // This reads the background's colour property, not a pixel, so it can be compared exactly,
        // alpha included.
        QCOMPARE(colorOf(disabledBackground).rgba(), light(theme::Role::Disabled));

        // A loading primary button: label, 5 px, then the busy icon in white, turning
        // counter-clockwise.
        QQuickItem* loading = scene.find(QStringLiteral("primaryLoading"));
        // Several buttons contain a buttonLabel, so the search is given the button to look in.
        // Without it the label of another button could be measured.
        QQuickItem* busy = scene.find(QStringLiteral("buttonBusyIcon"), loading);
        QQuickItem* label = scene.find(QStringLiteral("buttonLabel"), loading);
        QVERIFY(busy && label);
        QVERIFY(busy->isVisible());
        QCOMPARE(colorOf(busy).rgba(), light(theme::Role::OnAccent));
        QCOMPARE(colorOf(label).rgba(), light(theme::Role::OnAccent));
        // The icon's side is 1.2 times the font's pixel size: 1.2 * 18 = 21.6 here, and 1.2 * 14 =
        // 16.8 for the icon-only button further down.
        QCOMPARE(busy->width(), 1.2 * 18);
        // (The icon turns about its centre: measure the unturned box that holds it.)
        const qreal labelRight = label->mapToScene(QPointF(label->width(), 0)).x();
        // Both edges are mapped to scene coordinates because label and icon box need not share a
        // parent. A label ending at x = 200 would put the box at 205.
        QCOMPARE(busy->parentItem()->mapToScene(QPointF(0, 0)).x(), labelRight + 5);
        QVERIFY(busy->property("running").toBool());
        // Negative angles turn counter-clockwise in Qt Quick. Waiting for less than -10 shows that
        // the animation really advances, since the running flag alone could be true for an icon
        // that stands still.
        QTRY_VERIFY(busy->rotation() < -10);
        // The lower bound makes sure that the angle starts over after a full turn and does not
        // keep growing.
        QVERIFY(busy->rotation() >= -360);

        // A loading secondary button with an icon: white label, the busy icon instead of the icon.
        QQuickItem* secondaryLoading = scene.find(QStringLiteral("secondaryLoading"));
        // A lookup that finds nothing gives null, so the conversion to bool records whether the
        // item exists at all. A hidden icon would still be found and would fail the check below.
        const bool hasBusy = scene.find(QStringLiteral("buttonBusyIcon"), secondaryLoading);
        const bool hasIcon = scene.find(QStringLiteral("buttonIcon"), secondaryLoading);
        QCOMPARE(colorOf(scene.find(QStringLiteral("buttonLabel"), secondaryLoading)).rgba(),
                 light(theme::Role::OnAccent));
        QVERIFY(hasBusy);
        QVERIFY(!hasIcon);

        // An icon after an empty label still keeps the 5-px gap.
        QQuickItem* iconOnly = scene.find(QStringLiteral("secondaryIconOnly"));
        QQuickItem* icon = scene.find(QStringLiteral("buttonIcon"), iconOnly);
        QQuickItem* emptyLabel = scene.find(QStringLiteral("buttonLabel"), iconOnly);
        QVERIFY(icon && emptyLabel);
        // With a label width of 0, the label's left and right edges coincide, so the icon has to
        // start exactly 5 px from the label's own x.
        QCOMPARE(emptyLabel->width(), 0.0);
        QCOMPARE(icon->mapToScene(QPointF(0, 0)).x(),
                 emptyLabel->mapToScene(QPointF(0, 0)).x() + 5);
        QCOMPARE(icon->width(), 1.2 * 14); // the merged font size drives the icon size
        // The smaller size is merged over the type's style: still bold.
        const QFont secondaryFont =
            scene.find(QStringLiteral("buttonLabel"), secondary)->property("font").value<QFont>();
        // The three font checks belong together: the size is the one the button overrides, while
        // weight and family have to survive the merge.
        QCOMPARE(secondaryFont.pixelSize(), 14);
        QCOMPARE(secondaryFont.weight(), QFont::Bold);
        QCOMPARE(secondaryFont.family(), QStringLiteral("Manrope"));

        // Links without a width sit where their alignment says.
        QQuickItem* linkLeft = scene.find(QStringLiteral("linkLeft"));
        QQuickItem* linkRight = scene.find(QStringLiteral("linkRight"));
        // Left alignment shows in x = 0, right alignment in a right edge that meets the column's.
        // The width check between them rules out a link stretched over the whole column, which
        // would satisfy both.
        QCOMPARE(linkLeft->x(), 0.0);
        QVERIFY(linkLeft->width() < column->width() / 2);
        QCOMPARE(linkRight->x() + linkRight->width(), column->width());
        QCOMPARE(linkLeft->height(), 25.0);

        scene.screenshot(QStringLiteral("buttons"));
    }

    // ----- VTInput

    void inputObscuresPasswordAndSubmits() {
        Scene scene(QStringLiteral("input.qml"));
        QVERIFY(scene.ready());
        QQuickItem* email = scene.find(QStringLiteral("emailInput"));
        QQuickItem* password = scene.find(QStringLiteral("passwordInput"));
        QVERIFY(email && password);

        // The test waits for focus before typing, as the keys would otherwise go to whichever item
        // had it before.
        scene.click(email);
        QTRY_VERIFY(email->hasActiveFocus());
        typeText(&scene.view(), QStringLiteral("ann@example.org"));
        QCOMPARE(email->property("text").toString(), QStringLiteral("ann@example.org"));
        QCOMPARE(email->property("displayText").toString(), QStringLiteral("ann@example.org"));

        scene.click(password);
        QTRY_VERIFY(password->hasActiveFocus());
        // The text mixes a digit, a space, a hyphen and a quote to show that such characters are
        // neither dropped nor altered. It is nine characters long, hence nine bullets (U+2022) in
        // displayText, while the text property keeps the real value.
        typeText(&scene.view(), QStringLiteral("s3cr et-\""));
        QCOMPARE(password->property("text").toString(), QStringLiteral("s3cr et-\""));
        QCOMPARE(password->property("displayText").toString(), QString(9, QChar(0x2022)));

        // Both labels float on the outline once their animation has run.
        QQuickItem* emailLabel = scene.find(QStringLiteral("floatingLabel"), email);
        QQuickItem* passwordLabel = scene.find(QStringLiteral("floatingLabel"), password);
        // A negative y lies above the field's top edge. Position and scale are polled in one
        // condition, so the screenshot is taken with both labels up and the password's label at
        // its final scale of 0.78.
        QTRY_VERIFY(emailLabel->y() < 0 && passwordLabel->y() < 0 &&
                    qFuzzyCompare(passwordLabel->scale(), 0.78));
        scene.screenshot(QStringLiteral("input"));

        // Pasted text is hidden the same way.
        QGuiApplication::clipboard()->setText(QStringLiteral("xyz"));
        // The cursor is still at the end after typing, so the paste appends: 9 + 3 = 12
        // characters, and as many bullets.
        QTest::keyClick(&scene.view(), Qt::Key_V, Qt::ControlModifier);
        QCOMPARE(password->property("text").toString(), QStringLiteral("s3cr et-\"xyz"));
        QCOMPARE(password->property("displayText").toString(), QString(12, QChar(0x2022)));
        // And it cannot be copied out.
        QGuiApplication::clipboard()->clear();
        // Select all, then copy. The clipboard was emptied first, so whatever it holds afterwards
        // can only have been put there after that point, and it must not contain the start of the
        // password.
        QTest::keyClick(&scene.view(), Qt::Key_A, Qt::ControlModifier);
        QTest::keyClick(&scene.view(), Qt::Key_C, Qt::ControlModifier);
        QVERIFY(!QGuiApplication::clipboard()->text().contains(QLatin1String("s3cr")));

        // Typing, pasting and the copy attempt must not have submitted anything. The counter is
        // then raised by one through Return and by another through Enter on the keypad, which is a
        // different key code in Qt.
        QCOMPARE(scene.root()->property("submits").toInt(), 0);
        QTest::keyClick(&scene.view(), Qt::Key_Return);
        QCOMPARE(scene.root()->property("submits").toInt(), 1);
        QTest::keyClick(&scene.view(), Qt::Key_Enter, Qt::KeypadModifier);
        QCOMPARE(scene.root()->property("submits").toInt(), 2);

        QAccessibleInterface* iface = accessible(password);
        QVERIFY(iface);
        QCOMPARE(iface->role(), QAccessible::EditableText);
        QCOMPARE(iface->text(QAccessible::Description), QStringLiteral("Password"));
        // This state tells a screen reader that the field holds a password, so that it does not
        // treat the content as ordinary text.
        QVERIFY(iface->state().passwordEdit);
        QCOMPARE(accessible(email)->text(QAccessible::Name), QStringLiteral("Email"));
    }

    void inputLabelFloats() {
        Scene scene(QStringLiteral("input.qml"));
        QVERIFY(scene.ready());
        QQuickItem* email = scene.find(QStringLiteral("emailInput"));
        QQuickItem* password = scene.find(QStringLiteral("passwordInput"));
        // The scene holds two floating labels and this search names no field to look in, so the
        // parent is checked below to be sure that the email's label was found.
        QQuickItem* label = scene.find(QStringLiteral("floatingLabel"));
        QVERIFY(label);
        QCOMPARE(label->parentItem(), email);
        QCOMPARE(label->property("text").toString(), QStringLiteral("  Email "));

        // Resting inside the empty field.
        QVERIFY(!label->property("floating").toBool());
        QVERIFY(label->y() > 0);
        // Together with y > 0 this places the whole label between the top and the bottom edge of
        // the field.
        QVERIFY(label->y() + label->height() < email->height());

        // Focus lifts it onto the outline.
        scene.click(email);
        // The floating flag has to switch together with the focus, while the position follows by
        // animation. That is why the flag is checked directly and y is polled. The same pairing
        // returns at the end of the test.
        QVERIFY(label->property("floating").toBool());
        QTRY_VERIFY(label->y() < 0);

        // Text keeps it there after the focus has gone; an empty field lets it rest again.
        typeText(&scene.view(), QStringLiteral("a"));
        scene.click(password);
        QTRY_VERIFY(password->hasActiveFocus());
        QVERIFY(label->property("floating").toBool());
        scene.click(email);
        // Removes the single letter typed above, so the field is empty again when it loses focus.
        QTest::keyClick(&scene.view(), Qt::Key_Backspace);
        scene.click(password);
        QVERIFY(!label->property("floating").toBool());
        QTRY_VERIFY(label->y() > 0);
    }

    void tabFollowsReadingOrder() {
        Scene scene(QStringLiteral("input.qml"));
        QVERIFY(scene.ready());
        QQuickItem* email = scene.find(QStringLiteral("emailInput"));
        QQuickItem* password = scene.find(QStringLiteral("passwordInput"));
        QQuickItem* submit = scene.find(QStringLiteral("submitButton"));

        // Focus is set directly and not by a click, which keeps the mouse out of a test about the
        // keyboard. Focus moves within the handling of a Tab key, so the checks need no waiting.
        email->forceActiveFocus();
        QTest::keyClick(&scene.view(), Qt::Key_Tab);
        QVERIFY(password->hasActiveFocus());
        QTest::keyClick(&scene.view(), Qt::Key_Tab);
        QVERIFY(submit->hasActiveFocus());
        QTest::keyClick(&scene.view(), Qt::Key_Return);
        QCOMPARE(submit->property("hits").toInt(), 1);
        // Shift+Tab has to lead back the way Tab came. Starting from the button also shows that
        // pressing it with Return did not move the focus.
        QTest::keyClick(&scene.view(), Qt::Key_Backtab);
        QVERIFY(password->hasActiveFocus());
    }

    // ----- VTErrorText

    void errorTextTakesNoSpaceWhenEmpty() {
        Scene scene(QStringLiteral("errortext.qml"));
        QVERIFY(scene.ready());
        // The same error text is tried in two parents, a column and a layout, since the two treat
        // the size of a hidden or empty child differently. The item below it in each shows by its
        // y how much room the error takes.
        QQuickItem* columnBelow = scene.find(QStringLiteral("columnBelow"));
        QQuickItem* layoutBelow = scene.find(QStringLiteral("layoutBelow"));
        QQuickItem* error = scene.find(QStringLiteral("layoutError"));

        QCOMPARE(columnBelow->y(), 20.0);
        QCOMPARE(layoutBelow->y(), 20.0);
        QVERIFY(!error->isVisible());

        const QString message = QStringLiteral("Invalid code. Please try again");
        scene.root()->setProperty("message", message);
        // The items below rest at y = 20 without a message, so more than 30 means that the text
        // has taken real height. The wait is on the layout, and the column must have moved by the
        // time it ends.
        QTRY_VERIFY(layoutBelow->y() > 30);
        QVERIFY(columnBelow->y() > 30);
        QVERIFY(error->isVisible());
        QAccessibleInterface* iface = accessible(error);
        QVERIFY(iface);
        QCOMPARE(iface->role(), QAccessible::AlertMessage);
        QCOMPARE(iface->text(QAccessible::Name), message);
        scene.screenshot(QStringLiteral("errortext"));

        // Clearing the text has to give the space back completely, to the same 20 as at the start.
        scene.root()->setProperty("message", QString());
        QTRY_COMPARE(layoutBelow->y(), 20.0);
        QCOMPARE(columnBelow->y(), 20.0);
    }

    // ----- Alerts

    void newerAlertReplacesOlder() {
        Scene scene(QStringLiteral("alerts.qml"));
        QVERIFY(scene.ready());
        QQuickItem* host = scene.find(QStringLiteral("alertHost"));
        QQuickItem* bar = scene.find(QStringLiteral("alertBar"));
        QVERIFY(host && bar);
        QVERIFY(!bar->isVisible());

        QStringList shown;
        // The listener is the context object of the connection. It is declared after the list, so
        // it is destroyed first and takes the connection with it before the lambda's reference to
        // the list could dangle. The singleton outlives both.
        QObject listener;
        connect(&veltrane::AlertCenter::instance(), &veltrane::AlertCenter::alertRequested,
                &listener, [&shown](const QString& message) { shown.append(message); });
        veltrane::AlertCenter::instance().showAlert(QStringLiteral("Node unavailable"));
        veltrane::AlertCenter::instance().showAlert(QStringLiteral("Please firstly disconnect"));
        // Both messages must have been signalled, the older one first, although the bar shows just
        // the newer. Older alerts are thus replaced and not queued.
        QTRY_COMPARE(shown.size(), 2);
        QCOMPARE(shown.first(), QStringLiteral("Node unavailable"));
        QVERIFY(host->property("showing").toBool());
        QCOMPARE(host->property("message").toString(), QStringLiteral("Please firstly disconnect"));
        QCOMPARE(scene.find(QStringLiteral("alertMessage"))->property("text").toString(),
                 QStringLiteral("Please firstly disconnect"));
        QVERIFY(bar->isVisible());
        // The bar counts as visible from the start of its fade, so the screenshot waits for full
        // opacity.
        QTRY_COMPARE(bar->opacity(), 1.0);

        QAccessibleInterface* iface = accessible(bar);
        QVERIFY(iface);
        QCOMPARE(iface->role(), QAccessible::AlertMessage);
        QCOMPARE(iface->text(QAccessible::Name), QStringLiteral("Please firstly disconnect"));
        scene.screenshot(QStringLiteral("alert"));

        // The OK action hides it.
        QQuickItem* ok = scene.find(QStringLiteral("alertOkButton"));
        QVERIFY(ok);
        QCOMPARE(accessible(ok)->text(QAccessible::Name), QStringLiteral("OK"));
        scene.click(ok);
        // The showing flag drops at once with the click. The bar itself leaves later, after fading
        // out, and is therefore polled.
        QVERIFY(!host->property("showing").toBool());
        QTRY_VERIFY(!bar->isVisible());
    }

    void alertHidesAfterDisplayTime() {
        Scene scene(QStringLiteral("alerts.qml"));
        QVERIFY(scene.ready());
        QQuickItem* host = scene.find(QStringLiteral("alertHost"));
        // A display time of 200 lets the bar expire on its own within the five seconds that
        // QTRY_VERIFY waits by default.
        host->setProperty("displayTime", 200);
        host->setProperty("okText", QStringLiteral("Aceptar"));

        // Raised from QML.
        scene.click(scene.find(QStringLiteral("raiseButton")));
        QTRY_VERIFY(host->property("showing").toBool());
        QCOMPARE(host->property("message").toString(), QStringLiteral("Please firstly disconnect"));
        QCOMPARE(scene.find(QStringLiteral("alertOkButton"))->property("text").toString(),
                 QStringLiteral("Aceptar"));
        QTRY_VERIFY(!host->property("showing").toBool());
        QTRY_VERIFY(!scene.find(QStringLiteral("alertBar"))->isVisible());
    }

    // An alert in our own words follows the language while it shows: raised in Italian, it
    // reads German from prefix to end once German is chosen, with the service's own words left
    // as they came. A bar that has gone stays gone.
    void alertFollowsTheLanguage_data() {
        // The first column picks where the message comes from: false takes it from the refusal of
        // openUrlInBrowser(), true uses fixed words that no language may change. In the second row
        // just the prefix differs, "Errore:" against "Fehler:".
        QTest::addColumn<bool>("serviceWords");
        QTest::addColumn<QString>("italian");
        QTest::addColumn<QString>("german");
        QTest::newRow("address refused") << false
                                         << "Errore: Impossibile aprire l'indirizzo "
                                            "«file:///etc/passwd»: vengono aperti solo indirizzi "
                                            "http e https"
                                         << "Fehler: Die Adresse „file:///etc/passwd“ kann nicht "
                                            "geöffnet werden: nur http- und https-Adressen werden "
                                            "geöffnet";
        QTest::newRow("the service's words") << true << "Errore: Nodo non disponibile"
                                             << "Fehler: Nodo non disponibile";
    }

    void alertFollowsTheLanguage() {
        QFETCH(bool, serviceWords);
        QFETCH(QString, italian);
        QFETCH(QString, german);
        auto& locale = veltrane::LocaleSettings::instance();
        // Italian is set before the scene loads and before the message is made, so the first text
        // shown is already Italian.
        locale.setLocale(veltrane::AppLocale::it);
        // The locale is process-wide, and a failing QCOMPARE returns from the function early. The
        // guard restores English on that path too, so later tests find their English texts.
        const auto backToEnglish =
            qScopeGuard([&locale] { locale.setLocale(veltrane::AppLocale::en); });
        Scene scene(QStringLiteral("alerts.qml"));
        QVERIFY(scene.ready());
        QQuickItem* host = scene.find(QStringLiteral("alertHost"));
        // Long enough that the alert cannot expire during the language change, so that a vanished
        // bar would point to the change itself.
        host->setProperty("displayTime", 60000);

        veltrane::LocalizedText message =
            veltrane::LocalizedText::verbatim(QStringLiteral("Nodo non disponibile"));
        if (!serviceWords) {
            try {
                // The refusal has to arrive as a GeneralError. If the call returns normally, QFAIL
                // ends the test, and the guard above still resets the language.
                veltrane::openUrlInBrowser(QStringLiteral("file:///etc/passwd"));
                QFAIL("the address was not refused");
            } catch (const veltrane::GeneralError& e) {
                // The exception's text is kept as a LocalizedText and not as a finished string. A
                // plain string would be frozen in Italian and could not follow the switch to
                // German.
                message = e.text();
            }
        }
        // errorText() adds the prefix in a form that is still translatable, so prefix and message
        // change language together.
        veltrane::showAlert(veltrane::errorText(message));
        QTRY_VERIFY(host->property("showing").toBool());
        QCOMPARE(host->property("message").toString(), italian);

        locale.setLocale(veltrane::AppLocale::de);
        QTRY_COMPARE(host->property("message").toString(), german);
        QCOMPARE(scene.find(QStringLiteral("alertMessage"))->property("text").toString(), german);
        // The accessible name has to follow as well, or a screen reader would go on reading the
        // Italian text.
        QCOMPARE(accessible(scene.find(QStringLiteral("alertBar")))->text(QAccessible::Name),
                 german);
        QVERIFY(host->property("showing").toBool());
        scene.screenshot(QStringLiteral("alert_german"));

        // Gone, it does not come back with the next change.
        scene.click(scene.find(QStringLiteral("alertOkButton")));
        QVERIFY(!host->property("showing").toBool());
        locale.setLocale(veltrane::AppLocale::it);
        // That something does not happen cannot be polled for, so events are processed for a fixed
        // 50 ms. The message then still reads German, which shows that a dismissed alert is no
        // longer updated.
        QTest::qWait(50);
        QVERIFY(!host->property("showing").toBool());
        QCOMPARE(host->property("message").toString(), german);
    }

    void alertWithoutHostIsLogged() {
        QStringList lines;
        // No scene is loaded in this test, so no alert host is listening. The sink keeps Error
        // lines alone, so that messages of other levels cannot disturb the expected count of one.
        veltrane::Logger::instance().setSink(
            [&lines](veltrane::LogLevel level, const QString& message) {
                if (level == veltrane::LogLevel::Error) {
                    lines.append(message);
                }
            });
        veltrane::AlertCenter::instance().showAlert(QStringLiteral("Nobody listens"));
        QTRY_COMPARE(lines.size(), 1);
        QVERIFY(lines.first().contains(QLatin1String("Nobody listens")));
        veltrane::Logger::instance().setSink({});
    }

    // ----- Selection dialogs

    void selectDialogChoosesThenCloses_data() {
        // The index -1 stands for no selection. The last row picks the entry that is already
        // selected, which must still run the callback and close the dialog.
        QTest::addColumn<int>("selectedIndex");
        QTest::addColumn<int>("clickIndex");
        QTest::newRow("selected entry") << 1 << 2;
        QTest::newRow("no selection") << -1 << 0;
        QTest::newRow("selected entry again") << 3 << 3;
    }

    void selectDialogChoosesThenCloses() {
        QFETCH(int, selectedIndex);
        QFETCH(int, clickIndex);
        Scene scene(QStringLiteral("select.qml"));
        QVERIFY(scene.ready());
        const QStringList options{QStringLiteral("English"), QStringLiteral("Deutsch"),
                                  QStringLiteral("Español"), QStringLiteral("Français"),
                                  QStringLiteral("Italiano")};
        // Functions declared in QML take their arguments as QVariant, so the values are wrapped
        // that way. invokeMethod returns false when name or arguments do not match, and the
        // QVERIFY catches that.
        QVERIFY(QMetaObject::invokeMethod(scene.root(), "open", Q_ARG(QVariant, options),
                                          Q_ARG(QVariant, selectedIndex),
                                          Q_ARG(QVariant, QStringLiteral("Change language"))));
        QObject* dialog = scene.root()->property("dialog").value<QObject*>();
        QVERIFY(dialog);
        QTRY_VERIFY(dialog->property("opened").toBool());
        QCOMPARE(veltrane::Dialogs::instance().openCount(), 1);

        // Within the 500 x 500 area, a 316 x 381 list.
        QVERIFY(dialog->property("width").toReal() <= 500);
        QVERIFY(dialog->property("height").toReal() <= 500);
        QQuickItem* list = scene.find(QStringLiteral("selectList"));
        QVERIFY(list);
        QCOMPARE(list->width(), 316.0);
        QCOMPARE(list->height(), 381.0);
        QCOMPARE(scene.find(QStringLiteral("modalTitle"))->property("text").toString(),
                 QStringLiteral("Change language"));

        // Only the selected entry is blue, and it carries a check mark: not colour alone.
        for (int i = 0; i < options.size(); ++i) {
            QQuickItem* entry = scene.find(QStringLiteral("selectEntry%1").arg(i));
            QVERIFY(entry);
            auto* row = entry->property("entryItem").value<QQuickItem*>();
            QCOMPARE(row->property("text").toString(), options[i]);
            QCOMPARE(colorOf(scene.find(QStringLiteral("selectEntryText"), row)).rgba(),
                     i == selectedIndex ? light(theme::Role::SelectedEntry)
                                        : light(theme::Role::Text));
            QCOMPARE(scene.find(QStringLiteral("selectedMark"), row)->isVisible(),
                     i == selectedIndex);
            QAccessibleInterface* iface = accessible(entry);
            QCOMPARE(iface->text(QAccessible::Name), options[i]);
            QCOMPARE(iface->state().selected, i == selectedIndex);
        }
        // The selection is part of the file name, so the rows do not overwrite one another's
        // picture: select_dialog_1, select_dialog_none and select_dialog_3.
        scene.screenshot(
            QStringLiteral("select_dialog_%1")
                .arg(selectedIndex < 0 ? QStringLiteral("none") : QString::number(selectedIndex)));

        // The callback runs while the dialog is still open; then it closes and is destroyed.
        const QPointer<QObject> watched(dialog);
        scene.click(scene.find(QStringLiteral("selectEntry%1").arg(clickIndex)));
        // The scene records the index and the dialog's state at the moment of the call: for the
        // first row, which clicks entry 2, "choose 2 open".
        QCOMPARE(scene.root()->property("calls").toStringList(),
                 QStringList{QStringLiteral("choose %1 open").arg(clickIndex)});
        QTRY_COMPARE(veltrane::Dialogs::instance().openCount(), 0);
        QTRY_VERIFY(watched.isNull());
        QVERIFY(!scene.find(QStringLiteral("selectList")));
    }

    void emptySelectDialog() {
        Scene scene(QStringLiteral("select.qml"));
        QVERIFY(scene.ready());
        QVERIFY(QMetaObject::invokeMethod(
            scene.root(), "open", Q_ARG(QVariant, QStringList()), Q_ARG(QVariant, -1),
            Q_ARG(QVariant, QStringLiteral("Select connection port"))));
        QObject* dialog = scene.root()->property("dialog").value<QObject*>();
        QVERIFY(dialog);
        QTRY_VERIFY(dialog->property("opened").toBool());
        QQuickItem* list = scene.find(QStringLiteral("selectList"));
        QCOMPARE(list->property("count").toInt(), 0);
        // The list keeps the same 381 px as with entries, so the dialog does not collapse around
        // its title.
        QCOMPARE(list->height(), 381.0);
        QVERIFY(scene.find(QStringLiteral("modalTitle"))->isVisible());
        scene.screenshot(QStringLiteral("select_dialog_empty"));

        // A click outside closes it without a choice.
        scene.click(QPoint(5, 5));
        QTRY_COMPARE(veltrane::Dialogs::instance().openCount(), 0);
        QVERIFY(scene.root()->property("calls").toStringList().isEmpty());
    }

    void selectDialogKeyboard() {
        Scene scene(QStringLiteral("select.qml"));
        QVERIFY(scene.ready());
        const QStringList options{QStringLiteral("Automatic"), QStringLiteral("3001"),
                                  QStringLiteral("443")};

        // Escape closes as a click outside does.
        QVERIFY(QMetaObject::invokeMethod(
            scene.root(), "open", Q_ARG(QVariant, options), Q_ARG(QVariant, 0),
            Q_ARG(QVariant, QStringLiteral("Select connection port"))));
        QTRY_VERIFY(dialogOpened(scene));
        // Escape has to bring the count down to 0 before the second dialog opens below. Otherwise
        // the later counts and the scene's dialog property could still refer to the first.
        QTest::keyClick(&scene.view(), Qt::Key_Escape);
        QTRY_COMPARE(veltrane::Dialogs::instance().openCount(), 0);
        QVERIFY(scene.root()->property("calls").toStringList().isEmpty());

        // The arrows move from the selected entry; Enter chooses.
        QVERIFY(QMetaObject::invokeMethod(
            scene.root(), "open", Q_ARG(QVariant, options), Q_ARG(QVariant, 0),
            Q_ARG(QVariant, QStringLiteral("Select connection port"))));
        QTRY_VERIFY(dialogOpened(scene));
        // Starting on index 0, two steps down lead to index 2, the entry "443", as the recorded
        // call confirms.
        QTest::keyClick(&scene.view(), Qt::Key_Down);
        QTest::keyClick(&scene.view(), Qt::Key_Down);
        QTest::keyClick(&scene.view(), Qt::Key_Return);
        QCOMPARE(scene.root()->property("calls").toStringList(),
                 QStringList{QStringLiteral("choose 2 open")});
        QTRY_COMPARE(veltrane::Dialogs::instance().openCount(), 0);
    }

    // A long list (the 64 node addresses): Home, End, the page keys and typed letters move the
    // keyboard, which a screen reader follows entry by entry, inside a ring that stands out.
    void selectDialogLongListKeys() {
        Scene scene(QStringLiteral("select.qml"));
        QVERIFY(scene.ready());
        QStringList addresses;
        for (int i = 0; i < 64; ++i) {
            addresses << QStringLiteral("10.0.%1.%2 (%3)")
                             .arg(i)
                             .arg(i % 7 + 1)
                             .arg(i < 40 ? QStringLiteral("SE") : QStringLiteral("NL"));
        }
        addresses[50] = QStringLiteral("192.168.3.2 (CA)");
        QVERIFY(QMetaObject::invokeMethod(scene.root(), "open", Q_ARG(QVariant, addresses),
                                          Q_ARG(QVariant, -1),
                                          Q_ARG(QVariant, QStringLiteral("Select Pu1 Node"))));
        QTRY_VERIFY(dialogOpened(scene));
        QQuickItem* list = scene.find(QStringLiteral("selectList"));
        // The lambdas read the list and the focus anew at each use. The position and the focused
        // entry are checked separately, since the list could move its index without moving the
        // focus that a screen reader follows.
        const auto current = [&] {
            return list->property("currentIndex").toInt();
        };
        const auto focusedEntry = [&] {
            QQuickItem* focused = scene.view().activeFocusItem();
            return focused ? focused->objectName() : QString();
        };
        // Nothing selected: the keyboard starts on the first entry, which has the focus.
        QCOMPARE(current(), 0);
        QTRY_COMPARE(focusedEntry(), QStringLiteral("selectEntry0"));

        // The number of whole entries that fit into the list. The cast drops a partly visible one:
        // entries of 40 px in 381 px would give 9.
        const int page = int(list->height() / scene.find(QStringLiteral("selectEntry0"))->height());
        QTest::keyClick(&scene.view(), Qt::Key_End);
        QCOMPARE(current(), 63);
        QCOMPARE(focusedEntry(), QStringLiteral("selectEntry63"));
        QTest::keyClick(&scene.view(), Qt::Key_PageUp);
        // Page up from the last entry, 63, moves back by exactly one page. With a page of 9 that
        // would be 54.
        QCOMPARE(current(), 63 - page);
        QTest::keyClick(&scene.view(), Qt::Key_Home);
        QCOMPARE(current(), 0);
        QTest::keyClick(&scene.view(), Qt::Key_PageDown);
        QCOMPARE(current(), page);
        // The entry under the keyboard is in view.
        QQuickItem* entry = scene.find(QStringLiteral("selectEntry%1").arg(page));
        // Mapped to the list itself and not to its scrolled content, so top is the position in the
        // visible area. The entry has to fit between 0 and the list's height as a whole.
        const qreal top = entry->mapToItem(list, QPointF(0, 0)).y();
        QVERIFY(top >= 0 && top + entry->height() <= list->height());

        // Typing: "19" reaches the only address that starts so.
        typeText(&scene.view(), QStringLiteral("19"));
        QCOMPARE(current(), 50);
        QCOMPARE(focusedEntry(), QStringLiteral("selectEntry50"));
        QCOMPARE(accessible(scene.view().activeFocusItem())->text(QAccessible::Name),
                 QStringLiteral("192.168.3.2 (CA)"));

        // The ring around it: at least 3:1 against the white of the dialog.
        QQuickItem* cursor = scene.find(QStringLiteral("selectCursor"));
        QVERIFY(cursor && cursor->isVisible());
        const QColor ring = colorOf(cursor->property("border").value<QObject*>());
        // Relative luminance, from 0 for black to 1 for white: the channels are made linear, then
        // weighted by how bright they appear to the eye.
        const auto luminance = [](const QColor& c) {
            const auto channel = [](double v) {
                return v <= 0.03928 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4);
            };
            return 0.2126 * channel(c.redF()) + 0.7152 * channel(c.greenF()) +
                   0.0722 * channel(c.blueF());
        };
        // White has luminance 1, so the upper term is 1 + 0.05. A ratio of 3 allows the ring a
        // luminance of at most 1.05 / 3 - 0.05 = 0.30. Mid grey #808080, at about 0.22, would
        // reach roughly 3.9 and pass. On failure the ring's colour is printed.
        QVERIFY2(1.05 / (luminance(ring) + 0.05) >= 3.0, qPrintable(ring.name()));
        scene.screenshot(QStringLiteral("select_dialog_keys"));

        QTest::keyClick(&scene.view(), Qt::Key_Return);
        QCOMPARE(scene.root()->property("calls").toStringList(),
                 QStringList{QStringLiteral("choose 50 open")});
        QTRY_COMPARE(veltrane::Dialogs::instance().openCount(), 0);
    }

    void genericCallbackDecidesClosing() {
        Scene scene(QStringLiteral("select.qml"));
        QVERIFY(scene.ready());
        // The entries are maps and not strings here, so the accessible name checked below has to
        // be taken from the node's name field.
        QVariantList nodes;
        for (const auto& [name, online] :
             {std::pair{"pu1.veltrane.example", true}, std::pair{"pu2.veltrane.example", false}}) {
            nodes.append(QVariantMap{{QStringLiteral("name"), QString::fromLatin1(name)},
                                     {QStringLiteral("online"), online}});
        }
        // The scene's callback answers with this property, and it has to be set before the click
        // that should use it.
        scene.root()->setProperty("answer", false);
        QVERIFY(QMetaObject::invokeMethod(scene.root(), "openGeneric", Q_ARG(QVariant, nodes),
                                          Q_ARG(QVariant, 1),
                                          Q_ARG(QVariant, QStringLiteral("Select PU1"))));
        QObject* dialog = scene.root()->property("dialog").value<QObject*>();
        QVERIFY(dialog);
        QTRY_VERIFY(dialog->property("opened").toBool());
        QQuickItem* second = scene.find(QStringLiteral("selectEntry1"));
        QCOMPARE(accessible(second)->text(QAccessible::Name),
                 QStringLiteral("pu2.veltrane.example"));
        // Index 1 was passed as the selection, so the item drawn for the second node must have
        // been told that it is selected.
        QVERIFY(second->property("entryItem").value<QQuickItem*>()->property("selected").toBool());
        scene.screenshot(QStringLiteral("select_dialog_generic"));

        // Answering false keeps the dialog open.
        scene.click(scene.find(QStringLiteral("selectEntry0")));
        QCOMPARE(scene.root()->property("calls").toStringList(),
                 QStringList{QStringLiteral("choose 0 open")});
        // Checked directly after the click: with false as the answer the dialog may not even begin
        // to close.
        QVERIFY(dialog->property("opened").toBool());
        QCOMPARE(veltrane::Dialogs::instance().openCount(), 1);

        scene.root()->setProperty("answer", true);
        scene.click(scene.find(QStringLiteral("selectEntry1")));
        // The calls accumulate, so the first, rejected choice is still in the list. The extra
        // parentheses are needed because the preprocessor would take the comma inside the braces
        // as separating macro arguments.
        QCOMPARE(scene.root()->property("calls").toStringList(),
                 (QStringList{QStringLiteral("choose 0 open"), QStringLiteral("choose 1 open")}));
        QTRY_COMPARE(veltrane::Dialogs::instance().openCount(), 0);
    }

    void choiceCanCloseTheDialogBeneath() {
        Scene scene(QStringLiteral("select.qml"));
        QVERIFY(scene.ready());
        QVERIFY(QMetaObject::invokeMethod(scene.root(), "openOuter",
                                          Q_ARG(QVariant, QStringLiteral("Application settings"))));
        // Held through a QPointer because the outer dialog is destroyed during the test and its
        // end is checked below.
        const QPointer<QObject> outer(scene.root()->property("outer").value<QObject*>());
        QVERIFY(outer);
        QTRY_VERIFY(outer->property("opened").toBool());
        QCOMPARE(outer->property("title").toString(), QStringLiteral("Application settings"));
        scene.screenshot(QStringLiteral("modal"));

        const QStringList ports{QStringLiteral("Automatic"), QStringLiteral("3001")};
        QVERIFY(QMetaObject::invokeMethod(scene.root(), "openOverOuter", Q_ARG(QVariant, ports)));
        QTRY_VERIFY(dialogOpened(scene));
        // Two modals are open now, one over the other. The single click that follows has to take
        // the count from 2 to 0, so the dialog beneath closes as part of the choice made above it.
        QCOMPARE(veltrane::Dialogs::instance().openCount(), 2);
        const QPointer<QObject> dialog(scene.root()->property("dialog").value<QObject*>());

        scene.click(scene.find(QStringLiteral("selectEntry0")));
        QCOMPARE(scene.root()->property("calls").toStringList(),
                 QStringList{QStringLiteral("choose 0 open")});
        QTRY_COMPARE(veltrane::Dialogs::instance().openCount(), 0);
        QTRY_VERIFY(outer.isNull() && dialog.isNull());
    }

    void closeAllClosesEveryModal() {
        Scene scene(QStringLiteral("select.qml"));
        QVERIFY(scene.ready());
        // The second dialog is opened without waiting for the first, so closeAll() has two modals
        // of the same kind to deal with.
        for (int i = 0; i < 2; ++i) {
            QVERIFY(QMetaObject::invokeMethod(
                scene.root(), "open", Q_ARG(QVariant, QStringList{QStringLiteral("a")}),
                Q_ARG(QVariant, -1), Q_ARG(QVariant, QStringLiteral("Pick"))));
        }
        QTRY_COMPARE(veltrane::Dialogs::instance().openCount(), 2);
        veltrane::Dialogs::instance().closeAll();
        QTRY_COMPARE(veltrane::Dialogs::instance().openCount(), 0);
        QTRY_VERIFY(!scene.find(QStringLiteral("selectList")));
        // Closing from outside is not a choice, so the callback must not have run for either
        // dialog.
        QVERIFY(scene.root()->property("calls").toStringList().isEmpty());
    }

    void passedPropertiesWinOverDeclaredOnes() {
        Scene scene(QStringLiteral("screen_dialogs.qml"));
        QVERIFY(scene.ready());
        QVERIFY(QMetaObject::invokeMethod(scene.root(), "openFromScreen"));
        QObject* modal = scene.root()->property("modal").value<QObject*>();
        QVERIFY(modal);
        // Read straight after the opening call, without waiting: the passed values must be in
        // place as soon as the dialog exists, not after a later update.
        QCOMPARE(modal->property("title").toString(), QStringLiteral("Passed title"));
        QCOMPARE(modal->property("limit").toInt(), 7);
        QCOMPARE(modal->property("fixed").toInt(), 5);
        // openFromScreen opens two dialogs, and both have to be counted before closeAll() is
        // called, so that neither comes up after it.
        QTRY_COMPARE(veltrane::Dialogs::instance().openCount(), 2);
        veltrane::Dialogs::instance().closeAll();
        QTRY_COMPARE(veltrane::Dialogs::instance().openCount(), 0);
    }

    // The screen that opened dialogs goes away (the link to the service was lost): its dialogs
    // go with it, and nothing of them is left to click on.
    void dialogsLeaveWithTheirScreen() {
        Scene scene(QStringLiteral("screen_dialogs.qml"));
        QVERIFY(scene.ready());
        QVERIFY(QMetaObject::invokeMethod(scene.root(), "openFromScreen"));
        const QPointer<QObject> modal(scene.root()->property("modal").value<QObject*>());
        QTRY_COMPARE(veltrane::Dialogs::instance().openCount(), 2);
        QTRY_VERIFY(scene.find(QStringLiteral("selectList")));

        // Hiding the screen is the only step here. No dialog is closed by hand, so the count can
        // reach 0 only because the dialogs follow their screen.
        scene.root()->setProperty("screenShown", false);
        QTRY_COMPARE(veltrane::Dialogs::instance().openCount(), 0);
        QTRY_VERIFY(modal.isNull());
        QTRY_VERIFY(!scene.find(QStringLiteral("selectList")));
        // Clicks where the dialogs and their dimmed backgrounds were reach nothing dead.
        scene.click(QPoint(300, 360));
        scene.click(QPoint(10, 10));
        QTest::keyClick(&scene.view(), Qt::Key_Escape);
        veltrane::Dialogs::instance().closeAll();
        QVERIFY(scene.root()->property("choices").toList().isEmpty());

        // Back again, the screen opens its dialogs as before, and closeAll still reaches them.
        scene.root()->setProperty("screenShown", true);
        QVERIFY(QMetaObject::invokeMethod(scene.root(), "openFromScreen"));
        QTRY_COMPARE(veltrane::Dialogs::instance().openCount(), 2);
        veltrane::Dialogs::instance().closeAll();
        QTRY_COMPARE(veltrane::Dialogs::instance().openCount(), 0);
    }

    void dialogNeedsAWindow() {
        // No Scene is used, because it would put the item into a window. The engine is declared
        // before the component and the item, so it is destroyed after them.
        QQmlEngine engine;
        // The kit's qmldir lives in the resources under qrc:/Veltrane/Components.
        engine.addImportPath(QStringLiteral("qrc:/"));
        QQmlComponent component(&engine);
        component.setData("import QtQuick\n"
                          "import Veltrane.Components\n"
                          "Item {\n"
                          "    id: offscreenItem\n"
                          "    function tryOpen(context) {\n"
                          "        try { return String(Dialogs.showSelectDialog(context, "
                          "function(i) {}, ['a'], 'T')) }\n"
                          "        catch (e) { return e.message }\n"
                          "    }\n"
                          "}\n",
                          QUrl());
        std::unique_ptr<QObject> item(component.create());
        QVERIFY2(item, qPrintable(component.errorString()));
        QVariant result;
        // An item that is in no window: the caller gets an error.
        QVERIFY(QMetaObject::invokeMethod(item.get(), "tryOpen", Q_RETURN_ARG(QVariant, result),
                                          Q_ARG(QVariant, QVariant::fromValue(item.get()))));
        QVERIFY2(result.toString().contains(QLatin1String("not shown in a window")),
                 qPrintable(result.toString()));
        // No item at all: nothing opens.
        QVERIFY(QMetaObject::invokeMethod(item.get(), "tryOpen", Q_RETURN_ARG(QVariant, result),
                                          Q_ARG(QVariant, QVariant())));
        // String(null) is "null" in JavaScript, so a missing item gives a null dialog and no
        // error, unlike the item without a window above.
        QCOMPARE(result.toString(), QStringLiteral("null"));
        QCOMPARE(veltrane::Dialogs::instance().openCount(), 0);
    }

    // ----- HoverContainer, status indicator, the kit together

    void hoverContainerFades() {
        Scene scene(QStringLiteral("hover.qml"));
        QVERIFY(scene.ready());
        QQuickItem* box = scene.find(QStringLiteral("hoverBox"));
        QVERIFY(box->height() > 20);
        QCOMPARE(colorOf(box, "highlightColor").alpha(), 0);
        QVERIFY(!box->property("hovered").toBool());

        // The hovered flag has to follow the mouse event directly, while the colour starts its
        // animation and is still fully transparent in the next check.
        QTest::mouseMove(&scene.view(), scene.centre(box));
        QVERIFY(box->property("hovered").toBool());
        // Faded in, not switched.
        QCOMPARE(colorOf(box, "highlightColor").alpha(), 0);
        QTRY_COMPARE(colorOf(box, "highlightColor").rgba(), light(theme::Role::HoverShade));
        scene.screenshot(QStringLiteral("hover"));

        QTest::mouseMove(&scene.view(), QPoint(5, 5));
        QTRY_VERIFY(!box->property("hovered").toBool());
        QTRY_COMPARE(colorOf(box, "highlightColor").alpha(), 0);

        // A quick pass ends transparent.
        QTest::mouseMove(&scene.view(), scene.centre(box));
        // The pointer leaves before the fade-in has had time to run. The shade must go back to
        // alpha 0 from there and not finish fading in behind the pointer's back.
        QTest::mouseMove(&scene.view(), QPoint(290, 190));
        QTRY_VERIFY(!box->property("hovered").toBool());
        QTRY_COMPARE(colorOf(box, "highlightColor").alpha(), 0);
    }

    void statusIndicatorStates() {
        Scene scene(QStringLiteral("status.qml"));
        QVERIFY(scene.ready());
        QQuickItem* indicator = scene.find(QStringLiteral("indicator"));
        QQuickItem* dot = scene.find(QStringLiteral("statusDot"));

        // Loading: the turning busy icon in navy, while shown.
        QQuickItem* busy = scene.find(QStringLiteral("statusBusyIcon"));
        QVERIFY(busy);
        QVERIFY(!dot->isVisible());
        QCOMPARE(colorOf(busy).rgba(), light(theme::Role::Text));
        QCOMPARE(busy->width(), 24.0);
        QVERIFY(busy->property("running").toBool());
        QTRY_VERIFY(busy->rotation() < -10);
        scene.screenshot(QStringLiteral("status_loading"));

        // An indicator that nobody sees must not keep its animation running, and showing it again
        // has to restart it without any further call.
        indicator->setVisible(false);
        QVERIFY(!busy->property("running").toBool());
        indicator->setVisible(true);
        QVERIFY(busy->property("running").toBool());

        // Active and inactive: a dot, and the busy icon is gone with its animation.
        indicator->setProperty("indicatorState", 0);
        // The busy icon is removed and not just hidden, so the busy pointer must not be used from
        // here on. Removal may come with a later event, hence the polling.
        QTRY_VERIFY(!scene.find(QStringLiteral("statusBusyIcon")));
        QVERIFY(dot->isVisible());
        QCOMPARE(colorOf(dot).rgba(), light(theme::Role::StatusActive));
        QCOMPARE(dot->width(), 24.0);
        indicator->setProperty("indicatorState", 1);
        // Going from state 0 to state 1 changes the dot's colour at once, without an animation to
        // wait for.
        QCOMPARE(colorOf(dot).rgba(), light(theme::Role::StatusInactive));
    }

    void kitTogether() {
        Scene scene(QStringLiteral("kit.qml"));
        QVERIFY(scene.ready());
        QQuickItem* left = scene.find(QStringLiteral("leftPanel"));
        QQuickItem* right = scene.find(QStringLiteral("rightPanel"));
        QQuickItem* divider = scene.find(QStringLiteral("columnDivider"));
        QVERIFY(left && right && divider);
        // The left column is 380 wide, its last 2 px the divider; the right column takes the rest.
        QCOMPARE(left->mapToScene(QPointF(0, 0)).x(), 0.0);
        // The numbers add up across the window: 378 px of panel and 2 px of divider make 380,
        // where the right panel starts, and its 620 px bring the total to 1000.
        QCOMPARE(left->width(), 378.0);
        QCOMPARE(left->height(), 720.0);
        QCOMPARE(divider->mapToScene(QPointF(0, 0)).x(), 378.0);
        QCOMPARE(colorOf(divider).rgba(), light(theme::Role::Divider));
        QCOMPARE(right->mapToScene(QPointF(0, 0)).x(), 380.0);
        QCOMPARE(right->width(), 620.0);

        // A Spacing keeps its size inside a layout.
        QQuickItem* disconnectButton = scene.find(QStringLiteral("disconnectButton"));
        QQuickItem* connectButton = scene.find(QStringLiteral("connectButton"));
        // Measured from the bottom of the upper button to the top of the lower one, so the gap
        // does not depend on the height of the buttons.
        QCOMPARE(connectButton->y() - (disconnectButton->y() + disconnectButton->height()), 10.0);

        QQuickItem* card = scene.find(QStringLiteral("signInCard"));
        QCOMPARE(card->width(), 445.0);
        auto* cardBackground = card->property("background").value<QQuickItem*>();
        QCOMPARE(cardBackground->property("radius").toReal(), 12.0);
        QVERIFY(card->height() > 300); // as tall as its content
        scene.screenshot(QStringLiteral("kit"));
    }
};

// Generates main() with the application object and the event loop support that the scenes need.
// The moc file is included below because a class with Q_OBJECT is defined in this source file and
// not in a header.
QTEST_MAIN(TestComponentScenes)
#include "test_component_scenes.moc"
