// The account menu's settings and report dialogs as a person uses them: start at login on and
// off (the autostart entry comes and goes in the private config folder), the debug log and the
// connection port, each confirmed for a service restart after which the program finds the
// service again by itself, and reporting a bug (the log on the clipboard, the prepared mail).

#include "e2e_support.h"
#include "tools/veltraned_sim/testing/sim_line_client.h"
#include "veltrane_app/application.h"
#include "veltrane_app/screens/main_page/logs_dialog_state.h"
#include "veltrane_app/screens/main_page/settings/settings_content_state.h"
#include "veltrane_config/config.h"
#include "veltrane_models/version_model.h"
#include "veltrane_runtime/run_on_boot_desktop.h"

#include <QClipboard>
#include <QGuiApplication>

using namespace veltrane;
using namespace veltrane::e2e;
using veltrane::sim::testing::SimProcess;
using veltrane::testing::UrlCatcher;

namespace {
// The settings dialog from the account menu, once it shows what the service runs with.
SettingsContentState* openSettings(AppHarness& app) {
    if (!openFromMenu(app, QStringLiteral("settings")) ||
        !app.waitForItem(QStringLiteral("settingsContent"))) {
        return nullptr;
    }
    SettingsContentState* state = nullptr;
    const bool loaded = QTest::qWaitFor([&] {
        state = testing::findInWindow<SettingsContentState>(app);
        return state && state->loaded();
    });
    return loaded ? state : nullptr;
}

bool checked(AppHarness& app, const char* name) {
    QQuickItem* box = app.item(QString::fromLatin1(name));
    return box && box->property("checked").toBool();
}

bool closeWithEscape(AppHarness& app) {
    testing::pressKey(app, Qt::Key_Escape);
    return QTest::qWaitFor([] { return openDialogs() == 0; }, kWait);
}

// Confirms the restart question; the service gets the new settings and restarts, the window
// loses the link, closes its dialogs and, a new boot later, is back on the Access page.
bool confirmRestart(AppHarness& app) {
    const int boots = VeltraneApplication::instance().bootCount();
    if (!app.waitForItem(QStringLiteral("restartQuestion")) ||
        !app.click(QStringLiteral("restartConfirmButton"))) {
        return false;
    }
    // Nothing to alert about: the restart is expected.
    return app.waitForRoute(AppRouterProvider::loading) &&
           QTest::qWaitFor([] { return openDialogs() == 0; }, kWait) &&
           app.waitForRoute(AppRouterProvider::invisibleAccess, 15000) &&
           VeltraneApplication::instance().bootCount() > boots &&
           app.waitForItem(QStringLiteral("accessConnectButton")) && alertText(app).isEmpty();
}
} // namespace

class TestE2eSettings : public QObject {
    Q_OBJECT

private slots:
    void startAtLoginDebugLogAndPort() {
        AppHarness app;
        QVERIFY2(testing::startSignedIn(app, QStringLiteral("pat@example.com")),
                 qPrintable(app.lastError()));
        const QString entry = RunOnBoot::entryPath();
        QVERIFY2(entry.startsWith(app.configHome() + QStringLiteral("/autostart/")),
                 qPrintable(entry));
        QVERIFY(!QFile::exists(entry));

        // Start at login: on, and still on when the dialog is opened again; then off.
        QVERIFY(openSettings(app));
        QVERIFY(!checked(app, "launchAtStartupCheck"));
        QVERIFY(app.click(QStringLiteral("launchAtStartupCheck")));
        QVERIFY(checked(app, "launchAtStartupCheck"));
        QTRY_VERIFY(QFile::exists(entry));
        QVERIFY(readLines(entry).contains(QStringLiteral("[Desktop Entry]")));
        QVERIFY(closeWithEscape(app));
        QVERIFY(openSettings(app));
        QVERIFY(checked(app, "launchAtStartupCheck"));
        QVERIFY(app.click(QStringLiteral("launchAtStartupCheck")));
        QVERIFY(!checked(app, "launchAtStartupCheck"));
        QTRY_VERIFY(!QFile::exists(entry));

        // Debug log: asks for a restart; confirmed, the service gets Debug and restarts.
        QVERIFY(!checked(app, "debugLogCheck"));
        QVERIFY(app.click(QStringLiteral("debugLogCheck")));
        QVERIFY(app.waitForItem(QStringLiteral("restartQuestion")));
        testing::screenshot(app, QStringLiteral("e2e_settings_restart_question"));
        QVERIFY(confirmRestart(app));
        QStringList calls = testing::procedures(app.sim());
        QCOMPARE(calls.count(QStringLiteral("do_set_sdk_config")), 1);
        QVERIFY(calls.indexOf("do_set_sdk_config") < calls.indexOf("do_restart_service"));
        Json sentConfig = testing::payloads(app.sim(), "do_set_sdk_config").back();
        QCOMPARE(str(sentConfig["logLevel"]), QStringLiteral("Debug"));
        QVERIFY(sentConfig["sdkNodePort"].is_null());
        // The program found the restarted service by itself: one link, the user still in.
        QTRY_COMPARE(app.sim().state()["links"].size(), size_t(1));
        QCOMPARE(str(app.sim().state()["sdkConfig"]["logLevel"]), QStringLiteral("Debug"));
        QTRY_COMPARE(app.text(QStringLiteral("accountButton")), QStringLiteral("Pat Password"));

        // The dialog, opened again, shows what the service now runs with; the port changes
        // the same way, the debug log kept.
        QVERIFY(openSettings(app));
        QVERIFY(checked(app, "debugLogCheck"));
        QCOMPARE(app.text(QStringLiteral("portText")),
                 QStringLiteral("Connection port: Automatic"));
        QVERIFY(app.click(QStringLiteral("changePortButton")));
        QVERIFY(pick(app, QStringLiteral("Select connection port"), 1, true));
        QVERIFY(confirmRestart(app));
        calls = testing::procedures(app.sim());
        QCOMPARE(calls.count(QStringLiteral("do_set_sdk_config")), 2);
        QCOMPARE(calls.count(QStringLiteral("do_restart_service")), 2);
        sentConfig = testing::payloads(app.sim(), "do_set_sdk_config").back();
        QCOMPARE(str(sentConfig["logLevel"]), QStringLiteral("Debug"));
        QCOMPARE(sentConfig["sdkNodePort"].get<int>(), 3001);
        QVERIFY(openSettings(app));
        QCOMPARE(app.text(QStringLiteral("portText")), QStringLiteral("Connection port: 3001"));
        QVERIFY(checked(app, "debugLogCheck"));
        testing::screenshot(app, QStringLiteral("e2e_settings_after_restarts"));
        QVERIFY(closeWithEscape(app));
    }

