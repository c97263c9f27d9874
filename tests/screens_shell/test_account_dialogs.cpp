// The account dialogs against veltraned-sim: report a bug (log to the clipboard, the prepared
// e-mail), settings (start at login, debug log, connection port and the service restart) and
// the change of language.

#include "shell_test_support.h"
#include "tests/veltrane_rpc_client/service_peer.h"
#include "veltrane_app/components/dialogs.h"
#include "veltrane_app/providers/auth_provider.h"
#include "veltrane_app/screens/main_page/logs_dialog_state.h"
#include "veltrane_app/screens/main_page/settings/settings_content_state.h"
#include "veltrane_app/utils/appearance_controller.h"
#include "veltrane_client/rpc_client.h"
#include "veltrane_config/config.h"
#include "veltrane_i18n/locale_settings.h"
#include "veltrane_models/version_model.h"
#include "veltrane_runtime/preferences.h"
#include "veltrane_runtime/run_on_boot_desktop.h"

#include <QAccessible>
#include <QClipboard>
#include <QDir>
#include <QGuiApplication>
#include <QQuickItem>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTest>
#include <qcoro/qcorotask.h>

using namespace veltrane;
using veltrane::testing::AppHarness;
using veltrane::testing::UrlCatcher;

namespace {
// Looked up anew on each call, so an expectation is built from the language in force at that
// moment. The two language tests take the German and French tables by locale instead, so what they
// expect does not depend on the switch under test.
const Translations& texts() {
    return LocaleSettings::instance().currentTranslations();
}

// The second click is tried only if the first one worked. "settings" becomes the item
// "menu_settings". It returns right after the click without waiting for the dialog, so callers
// wait for an item of the dialog themselves.
bool openFromMenu(AppHarness& app, const QString& entry) {
    return app.click("accountButton") && app.click(QStringLiteral("menu_") + entry);
}

// Counts dialogs that lie on top of each other as well: a choice made in the appearance list
// brings the count back to 1, with the settings dialog still open. Closing may take a few turns of
// the event loop, so tests compare it with QTRY_COMPARE.
int openDialogs() {
    return Dialogs::instance().openCount();
}

// The settings dialog, opened from the account menu, once it shows the service's settings.
SettingsContentState* openSettings(AppHarness& app) {
    if (!openFromMenu(app, QStringLiteral("settings")) || !app.waitForItem("settingsContent")) {
        return nullptr;
    }
    SettingsContentState* state = nullptr;
    // The state is searched for again on each poll, as it may not exist at the first one. A state
    // that is found but never loads within the default wait gives nullptr too, so a non-null
    // result means the settings have arrived.
    const bool loaded = QTest::qWaitFor([&] {
        state = testing::findInWindow<SettingsContentState>(app);
        return state && state->loaded();
    });
    return loaded ? state : nullptr;
}

// Every visible text of the window (labels, buttons, fields' labels), by item.
QHash<QQuickItem*, QString> visibleTexts(QQuickItem* root) {
    // The keys are the live items. The language tests keep this map across the change and read
    // each item's text again through its key, so it serves only for items that are retranslated in
    // place and not destroyed meanwhile.
    QHash<QQuickItem*, QString> texts;
    // A std::function, because the lambda calls itself by name; it captures by reference and is
    // used only within this call.
    std::function<void(QQuickItem*)> walk = [&](QQuickItem* item) {
        // Returning here drops the whole subtree. This matters for opacity: a child keeps its own
        // value of 1 under a parent faded to 0, so looking at the child alone would count it as
        // shown.
        if (!item->isVisible() || item->opacity() <= 0) {
            return;
        }
        // The class name is searched for a part, not compared whole, since QML may add a suffix to
        // the name of a type it creates.
        const char* cls = item->metaObject()->className();
        // Icon glyphs and typed input are no texts of the program.
        const bool isText = item->inherits("QQuickText") && !QByteArray(cls).contains("VTIcon");
        if (isText) {
            const QString text = item->property("text").toString().trimmed();
            // Texts of a single character, such as a bullet or a separator, are left out: they may
            // rightly read the same in two languages and would fail the comparison after a change.
            if (text.size() > 1) {
                texts.insert(item, text);
            }
        }
        // Children are visited for text items too, since any item can hold others.
        for (QQuickItem* child : item->childItems()) {
            walk(child);
        }
    };
    walk(root);
    return texts;
}
} // namespace

// QTest runs each private slot as a test; a slot ending in _data only fills the table of rows for
// the slot of the same name. Tests with a window build their own AppHarness, but singletons such
// as LocaleSettings, AppearanceController and RPCClient last for the whole process, so a test that
// changes one has to put it back.
class TestAccountDialogs : public QObject {
    Q_OBJECT

private slots:
    // QTest calls this after each test and each data row, also after a failure. Without it, a
    // language test that stops halfway would leave German or French to tests that compare English
    // literals such as "Appearance: Dark".
    void cleanup() {
        // The next test starts in the language of the machine again.
        LocaleSettings::instance().setLocaleRaw(QStringLiteral("en"));
    }

