// The program used with the keyboard alone, as a screen-reader user does: every step is a key
// press, and after each screen change the test asks where the focus went and what a screen
// reader hears there (role, name, state), through the accessibility interfaces Qt hands to
// assistive technology.
//
// Qt 6.4's controls rewrite their accessibility when assistive technology starts; the
// offscreen platform has none, so before reading a screen the test switches accessibility on,
// as a screen reader starting at that moment would.

#include "e2e_support.h"
#include "veltrane_app/components/alert_center.h"
#include "veltrane_app/screens/auth/auth_card_state.h"

#include <QAccessible>
#include <QSignalSpy>

using namespace veltrane;
using namespace veltrane::e2e;
using veltrane::sim::testing::SimProcess;
using veltrane::testing::UrlCatcher;

namespace {

QQuickItem* focusItem(const AppHarness& app) {
    return app.window() ? app.window()->activeFocusItem() : nullptr;
}

QString focused(const AppHarness& app) {
    return testing::focusedName(app);
}

// What a screen reader reads of the focused item, as it starts now.
QAccessibleInterface* focusedInterface(const AppHarness& app) {
    QAccessible::setActive(true);
    QQuickItem* item = focusItem(app);
    return item ? QAccessible::queryAccessibleInterface(item) : nullptr;
}

QString spoken(const AppHarness& app, QAccessible::Text text = QAccessible::Name) {
    QAccessibleInterface* iface = focusedInterface(app);
    return iface ? iface->text(text) : QString();
}

QAccessible::Role focusedRole(const AppHarness& app) {
    QAccessibleInterface* iface = focusedInterface(app);
    return iface ? iface->role() : QAccessible::NoRole;
}

// The control has the focus, with its ring showing (a text field shows it by itself).
bool focusOn(const AppHarness& app, const QString& name) {
    if (!QTest::qWaitFor([&] { return focused(app) == name; }, kWait)) {
        qWarning() << "focus on" << focused(app) << "instead of" << name;
        return false;
    }
    QQuickItem* item = focusItem(app);
    const QVariant ring = item->property("visualFocus");
    if (ring.isValid() && !ring.toBool() && !item->inherits("QQuickTextInput")) {
        qWarning() << name << "has the focus without its ring";
        return false;
    }
    return true;
}

// The dialog (or menu) around the focused item, as assistive technology names it.
QString enclosingPopup(const AppHarness& app, QAccessible::Role role) {
    QAccessible::setActive(true);
    QQuickItem* item = focusItem(app);
    for (QAccessibleInterface* i = item ? QAccessible::queryAccessibleInterface(item) : nullptr; i;
         i = i->parent()) {
        if (i->role() == role) {
            return i->text(QAccessible::Name);
        }
    }
    return {};
}

void key(AppHarness& app, Qt::Key k, Qt::KeyboardModifiers modifiers = {}) {
    QTest::keyClick(app.window(), k, modifiers);
}

void typeKeys(AppHarness& app, const QString& text) {
    for (const QChar c : text) {
        QTest::sendKeyEvent(QTest::Click, app.window(), Qt::Key_unknown, c, Qt::NoModifier);
    }
}

// Presses Tab (or Shift+Tab) until the control has the focus: the way there, in order.
QStringList tabTo(AppHarness& app, const QString& name, bool backwards = false) {
    QStringList way;
    for (int i = 0; i < 40 && focused(app) != name; ++i) {
        key(app, backwards ? Qt::Key_Backtab : Qt::Key_Tab);
        way << focused(app);
    }
    return way;
}

} // namespace