    void reportABug_data() {
        QTest::addColumn<bool>("huge");
        QTest::newRow("the service's log") << false;
        // 200000 characters of every UTF-8 length, surrogate pairs included.
        QTest::newRow("a huge log") << true;
    }

    void reportABug() {
        QFETCH(bool, huge);
        UrlCatcher urls;
        AppHarness app;
        QVERIFY2(testing::startSignedIn(app, QStringLiteral("pat@example.com")),
                 qPrintable(app.lastError()));
        if (huge) {
            QCOMPARE(app.sim().command(QStringLiteral("fault huge")), QStringLiteral("ok"));
        }
        QGuiApplication::clipboard()->clear();
        QVERIFY(openFromMenu(app, QStringLiteral("reportBug")));
        QVERIFY(app.waitForItem(QStringLiteral("logsContent")));
        QTRY_VERIFY(testing::findInWindow<LogsDialogState>(app) &&
                    testing::findInWindow<LogsDialogState>(app)->logLoaded());

        // Step 1: the service's log goes to the clipboard, exactly as the service gave it.
        QVERIFY(app.click(QStringLiteral("copyLogButton")));
        const QString copied = QGuiApplication::clipboard()->text();
        sim::testing::SimLineClient other;
        QVERIFY(other.connectTo(app.sim().pipeDir()));
        const Json log = other.call(QStringLiteral("get_log"));
        QVERIFY(log["data"]["content"].is_string());
        QCOMPARE(copied, str(log["data"]["content"]));
        QVERIFY(huge ? copied.size() >= 200000
                     : copied.contains(QLatin1String("veltraned starting")));
        QCOMPARE(requests(app, "get_log").size(), size_t(2)); // the dialog's and ours
        if (!huge) {
            testing::screenshot(app, QStringLiteral("e2e_report_bug"));
        }

        // Step 2: the mail to support, subject and body encoded as one URI component each.
        QVERIFY(app.click(QStringLiteral("emailButton")));
        QTRY_COMPARE(urls.urls.size(), 1);
        const QString address = urls.urls[0].toString(QUrl::FullyEncoded);
        const QString head = QStringLiteral("mailto:") + Config::SUPPORT_EMAIL +
                             QStringLiteral("?subject=Report%20bug%20from%20Ilvex&body=");
        QVERIFY2(address.startsWith(head), qPrintable(address));
        const QString body = address.mid(head.size());
        QVERIFY2(!body.contains(QLatin1Char(' ')) && !body.contains(QLatin1Char('&')) &&
                     body.contains(QLatin1String("%0A")),
                 qPrintable(body));
        QCOMPARE(QUrl::fromPercentEncoding(body.toUtf8()),
                 QStringLiteral("List all steps to reproduce the bugs:\n1. Open Veltrane Ilvex and "
                                "login\n2. ...\n3. ...\n\nEnvironment: Test bench "
                                "(veltraned-sim)\nVeltrane Ilvex version: %1\n\nPlease also paste "
                                "the log below this line. Thank you.\n\n(Paste the log here)")
                     .arg(VeltraneVersion::currentAppVersion().version));
        QVERIFY(closeWithEscape(app));
    }
};

QTEST_MAIN(TestE2eSettings)
#include "test_e2e_settings.moc"