    void emailAddress_data() {
        QTest::addColumn<QString>("platform");
        QTest::addColumn<QStringList>("fragments");

        // Written out already encoded: a space is %20, a line break %0A, a colon %3A. It ends just
        // where the platform text goes in.
        const QString head = QStringLiteral("mailto:") + Config::SUPPORT_EMAIL +
                             QStringLiteral("?subject=Report%20bug%20from%20Ilvex&body="
                                            "List%20all%20steps%20to%20reproduce%20the%20bugs%3A%0A"
                                            "1.%20Open%20Veltrane%20Ilvex%20and%20login%0A"
                                            "2.%20...%0A3.%20...%0A%0AEnvironment%3A%20");
        const QString tail = QStringLiteral(
            "%0AVeltrane%20Ilvex%20version%3A%201.2.3%0A%0APlease%20also%20paste%20the%20log%20"
            "below%20this%20line.%20Thank%20you.%0A%0A(Paste%20the%20log%20here)");
        // With no platform text the two halves meet directly, so the space after "Environment:"
        // stays and is followed at once by the line break.
        QTest::newRow("no platform text") << QString() << QStringList{head + tail};
        // Covers the three kinds of character: the dash and the u-umlaut become their UTF-8 bytes
        // (%E2%80%94 and %C3%BC), the ampersand becomes %26 because a bare one would start the
        // next mail field, and the marks ( ) ! * ' stay as they are.
        QTest::newRow("platform with marks and non-ASCII")
            << QStringLiteral("Windows 11 Pro (x64) \u2014 M\u00fcnchen & co!*'")
            << QStringList{head +
                           QStringLiteral("Windows%2011%20Pro%20(x64)%20%E2%80%94%20"
                                          "M%C3%BCnchen%20%26%20co!*'") +
                           tail};
    }

    // The body is trimmed, so it ends at "(Paste the log here)", and encoded as a URI component.
    void emailAddress() {
        QFETCH(QString, platform);
        QFETCH(QStringList, fragments);
        // The expected address is a literal, not built with Qt's encoder, so a change in which
        // characters get encoded shows up here.
        QCOMPARE(LogsDialogState::mailtoAddress(platform, QStringLiteral("1.2.3")), fragments[0]);
    }

    // A service's platform text of any length still gives an address mail programs take: the
    // text is shortened at a whole character, the mail says so, and the rest stays whole.
    void emailAddressStaysWithinMailLength_data() {
        QTest::addColumn<QString>("platform");
        // One character of address for each character of text: the plain case, where the cut can
        // fall anywhere.
        QTest::newRow("long ASCII") << QString(5000, QLatin1Char('x'));
        // Each of these takes 6 characters in the address ("%C3%BC"), so 3000 of them need 18000.
        // A cut made on the encoded text could fall between the two bytes.
        QTest::newRow("long with encoded marks") << QString(3000, QChar(0x00fc));
        // Each of these is two QChars and four UTF-8 bytes, so 12 characters in the address
        // ("%F0%9F%98%80"). That is the most one character can cost, and the lower bound on the
        // length in the test leaves room for it.
        QTest::newRow("long in surrogate pairs")
            << QString::fromUtf8("\xF0\x9F\x98\x80").repeated(900);
        // 1048576 characters, each encoded as "%23", would make an address of about three million.
        // With no space in it, a cut that looks for a word boundary would find none.
        QTest::newRow("one megabyte without spaces") << QString(1 << 20, QLatin1Char('#'));
    }

    void emailAddressStaysWithinMailLength() {
        QFETCH(QString, platform);
        const QString address = LogsDialogState::mailtoAddress(platform, QStringLiteral("1.2.3"));
        QVERIFY2(address.size() <= LogsDialogState::kMaxMailtoLength,
                 qPrintable(QString::number(address.size())));
        // Not cut further than it has to be: one more character would not fit.
        QVERIFY(address.size() > LogsDialogState::kMaxMailtoLength - 13);

        const qsizetype at = address.indexOf(QLatin1String("&body="));
        QVERIFY(at > 0);
        // Skips the 6 characters of "&body=" and decodes to bytes first. Decoding the UTF-8 in a
        // second step turns a sequence that was cut short into the replacement character, which
        // the next check looks for.
        const QByteArray bodyBytes =
            QByteArray::fromPercentEncoding(address.mid(at + 6).toLatin1());
        const QString body = QString::fromUtf8(bodyBytes);
        QVERIFY2(!body.contains(QChar::ReplacementCharacter), "a character was cut in half");
        QVERIFY(body.startsWith(QLatin1String("List all steps to reproduce the bugs:")));
        // The version and the closing lines come after the platform text, so cutting the finished
        // address at its end would lose them. This holds only if the platform text alone was
        // shortened.
        QVERIFY(body.endsWith(QLatin1String("Veltrane Ilvex version: 1.2.3\n\nPlease also paste "
                                            "the log below this line. Thank you.\n\n(Paste the "
                                            "log here)")));
        // "Environment: " has 13 characters, so this is the first position of the platform text.
        const qsizetype from = body.indexOf(QLatin1String("Environment: ")) + 13;
        const qsizetype to = body.indexOf(QLatin1String(" [shortened to fit in a mail link]\n"));
        // Fails both when the notice is missing (indexOf gives -1) and when nothing of the
        // platform text was kept before it.
        QVERIFY2(to > from, qPrintable(body.left(200)));
        // What was kept must be the unchanged beginning of the input, not a part from the middle
        // or a rewritten text.
        QVERIFY(platform.startsWith(body.mid(from, to - from)));
    }