class TestE2eKeyboard : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() { AuthCardState::setPollInterval(std::chrono::milliseconds(100)); }
    void cleanup() { LocaleSettings::instance().setLocaleRaw(QStringLiteral("en")); }

    // Sign in, connect, disconnect, every dialog of the account menu and of the pages, the
    // other page, another language, sign out and quit: keys only, and the focus known after
    // every step.
    void wholeJourneyWithTheKeyboardOnly() {
        UrlCatcher urls;
        AppHarness app;
        QVERIFY2(app.start(), qPrintable(app.lastError()));
        QVERIFY(app.waitForRoute(AppRouterProvider::signin));
        QVERIFY(focusOn(app, QStringLiteral("emailInput")));
        QCOMPARE(focusedRole(app), QAccessible::EditableText);
        QCOMPARE(spoken(app), texts().landing_page.your_email);

        // Sign in.
        typeKeys(app, QStringLiteral("pat@example.com"));
        key(app, Qt::Key_Tab);
        QVERIFY(focusOn(app, QStringLiteral("passwordInput")));
        // Qt blanks a password field's name; the description says what it is for.
        QCOMPARE(spoken(app, QAccessible::Description), texts().landing_page.password);
        typeKeys(app, QStringLiteral("pat-secret-1"));
        key(app, Qt::Key_Tab);
        QVERIFY(focusOn(app, QStringLiteral("loginButton")));
        key(app, Qt::Key_Space);
        // While the request runs, the pressed button keeps the focus and its name.
        QCOMPARE(focused(app), QStringLiteral("loginButton"));
        QCOMPARE(spoken(app), texts().landing_page.login);
        QVERIFY(app.waitForRoute(AppRouterProvider::invisibleAccess));
        QVERIFY(focusOn(app, QStringLiteral("accessConnectButton")));
        QCOMPARE(spoken(app), texts().common.connect);

        // The Tab order reads as the window does: top bar, sidebar, page.
        QCOMPARE(tabTo(app, QStringLiteral("planLabel"), true),
                 (QStringList{"selectTargetCountryButton", "sidebar_invisibleServices",
                              "sidebar_invisibleAccess", "accountButton", "planLabel"}));
        QCOMPARE(
            tabTo(app, QStringLiteral("accessConnectButton")),
            (QStringList{"accountButton", "sidebar_invisibleAccess", "sidebar_invisibleServices",
                         "selectTargetCountryButton", "accessConnectButton"}));

        // Connect and disconnect: the button keeps the focus, and every status is spoken.
        QSignalSpy announcements(&AlertCenter::instance(), &AlertCenter::announcementRequested);
        key(app, Qt::Key_Space);
        QTRY_COMPARE_WITH_TIMEOUT(
            app.text(QStringLiteral("accessStatusText")),
            texts().status.status_status({.status = texts().status.connected}), kWait);
        QVERIFY(focusOn(app, QStringLiteral("accessConnectButton")));
        QCOMPARE(spoken(app), texts().common.disconnect);
        QTRY_VERIFY(announcements.contains(
            QVariantList{texts().status.status_status({.status = texts().status.connected})}));
        key(app, Qt::Key_Return);
        QTRY_COMPARE_WITH_TIMEOUT(
            app.text(QStringLiteral("accessStatusText")),
            texts().status.status_status({.status = texts().status.disconnected}), kWait);
        QVERIFY(focusOn(app, QStringLiteral("accessConnectButton")));
        QTRY_VERIFY(announcements.contains(
            QVariantList{texts().status.status_status({.status = texts().status.disconnected})}));
        testing::screenshot(app, QStringLiteral("e2e_keyboard_connect_focused"));

        // The target country: the list takes the focus on an entry; Home, End and a letter
        // move in it; Escape hands the focus back.
        key(app, Qt::Key_Backtab);
        QVERIFY(focusOn(app, QStringLiteral("selectTargetCountryButton")));
        key(app, Qt::Key_Return);
        QVERIFY(app.waitForItem(QStringLiteral("selectList")));
        QTRY_VERIFY(focused(app).startsWith(QLatin1String("selectEntry")));
        QCOMPARE(focusedRole(app), QAccessible::ListItem);
        QCOMPARE(enclosingPopup(app, QAccessible::Dialog),
                 texts().invisible_access.select_target_country);
        QQuickItem* list = app.item(QStringLiteral("selectList"));
        const int last = list->property("count").toInt() - 1;
        key(app, Qt::Key_End);
        QCOMPARE(focused(app), QStringLiteral("selectEntry%1").arg(last));
        key(app, Qt::Key_Home);
        QCOMPARE(focused(app), QStringLiteral("selectEntry0"));
        const QString lastName =
            app.text(QStringLiteral("selectEntry%1").arg(last)); // a country's code or name
        typeKeys(app, lastName.left(1));
        QVERIFY(spoken(app).startsWith(lastName.left(1), Qt::CaseInsensitive));
        testing::screenshot(app, QStringLiteral("e2e_keyboard_select_list"));
        key(app, Qt::Key_Escape);
        QTRY_COMPARE(openDialogs(), 0);
        QVERIFY(focusOn(app, QStringLiteral("selectTargetCountryButton")));

        // "Customize nodes" gives way to the node buttons, "Hide node customizations" back.
        tabTo(app, QStringLiteral("customizeNodesButton"));
        key(app, Qt::Key_Return);
        QVERIFY(focusOn(app, QStringLiteral("nodeRoleButton0")));
        tabTo(app, QStringLiteral("hideNodeCustomizationsButton"));
        key(app, Qt::Key_Return);
        QVERIFY(focusOn(app, QStringLiteral("customizeNodesButton")));

        // "Show map" gives way to "Hide map", and back; the map says what it shows.
        key(app, Qt::Key_Tab);
        QVERIFY(focusOn(app, QStringLiteral("mapToggleButton")));
        QCOMPARE(spoken(app), texts().common.show_map);
        key(app, Qt::Key_Return);
        QTRY_VERIFY(app.item(QStringLiteral("invAccessMap")));
        QVERIFY(focusOn(app, QStringLiteral("mapToggleButton")));
        QCOMPARE(spoken(app), texts().common.hide_map);
        QQuickItem* map = app.item(QStringLiteral("vtMapViewer"));
        QVERIFY(map);
        QAccessibleInterface* mapInterface = QAccessible::queryAccessibleInterface(map);
        QCOMPARE(mapInterface->role(), QAccessible::Graphic);
        QCOMPARE(mapInterface->text(QAccessible::Name), texts().invisible_access.world_map);
        QVERIFY2(mapInterface->text(QAccessible::Description)
                     .startsWith(texts().invisible_access.network_nodes_count({.count = 9})),
                 qPrintable(mapInterface->text(QAccessible::Description)));
        key(app, Qt::Key_Return);
        QTRY_VERIFY(!app.item(QStringLiteral("invAccessMap")));
        QVERIFY(focusOn(app, QStringLiteral("mapToggleButton")));
        QCOMPARE(spoken(app), texts().common.show_map);

        // The account menu and its dialogs: each opens with the focus inside, and Escape
        // returns it to the account button.
        // Space opens it as Return does, the first entry with its ring; the button says the
        // menu is open.
        tabTo(app, QStringLiteral("accountButton"), true);
        QCOMPARE(spoken(app, QAccessible::Description), texts().app.account_menu);
        key(app, Qt::Key_Space);
        QVERIFY(focusOn(app, QStringLiteral("menu_myAccount")));
        QCOMPARE(focusedRole(app), QAccessible::MenuItem);
        QCOMPARE(enclosingPopup(app, QAccessible::PopupMenu), texts().app.account_menu);
        QCOMPARE(QAccessible::queryAccessibleInterface(app.item(QStringLiteral("accountButton")))
                     ->text(QAccessible::Description),
                 texts().app.account_menu_open);
        key(app, Qt::Key_Down);
        QVERIFY(focusOn(app, QStringLiteral("menu_settings")));
        key(app, Qt::Key_Return);
        QTRY_COMPARE(enclosingPopup(app, QAccessible::Dialog),
                     texts().settings.application_settings);
        // The service's settings arrive; the debug log box is a check box, and pressing it
        // asks whether to restart the service, in a dialog of its own.
        QTRY_VERIFY(app.item(QStringLiteral("debugLogCheck")) &&
                    app.item(QStringLiteral("debugLogCheck"))->isEnabled());
        tabTo(app, QStringLiteral("debugLogCheck"));
        QCOMPARE(focusedRole(app), QAccessible::CheckBox);
        QCOMPARE(bool(focusedInterface(app)->state().checkable), true);
        key(app, Qt::Key_Space);
        QVERIFY(focusOn(app, QStringLiteral("restartConfirmButton")));
        QCOMPARE(enclosingPopup(app, QAccessible::Dialog), texts().settings.restart_the_service);
        key(app, Qt::Key_Escape);
        QVERIFY(focusOn(app, QStringLiteral("debugLogCheck")));
        key(app, Qt::Key_Escape);
        QTRY_COMPARE(openDialogs(), 0);
        QVERIFY(focusOn(app, QStringLiteral("accountButton")));

        key(app, Qt::Key_Return);
        QVERIFY(focusOn(app, QStringLiteral("menu_myAccount")));
        for (int i = 0; i < 3; ++i) {
            key(app, Qt::Key_Down);
        }
        QVERIFY(focusOn(app, QStringLiteral("menu_reportBug")));
        key(app, Qt::Key_Return);
        QVERIFY(focusOn(app, QStringLiteral("copyLogButton")));
        QCOMPARE(enclosingPopup(app, QAccessible::Dialog), texts().app.application_logs);
        key(app, Qt::Key_Escape);
        QTRY_COMPARE(openDialogs(), 0);
        QVERIFY(focusOn(app, QStringLiteral("accountButton")));

        // Another language, chosen by its first letter.
        key(app, Qt::Key_Return);
        key(app, Qt::Key_Down);
        key(app, Qt::Key_Down);
        QVERIFY(focusOn(app, QStringLiteral("menu_changeLanguage")));
        key(app, Qt::Key_Return);
        QVERIFY(focusOn(app, QStringLiteral("selectEntry0")));
        QCOMPARE(spoken(app), QStringLiteral("English"));
        QVERIFY(focusedInterface(app)->state().selected);
        typeKeys(app, QStringLiteral("d"));
        QVERIFY(focusOn(app, QStringLiteral("selectEntry1")));
        QCOMPARE(spoken(app), QStringLiteral("Deutsch"));
        key(app, Qt::Key_Return);
        QTRY_COMPARE(LocaleSettings::instance().currentLocale(), AppLocale::de);
        QTRY_COMPARE(openDialogs(), 0);
        QVERIFY(focusOn(app, QStringLiteral("accountButton")));
        QCOMPARE(spoken(app, QAccessible::Description), texts().app.account_menu);

        // The other page: the tab keeps the focus and says it is selected; the service
        // details open with their Close button and give the focus back to the card.
        tabTo(app, QStringLiteral("sidebar_invisibleServices"));
        QCOMPARE(focusedRole(app), QAccessible::PageTab);
        QVERIFY(!focusedInterface(app)->state().selected);
        key(app, Qt::Key_Return);
        QVERIFY(app.waitForRoute(AppRouterProvider::invisibleServices));
        QVERIFY(focusOn(app, QStringLiteral("sidebar_invisibleServices")));
        QVERIFY(focusedInterface(app)->state().selected);
        QVERIFY(app.waitForItem(QStringLiteral("serviceCard_s-wiki")));
        key(app, Qt::Key_Tab);
        QVERIFY(focusOn(app, QStringLiteral("tunnelButton_s-wiki")));
        tabTo(app, QStringLiteral("detailsButton_s-wiki"));
        key(app, Qt::Key_Return);
        QVERIFY(focusOn(app, QStringLiteral("serviceInfoCloseButton")));
        QCOMPARE(spoken(app), texts().common.close);
        QCOMPARE(enclosingPopup(app, QAccessible::Dialog), texts().invisible_services.service_info);
        key(app, Qt::Key_Return);
        QTRY_COMPARE(openDialogs(), 0);
        QVERIFY(focusOn(app, QStringLiteral("detailsButton_s-wiki")));
        // The archive is offline: its buttons say so.
        QAccessible::setActive(true);
        QCOMPARE(
            QAccessible::queryAccessibleInterface(app.item(QStringLiteral("tunnelButton_s-old")))
                ->text(QAccessible::Description),
            texts().invisible_services.offline);
        testing::screenshot(app, QStringLiteral("e2e_keyboard_services_german"));

        // Sign out: the sign-in form takes the focus.
        tabTo(app, QStringLiteral("accountButton"), true);
        key(app, Qt::Key_Return);
        QVERIFY(focusOn(app, QStringLiteral("menu_myAccount")));
        key(app, Qt::Key_Up);
        QVERIFY(focusOn(app, QStringLiteral("menu_signOut")));
        key(app, Qt::Key_Return);
        QVERIFY(app.waitForRoute(AppRouterProvider::signin));
        QVERIFY(focusOn(app, QStringLiteral("emailInput")));

        // Ctrl+Q ends the program as the window's close button does.
        key(app, Qt::Key_Q, Qt::ControlModifier);
        QTRY_COMPARE_WITH_TIMEOUT(app.exitCode(), 0, kWait);
    }

    // Whichever way the person signs in, the focus lands on the first control of the page.
    void everySignInEndsOnTheFirstControl_data() {
        QTest::addColumn<QString>("way");
        QTest::newRow("password") << "password";
        QTest::newRow("second factor") << "mfa";
        QTest::newRow("single sign-on") << "sso";
    }

    void everySignInEndsOnTheFirstControl() {
        QFETCH(QString, way);
        UrlCatcher urls;
        AppHarness app;
        QVERIFY2(app.start(), qPrintable(app.lastError()));
        QVERIFY(app.waitForRoute(AppRouterProvider::signin));
        QVERIFY(focusOn(app, QStringLiteral("emailInput")));
        if (way == QLatin1String("sso")) {
            tabTo(app, QStringLiteral("useSsoButton"));
            key(app, Qt::Key_Return);
            QVERIFY(focusOn(app, QStringLiteral("ssoEmailInput")));
            typeKeys(app, QStringLiteral("sam@corp.example"));
            key(app, Qt::Key_Return);
            // While the service waits for the identity provider, the focus stays named.
            QVERIFY(!spoken(app).isEmpty() || !spoken(app, QAccessible::Description).isEmpty());
        } else {
            typeKeys(app, way == QLatin1String("mfa") ? QStringLiteral("max@example.com")
                                                      : QStringLiteral("pat@example.com"));
            key(app, Qt::Key_Tab);
            typeKeys(app, way == QLatin1String("mfa") ? QStringLiteral("max-secret-2")
                                                      : QStringLiteral("pat-secret-1"));
            key(app, Qt::Key_Return);
            if (way == QLatin1String("mfa")) {
                QVERIFY(focusOn(app, QStringLiteral("mfaCodeInput")));
                typeKeys(app, QStringLiteral("246810"));
                key(app, Qt::Key_Tab);
                QVERIFY(focusOn(app, QStringLiteral("mfaOkButton")));
                key(app, Qt::Key_Space);
            }
        }
        QVERIFY(app.waitForRoute(AppRouterProvider::invisibleAccess));
        QVERIFY(focusOn(app, QStringLiteral("accessConnectButton")));
        QCOMPARE(focusedRole(app), QAccessible::Button);
    }

    // A program that starts on the Services page (a tunnel is up) puts the focus on the first
    // card; a tunnel's change of status is spoken with the service's name.
    void servicesFirstStartsOnTheFirstCard() {
        AppHarness app;
        QVERIFY2(testing::startSignedIn(app, QStringLiteral("pat@example.com")),
                 qPrintable(app.lastError()));
        QVERIFY(focusOn(app, QStringLiteral("accessConnectButton")));
        tabTo(app, QStringLiteral("sidebar_invisibleServices"), true);
        key(app, Qt::Key_Return);
        QVERIFY(app.waitForRoute(AppRouterProvider::invisibleServices));
        QVERIFY(app.waitForItem(QStringLiteral("serviceCard_s-files")));
        QSignalSpy spokenWords(&AlertCenter::instance(), &AlertCenter::announcementRequested);
        tabTo(app, QStringLiteral("tunnelButton_s-files"));
        QVERIFY(focusOn(app, QStringLiteral("tunnelButton_s-files")));
        key(app, Qt::Key_Return);
        const QString connected = QStringLiteral("Files: ") + texts().status.connected;
        QTRY_VERIFY_WITH_TIMEOUT(spokenWords.contains(QVariantList{connected}), kWait);

        app.closeWindow();
        QVERIFY2(app.openWindow(), qPrintable(app.lastError()));
        QVERIFY(app.waitForRoute(AppRouterProvider::invisibleServices));
        QVERIFY(focusOn(app, QStringLiteral("tunnelButton_s-wiki")));
    }
};

QTEST_MAIN(TestE2eKeyboard)
#include "test_e2e_keyboard.moc"