    void reportDialog() {
        // Collects the addresses the app opens. Declared before the app, so it is destroyed after
        // it and is in place for the app's whole life.
        UrlCatcher urls;
        AppHarness app;
        QVERIFY2(testing::startSignedIn(app, "pat@example.com"), qPrintable(app.lastError()));
        QVERIFY(openFromMenu(app, QStringLiteral("reportBug")));
        QVERIFY(app.waitForItem("logsContent"));
        QCOMPARE(app.text("modalTitle"), texts().app.application_logs);
        QCOMPARE(app.text("emailButton"), Config::SUPPORT_EMAIL);

        LogsDialogState* logs = testing::findInWindow<LogsDialogState>(app);
        QVERIFY(logs);
        // The log comes from the service after the dialog is already on screen, so its content may
        // only be read once this holds.
        QTRY_VERIFY(logs->logLoaded());
        QVERIFY(logs->logContent().contains(QLatin1String("veltraned starting")));

        QVERIFY(app.click("copyLogButton"));
        // The check just before showed that the log holds text, so this cannot pass by comparing
        // two empty strings.
        QCOMPARE(QGuiApplication::clipboard()->text(), logs->logContent());
        QVERIFY(app.waitForItem("copiedNotice"));
        testing::screenshot(app, QStringLiteral("dialog_report_bug"));

        QVERIFY(app.click("emailButton"));
        QCOMPARE(urls.urls.size(), 1);
        // The expected address goes through QUrl as well, so both sides are parsed alike. The
        // platform text is the one the simulator reports, the version the app's own.
        QCOMPARE(urls.urls[0], QUrl(LogsDialogState::mailtoAddress(
                                   QStringLiteral("Test bench (veltraned-sim)"),
                                   VeltraneVersion::currentAppVersion().version)));
        QVERIFY(app.item("logsError") == nullptr);

        // Escape closes it as a click outside does.
        testing::pressKey(app, Qt::Key_Escape);
        QTRY_COMPARE(openDialogs(), 0);
    }

    void closingBeforeTheLogArrivesDropsIt() {
        AppHarness app;
        QVERIFY2(testing::startSignedIn(app, "pat@example.com"), qPrintable(app.lastError()));
        // Set before the dialog opens, so that its request for the log is the one held back and
        // Escape comes while the answer is still due.
        QCOMPARE(app.sim().command("fault slow 300 get_log"), QStringLiteral("ok"));
        QVERIFY(openFromMenu(app, QStringLiteral("reportBug")));
        QVERIFY(app.waitForItem("logsContent"));
        testing::pressKey(app, Qt::Key_Escape);
        QTRY_COMPARE(openDialogs(), 0);
        // The late answer lands in nothing; the window goes on.
        QTRY_VERIFY(testing::procedures(app.sim()).contains("get_log"));
        // A wait turned round: it returns true as soon as a dialog appears, so the check passes
        // only after 500 ms without one. That time also lets the delayed answer arrive.
        QVERIFY(!QTest::qWaitFor([] { return openDialogs() > 0; }, 500));
        // A click that still finds its button shows that the window reacts after the late answer.
        QVERIFY(app.click("accountButton"));
    }

    void portChoice_data() {
        QTest::addColumn<int>("configured"); // 0: none
        QTest::addColumn<int>("selected");   // the highlighted option
        QTest::addColumn<int>("choice");
        QTest::addColumn<QString>("sent"); // empty: nothing changes, both dialogs close

        // The options are numbered 0 for Automatic, 1 for 3001 and 2 for 443. Choosing what is
        // already configured must not cost the user a restart.
        QTest::newRow("none, Automatic again") << 0 << 0 << 0 << QString();
        QTest::newRow("3001, 3001 again") << 3001 << 1 << 1 << QString();
        // Automatic is highlighted because 8080 is not in the list, yet choosing it is a change:
        // the configured port is cleared, so null is sent. Comparing the choice with the
        // highlighted row instead of the configured port would miss this.
        QTest::newRow("8080, not an option: Automatic") << 8080 << 0 << 0 << "null";
        QTest::newRow("none, 443") << 0 << 0 << 2 << "443";
    }

    void portChoice() {
        QFETCH(int, configured);
        QFETCH(int, selected);
        QFETCH(int, choice);
        QFETCH(QString, sent);

        AppHarness app;
        QVERIFY2(testing::startSignedIn(app, "pat@example.com"), qPrintable(app.lastError()));
        // Sent through the client before the dialog opens, so that the dialog reads it from the
        // service. With 0 no call is made and the service keeps its own default.
        if (configured) {
            QCoro::waitFor(
                RPCClient::instance().setSDKConfig(SDKConfig{SDKLogLevel::Info, configured}));
        }
        // Counted after the setup, which may have sent one config itself; from here on, an
        // increase comes from the dialog.
        const size_t setsBefore = testing::payloads(app.sim(), "do_set_sdk_config").size();

        QVERIFY(openSettings(app));
        QCOMPARE(app.text("portText"),
                 QStringLiteral("Connection port: ") +
                     (configured ? QString::number(configured) : QStringLiteral("Automatic")));
        // The tag is a char pointer; wrapped in a QByteArray it is compared by content and not by
        // address. One row is enough for the pictures.
        if (QByteArray(QTest::currentDataTag()) == "none, 443") {
            testing::screenshot(app, QStringLiteral("dialog_settings"));
        }
        QVERIFY(app.click("changePortButton"));
        QVERIFY(app.waitForItem("selectList"));
        QObject* list = app.item("selectList");
        QCOMPARE(list->property("currentIndex").toInt(), selected);
        QVERIFY(app.click(QStringLiteral("selectEntry%1").arg(choice)));

        if (sent.isEmpty()) {
            QTRY_COMPARE(openDialogs(), 0);
            // The same turned-round wait: the question must stay away for the full 300 ms, as it
            // could otherwise appear just after the dialogs have closed.
            QVERIFY(!QTest::qWaitFor([&] { return app.item("restartQuestion") != nullptr; }, 300));
            QCOMPARE(testing::payloads(app.sim(), "do_set_sdk_config").size(), setsBefore);
            return;
        }
        QVERIFY(app.waitForItem("restartQuestion"));
        if (QByteArray(QTest::currentDataTag()) == "none, 443") {
            testing::screenshot(app, QStringLiteral("dialog_restart_service"));
        }
        QVERIFY(app.click("restartConfirmButton"));
        QTRY_VERIFY(testing::procedures(app.sim()).contains("do_restart_service"));
        // Read only after the restart call was seen. The config is sent before the restart, so by
        // now it is recorded.
        const auto sets = testing::payloads(app.sim(), "do_set_sdk_config");
        QCOMPARE(sets.size(), setsBefore + 1);
        // dump() gives the JSON text, so a number ("443") and no port ("null") fit the same string
        // column.
        QCOMPARE(QString::fromStdString(sets.back()["sdkNodePort"].dump()), sent);
        // The service gets the whole config, not just the port, so a port choice must carry the
        // log level along unchanged.
        QCOMPARE(QString::fromStdString(sets.back()["logLevel"].get<std::string>()),
                 QStringLiteral("Info"));
        // The restart drops the link: the recovery closes the dialogs and connects again.
        QTRY_COMPARE(openDialogs(), 0);
        QVERIFY(app.waitForRoute(AppRouterProvider::invisibleAccess, 15000));
    }

    // The check box shows what the service runs with: it changes only after a confirmed
    // restart, when the dialog is opened again.
    void debugLogNeedsARestart() {
        AppHarness app;
        QVERIFY2(testing::startSignedIn(app, "pat@example.com"), qPrintable(app.lastError()));
        QVERIFY(openSettings(app));
        QCOMPARE(app.item("debugLogCheck")->property("checked").toBool(), false);

        QVERIFY(app.click("debugLogCheck"));
        QVERIFY(app.waitForItem("restartQuestion"));
        // The click alone must not flip the box: it opened the question, and the service still
        // runs with the old setting.
        QCOMPARE(app.item("debugLogCheck")->property("checked").toBool(), false);
        QVERIFY(app.click("restartCancelButton"));
        QTRY_VERIFY(app.item("restartQuestion") == nullptr);
        QVERIFY(app.item("settingsContent"));
        QCOMPARE(app.item("debugLogCheck")->property("checked").toBool(), false);
        // This test sets no config itself, so the list must be entirely empty after Cancel. That
        // is also why the entry at index 0 further down is sure to be the confirmed one.
        QVERIFY(testing::payloads(app.sim(), "do_set_sdk_config").empty());

        QVERIFY(app.click("debugLogCheck"));
        QVERIFY(app.click("restartConfirmButton"));
        QTRY_VERIFY(testing::procedures(app.sim()).contains("do_restart_service"));
        QCOMPARE(
            QString::fromStdString(testing::payloads(app.sim(), "do_set_sdk_config")[0]["logLevel"]
                                       .get<std::string>()),
            QStringLiteral("Debug"));
        QTRY_COMPARE(openDialogs(), 0);
        QVERIFY(app.waitForRoute(AppRouterProvider::invisibleAccess, 15000));

        // A new dialog reads the settings afresh from the restarted service, so the box now shows
        // the new level.
        QVERIFY(openSettings(app));
        QCOMPARE(app.item("debugLogCheck")->property("checked").toBool(), true);
    }

    void launchAtStartupAndVersion() {
        AppHarness app;
        QVERIFY2(testing::startSignedIn(app, "pat@example.com"), qPrintable(app.lastError()));
        // A precondition: the clicks below toggle, so with an entry already there each of them
        // would do the opposite of what is checked.
        QVERIFY(!RunOnBoot::isEnabled());
        // Start at login is this machine's: usable while the service is slow to answer, and a
        // click made meanwhile is not undone by what was read before.
        QCOMPARE(app.sim().command("fault slow 800 get_sdk_config"), QStringLiteral("ok"));
        QVERIFY(openFromMenu(app, QStringLiteral("settings")));
        // Once the service has seen the request, the read is under way but unanswered. The click
        // below has to fall into this gap, and the check of loaded() proves that it does.
        QTRY_VERIFY(testing::procedures(app.sim()).contains("get_sdk_config"));
        auto* settings = testing::findInWindow<SettingsContentState>(app);
        QVERIFY(settings && !settings->loaded());
        QVERIFY(app.click("launchAtStartupCheck"));
        QCOMPARE(app.item("launchAtStartupCheck")->property("checked").toBool(), true);
        QVERIFY(RunOnBoot::isEnabled());
        QTRY_VERIFY(settings->loaded());
        // Checked again after the answer: filling in the service's settings must not reset the box
        // to the value from before the click.
        QCOMPARE(app.item("launchAtStartupCheck")->property("checked").toBool(), true);
        QCOMPARE(app.text("settingsVersion"),
                 texts().common.version_version({.version = Config::APP_VERSION}));

        QVERIFY(app.click("launchAtStartupCheck"));
        QCOMPARE(app.item("launchAtStartupCheck")->property("checked").toBool(), false);
        QVERIFY(!RunOnBoot::isEnabled());

        // An entry that cannot be written (a folder of its name is in the way): the box keeps
        // showing what is true, and an alert says why.
        QVERIFY(QDir().mkpath(RunOnBoot::entryPath()));
        // The box is off, so this click tries to write the entry and meets the folder.
        QVERIFY(app.click("launchAtStartupCheck"));
        QTRY_VERIFY(app.text("alertMessage").contains(RunOnBoot::entryPath()));
        // With an empty message the template leaves only its fixed wording, which the alert has to
        // begin with; the reason itself may vary by system.
        QVERIFY(app.text("alertMessage")
                    .startsWith(texts().error.error_message({.message = QString()})));
        QCOMPARE(app.item("launchAtStartupCheck")->property("checked").toBool(), false);
        // The folder bears the entry's name but does not count as an entry.
        QVERIFY(!RunOnBoot::isEnabled());
        testing::screenshot(app, QStringLiteral("dialog_settings_autostart_refused"));

        // Tab reaches the controls; Escape closes the dialog.
        testing::pressKey(app, Qt::Key_Escape);
        QTRY_COMPARE(openDialogs(), 0);
    }

    // The appearance row: by keyboard and by mouse, applied to the window at once, stored, and
    // usable before the service has answered.
    void appearanceChoice() {
        AppHarness app;
        QVERIFY2(testing::startSignedIn(app, "pat@example.com"), qPrintable(app.lastError()));
        AppearanceController& appearance = AppearanceController::instance();
        // The expectations below start from this value: index 0 is marked, and two steps down
        // reach "Dark".
        QCOMPARE(appearance.preference(), VeltranePreferences::Appearance::FollowDesktop);
        QCOMPARE(app.sim().command("fault slow 800 get_sdk_config"), QStringLiteral("ok"));
        QVERIFY(openFromMenu(app, QStringLiteral("settings")));
        QVERIFY(app.waitForItem("appearanceText"));
        QCOMPARE(app.text("appearanceText"), QStringLiteral("Appearance: Follow the desktop"));

        QAccessible::setActive(true);
        // QVERIFY and QCOMPARE return from the test on failure, so a guard is needed to switch
        // accessibility off again on each way out.
        const auto guard = qScopeGuard([] { QAccessible::setActive(false); });
        QAccessibleInterface* button =
            QAccessible::queryAccessibleInterface(app.item("changeAppearanceButton"));
        QVERIFY(button);
        QCOMPARE(button->role(), QAccessible::Button);
        QCOMPARE(button->text(QAccessible::Name), QStringLiteral("Change appearance"));
        QCOMPARE(QAccessible::queryAccessibleInterface(app.item("appearanceText"))
                     ->text(QAccessible::Name),
                 QStringLiteral("Appearance: Follow the desktop"));

        // Tab reaches the button; Enter opens the choice on the current option; Down, Down,
        // Enter picks "Dark".
        for (int i = 0; i < 10 && testing::focusedName(app) != "changeAppearanceButton"; ++i) {
            testing::pressKey(app, Qt::Key_Tab);
        }
        // The loop gives up after 10 Tabs; this tells a button that was reached from one that
        // never got the focus.
        QCOMPARE(testing::focusedName(app), QStringLiteral("changeAppearanceButton"));
        testing::pressKey(app, Qt::Key_Return);
        QVERIFY(app.waitForItem("selectList"));
        QCOMPARE(app.item("selectList")->property("currentIndex").toInt(), 0);
        const QStringList options{"Follow the desktop", "Light", "Dark"};
        for (int i = 0; i < options.size(); ++i) {
            // The entry's content is held in a property as a QVariant. value() gives a null
            // pointer when it holds no object, hence the check before the text is read.
            QObject* entry = app.item(QStringLiteral("selectEntry%1").arg(i))
                                 ->property("entryItem")
                                 .value<QObject*>();
            QVERIFY(entry);
            QCOMPARE(entry->property("text").toString(), options[i]);
        }
        // Keys go to the item that has the focus, and the list takes it only after opening. Each
        // press therefore waits for the focus to arrive, or a Down could get lost and the wrong
        // option be picked.
        QTRY_COMPARE(testing::focusedName(app), QStringLiteral("selectEntry0"));
        testing::pressKey(app, Qt::Key_Down);
        QTRY_COMPARE(testing::focusedName(app), QStringLiteral("selectEntry1"));
        testing::pressKey(app, Qt::Key_Down);
        QTRY_COMPARE(testing::focusedName(app), QStringLiteral("selectEntry2"));
        testing::pressKey(app, Qt::Key_Return);
        QTRY_COMPARE(openDialogs(), 1); // the settings dialog stays
        // Compared without waiting: the choice must already be in force when the list has closed.
        QCOMPARE(appearance.effectiveDark(), true);
        QTRY_COMPARE(app.text("appearanceText"), QStringLiteral("Appearance: Dark"));
        // The focus must come back to the button that opened the list, or a keyboard user would
        // have to start again from the top.
        QTRY_COMPARE(testing::focusedName(app), QStringLiteral("changeAppearanceButton"));
        VeltranePreferences::init();
        QCOMPARE(VeltranePreferences::getAppearance(), VeltranePreferences::Appearance::Dark);

        // The mouse, and the choice marked when the list opens again.
        QVERIFY(app.click("changeAppearanceButton"));
        QVERIFY(app.waitForItem("selectList"));
        // Index 2 is "Dark", the choice just made by keyboard.
        QCOMPARE(app.item("selectList")->property("currentIndex").toInt(), 2);
        QVERIFY(app.click("selectEntry1"));
        QTRY_COMPARE(app.text("appearanceText"), QStringLiteral("Appearance: Light"));
        QCOMPARE(appearance.effectiveDark(), false);
        QCOMPARE(VeltranePreferences::getAppearance(), VeltranePreferences::Appearance::Light);
        testing::screenshot(app, QStringLiteral("dialog_settings_appearance"));

        // A new program starts with the stored choice.
        QVERIFY(app.openWindow());
        QCOMPARE(appearance.preference(), VeltranePreferences::Appearance::Light);
        // The controller outlives this test's app, so the preference goes back to the value the
        // test began with.
        appearance.setPreference(VeltranePreferences::Appearance::FollowDesktop);
    }

    // The service's settings change only from what the service answered: before the answer,
    // and for good after a failed read, the debug log and the port do nothing (they would send
    // the placeholders: a port choice would turn the service's logging to None, the debug log
    // would clear a configured port).
    void serviceSettingsWaitForTheService_data() {
        QTest::addColumn<QString>("fault");
        QTest::addColumn<bool>("refused");
        QTest::newRow("slow answer") << "slow 800 get_sdk_config" << false;
        QTest::newRow("refused") << "refuse get_sdk_config sdk" << true;
    }

    void serviceSettingsWaitForTheService() {
        QFETCH(QString, fault);
        QFETCH(bool, refused);

        AppHarness app;
        QVERIFY2(testing::startSignedIn(app, "pat@example.com"), qPrintable(app.lastError()));
        // A port other than the default, so that losing it would show. It is sent before the count
        // is taken and before the fault is set, so neither is affected by the setup.
        QCoro::waitFor(RPCClient::instance().setSDKConfig(SDKConfig{SDKLogLevel::Info, 3001}));
        const size_t setsBefore = testing::payloads(app.sim(), "do_set_sdk_config").size();
        QCOMPARE(app.sim().command(QStringLiteral("fault ") + fault), QStringLiteral("ok"));
        QVERIFY(openFromMenu(app, QStringLiteral("settings")));
        QVERIFY(app.waitForItem("settingsContent"));
        // Waits until the dialog has really asked. In the slow case the answer is then still held
        // back, which is the state the checks below need.
        QTRY_VERIFY(testing::procedures(app.sim()).contains("get_sdk_config"));
        auto* settings = testing::findInWindow<SettingsContentState>(app);
        QVERIFY(settings);

        // A failed QVERIFY in here leaves only the lambda, not the test. Each call is therefore
        // followed by a look at currentTestFailed().
        const auto checkNothingCanBeSent = [&] {
            QVERIFY(!settings->loaded());
            QVERIFY(!app.item("debugLogCheck")->isEnabled());
            QVERIFY(!app.item("changePortButton")->isEnabled());
            // An invalid QVariant stands for "nothing to send". Both sources of a config are asked
            // directly, so the rule holds in the state itself and not just through disabled
            // controls.
            QVERIFY(!settings->debugToggleConfig().isValid());
            for (int option = 0; option < SettingsContentState::portOptions().size(); ++option) {
                QVERIFY(!settings->portChoice(option).isValid());
            }
            // Clicks where a person would click.
            for (const char* name : {"debugLogCheck", "changePortButton"}) {
                QQuickItem* control = app.item(QString::fromLatin1(name));
                // The press goes to the window at the control's place, 10 px from its left edge
                // and at half its height, so it takes the way of a real click and meets whatever
                // lies there.
                QTest::mouseClick(
                    app.window(), Qt::LeftButton, {},
                    control->mapToScene(QPointF(10, control->height() / 2)).toPoint());
            }
            QVERIFY(app.item("restartQuestion") == nullptr);
            QVERIFY(app.item("selectList") == nullptr);
        };
        checkNothingCanBeSent();
        if (QTest::currentTestFailed()) {
            return;
        }
        if (refused) {
            QTRY_VERIFY(!app.text("settingsError").isEmpty());
            QVERIFY(app.text("settingsError")
                        .startsWith(texts().error.error_message({.message = QString()})));
            testing::screenshot(app, QStringLiteral("dialog_settings_not_loaded"));
            // The same checks once more after the failure, since an error that arrives must not
            // unlock the controls as an answer does.
            checkNothingCanBeSent();
            if (QTest::currentTestFailed()) {
                return;
            }
            // Start at login is no setting of the service: it still works.
            QVERIFY(app.item("launchAtStartupCheck")->isEnabled());
        } else {
            QTRY_VERIFY(settings->loaded());
            QVERIFY(app.item("settingsError") == nullptr);
            QCOMPARE(app.text("portText"), QStringLiteral("Connection port: 3001"));
            QVERIFY(app.item("debugLogCheck")->isEnabled());
            QVERIFY(app.item("changePortButton")->isEnabled());
            // Now the debug log asks for the restart with the port the service has.
            QVERIFY(app.click("debugLogCheck"));
            QVERIFY(app.waitForItem("restartQuestion"));
            QVERIFY(app.click("restartCancelButton"));
            QTRY_VERIFY(app.item("restartQuestion") == nullptr);
            // Only the log level is switched; the port is the one read from the service. With the
            // placeholders, 3001 would be missing here.
            const QVariantMap next = settings->debugToggleConfig().toMap();
            QCOMPARE(next.value("logLevel").toString(), QStringLiteral("Debug"));
            QCOMPARE(next.value("sdkNodePort").toInt(), 3001);
        }
        // Holds for both rows: the clicks on locked controls sent nothing, and neither did the
        // question that was cancelled.
        QCOMPARE(testing::payloads(app.sim(), "do_set_sdk_config").size(), setsBefore);
    }

    // A service that restarts without dropping the link has done what Confirm asked: the
    // button is not left busy for a drop that never comes.
    void restartThatKeepsTheLinkEndsTheWait() {
        QTemporaryDir pipes;
        QVERIFY(pipes.isValid());
        // The peer listens in this temporary directory, and the client gets the same path through
        // the environment, so it has to be set before the client starts.
        qputenv("VELTRANE_PIPE_DIR", pipes.path().toUtf8());
        testing::ServicePeer service(pipes.path());
        QVERIFY(service.listening());
        // The client is one instance for all tests; this ends what an earlier test left before it
        // starts towards the peer.
        RPCClient::instance().reset();
        const auto started =
            testing::follow(RPCClient::instance().start(testing::quickTransport()));
        QTRY_VERIFY(started->done);
        QVERIFY(!started->error);
        QTRY_VERIFY(service.connected());
        // Declared after the peer and the directory, so on each way out the link is closed first,
        // while both still exist.
        const auto closeLink = qScopeGuard([] { RPCClient::instance().reset(); });

        RestartRequestState restart;
        restart.setConfig(SettingsContentState::toMap(SDKConfig{SDKLogLevel::Debug, 443}));
        restart.confirm();
        // Busy at once, before anything has been answered, so a second press of Confirm finds the
        // button occupied.
        QVERIFY(restart.busy());
        QTRY_COMPARE(service.requests.size(), size_t(1));
        QVERIFY(service.requests[0]["procedure"] == "do_set_sdk_config");
        QVERIFY(service.requests[0]["data"]["sdkNodePort"] == 443);
        // The restart is asked for only after the config was accepted: one request until this
        // reply, two after it. An empty object counts as success.
        service.reply(service.requests[0], Json::object());
        QTRY_COMPARE(service.requests.size(), size_t(2));
        QVERIFY(service.requests[1]["procedure"] == "do_restart_service");
        QVERIFY(restart.busy());
        service.reply(service.requests[1], Json::object());
        // The link is still up here, so the answer to the restart request alone must end the wait.
        QTRY_VERIFY(!restart.busy());
        QVERIFY(restart.errorMessage().isEmpty());
        QVERIFY(service.connected());
    }

    void languageFromTheAccountMenu() {
        AppHarness app;
        QVERIFY2(testing::startSignedIn(app, "pat@example.com"), qPrintable(app.lastError()));
        // The frame's texts (the pages have their own tests).
        auto before = visibleTexts(app.item("topbar"));
        // The sidebar's texts join those of the top bar in one map. The keys are items, so the
        // same wording in two places stays two entries.
        before.insert(visibleTexts(app.item("sidebar")));
        // Without a minimum, an empty map would let the loop over all texts pass without checking
        // one.
        QVERIFY(before.size() >= 4);
        QVERIFY(openFromMenu(app, QStringLiteral("changeLanguage")));
        QVERIFY(app.waitForItem("selectList"));
        // Each language is listed under its own name, whatever the current one is. The order fixes
        // the indices used below: 1 is German, and 3, in the sign-in test, is French.
        const QStringList names{"English", "Deutsch", "Español", "Français", "Italiano"};
        for (int i = 0; i < names.size(); ++i) {
            QObject* entry = app.item(QStringLiteral("selectEntry%1").arg(i))
                                 ->property("entryItem")
                                 .value<QObject*>();
            QVERIFY(entry);
            QCOMPARE(entry->property("text").toString(), names[i]);
        }
        // The current language is marked.
        QCOMPARE(app.item("selectList")->property("currentIndex").toInt(), 0);
        testing::screenshot(app, QStringLiteral("dialog_change_language"));

        QVERIFY(app.click("selectEntry1"));
        QTRY_COMPARE(openDialogs(), 0);
        QCOMPARE(LocaleSettings::instance().currentLocale(), AppLocale::de);
        QCOMPARE(VeltranePreferences::getLanguage(), QStringLiteral("de"));

        const Translations& de = LocaleSettings::instance().translations(AppLocale::de);
        // The labels may change a moment after the choice, so this waits for one of them. The loop
        // below reads without waiting and relies on it.
        QTRY_COMPARE(app.text("planLabel"),
                     de.app.plan_plan({.plan = AuthProvider::instance().planDisplayName()}));
        // Every text on screen that came from the catalogue is now German.
        for (auto it = before.cbegin(); it != before.cend(); ++it) {
            // The same item as before the change, asked for its text now.
            const QString now = it.key()->property("text").toString().trimmed();
            if (it.value() == QLatin1String("Access") || it.value() == QLatin1String("Services") ||
                it.value() == AuthProvider::instance().userName()) {
                continue; // the same in every language
            }
            QVERIFY2(now != it.value(), qPrintable(it.value()));
        }
        QVERIFY(app.click("accountButton"));
        QVERIFY(app.waitForItem("menu_settings"));
        QCOMPARE(app.text("menu_myAccount"), de.app.my_account);
        QCOMPARE(app.text("menu_settings"), de.app.settings);
        QCOMPARE(app.text("menu_changeLanguage"), de.common.change_language);
        QCOMPARE(app.text("menu_reportBug"), de.app.report_a_bug);
        QCOMPARE(app.text("menu_signOut"), de.app.sign_out);
        testing::screenshot(app, QStringLiteral("main_view_german_menu"));
    }

    void languageFromTheSignInScreen() {
        AppHarness app;
        QVERIFY2(app.start(), qPrintable(app.lastError()));
        QVERIFY(app.waitForRoute(AppRouterProvider::signin));
        QVERIFY(app.waitForItem("authCard"));
        const auto before = visibleTexts(app.window()->contentItem());
        // Guards the final loop against running over too few texts, or none.
        QVERIFY(before.size() >= 8);

        QVERIFY(app.click("changeLanguageLink"));
        QVERIFY(app.waitForItem("selectEntry3"));
        QVERIFY(app.click("selectEntry3"));
        QTRY_COMPARE(openDialogs(), 0);
        QCOMPARE(LocaleSettings::instance().currentLocale(), AppLocale::fr);
        QCOMPARE(VeltranePreferences::getLanguage(), QStringLiteral("fr"));

        const Translations& fr = LocaleSettings::instance().translations(AppLocale::fr);
        // Waits for the first French text; the comparisons after it then read at once.
        QTRY_COMPARE(app.text("loginButton"), fr.landing_page.login);
        // The two inputs are checked by their label, since the text of a field is what the user
        // typed.
        QCOMPARE(app.item("emailInput")->property("label").toString(), fr.landing_page.your_email);
        QCOMPARE(app.item("passwordInput")->property("label").toString(), fr.landing_page.password);
        QCOMPARE(app.text("signUpButton"), fr.landing_page.sign_up);
        QCOMPARE(app.text("forgotPasswordButton"), fr.landing_page.forgot_your_password);
        QCOMPARE(app.text("useSsoButton"), fr.landing_page.use_single_signon);
        QCOMPARE(app.text("changeLanguageLink"), fr.common.change_language);
        for (auto it = before.cbegin(); it != before.cend(); ++it) {
            const QString now = it.key()->property("text").toString().trimmed();
            // Fixed texts, and "Version …", which reads the same in French.
            if (it.value() == QLatin1String("Become Invisible") ||
                it.value().startsWith(QLatin1String("Version "))) {
                continue;
            }
            // Compares only with the English wording, so a text that was left untranslated is
            // named in the failure message.
            QVERIFY2(now != it.value(), qPrintable(it.value()));
        }
        testing::screenshot(app, QStringLiteral("signin_french"));
    }
};

// Supplies main(), which creates the application object and runs the class. The .moc include below
// is needed because a class with Q_OBJECT is defined in a source file and not in a header.
QTEST_MAIN(TestAccountDialogs)
#include "test_account_dialogs.moc"
