// The loading and sign-in screens against veltraned-sim: the three sign-in forms with their
// refusals, the need-to-upgrade card, the loading error card and the keyboard order.

#include "shell_test_support.h"
#include "veltrane_app/providers/auth_provider.h"
#include "veltrane_app/screens/auth/auth_card_state.h"
#include "veltrane_config/config.h"
#include "veltrane_i18n/locale_settings.h"

#include <QAccessible>
#include <QQuickItem>
#include <QScopeGuard>
#include <QTest>

using namespace veltrane;
using veltrane::sim::testing::SimProcess;
using veltrane::testing::AppHarness;
using veltrane::testing::UrlCatcher;

namespace {
const Translations& texts() {
    return LocaleSettings::instance().currentTranslations();
}

QString scenario(const char* name) {
    return QStringLiteral(VELTRANE_TEST_DATA "/") + QLatin1String(name);
}

// The message of the card's error line (VTErrorText), empty while none is shown.
QString errorLine(AppHarness& app) {
    QQuickItem* line = app.item(QStringLiteral("authError"));
    return line ? line->property("message").toString() : QString();
}

bool waitForError(AppHarness& app, const QString& message, int timeoutMs = 10000) {
    return QTest::qWaitFor([&] { return errorLine(app) == message; }, timeoutMs);
}
} // namespace

class TestSigninScreens : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() {
        // The 2 s pause between single-sign-on polls, shortened.
        AuthCardState::setPollInterval(std::chrono::milliseconds(50));
    }

    void passwordSignIn_data() {
        QTest::addColumn<QString>("email");
        QTest::addColumn<QString>("password");
        QTest::addColumn<QString>("error"); // empty: signed in

        QTest::newRow("wrong password")
            << "pat@example.com"
            << "not-the-password" << texts().error.incorrect_email_or_password;
        QTest::newRow("password sent as typed, blanks included")
            << "pat@example.com"
            << "pat-secret-1 " << texts().error.incorrect_email_or_password;
        QTest::newRow("account not verified")
            << "nia@example.com"
            << "nia-secret-3"
            << texts().error.account_have_not_yet_verified_please_check_your_inbox;
        QTest::newRow("email trimmed") << "  pat@example.com "
                                       << "pat-secret-1" << QString();
    }

    void passwordSignIn() {
        QFETCH(QString, email);
        QFETCH(QString, password);
        QFETCH(QString, error);

        AppHarness app;
        QVERIFY2(app.start(), qPrintable(app.lastError()));
        QVERIFY(app.waitForRoute(AppRouterProvider::signin));
        QVERIFY(app.type("emailInput", email));
        QVERIFY(app.type("passwordInput", password));
        QVERIFY(app.click("loginButton"));

        const auto logins = [&] {
            return testing::payloads(app.sim(), "do_platform_user_login");
        };
        QTRY_COMPARE(logins().size(), size_t(1));
        // The address goes without its blanks (the password is masked in the transcript).
        QCOMPARE(QString::fromStdString(logins()[0]["email"].get<std::string>()), email.trimmed());

        if (error.isEmpty()) {
            QVERIFY(app.waitForRoute(AppRouterProvider::invisibleAccess));
            QCOMPARE(AuthProvider::instance().userName(), QStringLiteral("Pat Password"));
            return;
        }
        QVERIFY(waitForError(app, error));
        QCOMPARE(AppRouterProvider::instance().currentRoute(), AppRouterProvider::signin);
        // The form stays usable with what was typed.
        QCOMPARE(app.text("emailInput"), email);
        QVERIFY(app.item("loginButton")->isEnabled());
        if (QByteArray(QTest::currentDataTag()) == "wrong password") {
            testing::screenshot(app, QStringLiteral("signin_wrong_password"));
        }
    }

    // The demo accounts the README names, each by its own way of signing in.
    void demoAccounts_data() {
        QTest::addColumn<QString>("email");
        QTest::addColumn<QString>("password"); // empty: single sign-on
        QTest::addColumn<QString>("code");     // second factor, if asked
        QTest::addColumn<QString>("name");

        QTest::newRow("password") << "alex.moreau@example.com"
                                  << "Demo-Password-1" << QString() << "Alex Moreau";
        QTest::newRow("second factor") << "jun.tanaka@example.com"
                                       << "Demo-Password-2"
                                       << "123456"
                                       << "Jun Tanaka";
        QTest::newRow("single sign-on")
            << "riley.okafor@northwind.example" << QString() << QString() << "Riley Okafor";
    }

    void demoAccounts() {
        QFETCH(QString, email);
        QFETCH(QString, password);
        QFETCH(QString, code);
        QFETCH(QString, name);

        UrlCatcher urls;
        AppHarness app(SimProcess::scenario(QStringLiteral("demo.json")));
        QVERIFY2(app.start(), qPrintable(app.lastError()));
        QVERIFY(app.waitForRoute(AppRouterProvider::signin));
        if (password.isEmpty()) {
            QVERIFY(app.click("useSsoButton"));
            QVERIFY(app.type("ssoEmailInput", email));
            QVERIFY(app.click("ssoLoginButton"));
        } else {
            QVERIFY(app.type("emailInput", email));
            QVERIFY(app.type("passwordInput", password));
            QVERIFY(app.click("loginButton"));
        }
        if (!code.isEmpty()) {
            QVERIFY(app.waitForItem("mfaCodeInput"));
            QVERIFY(app.type("mfaCodeInput", code));
            QVERIFY(app.click("mfaOkButton"));
        }
        QVERIFY(app.waitForRoute(AppRouterProvider::invisibleAccess));
        QTRY_COMPARE(app.text("accountButton"), name);
    }

    void typingClearsTheErrorExceptInTheSingleSignOnField() {
        AppHarness app;
        QVERIFY2(app.start(), qPrintable(app.lastError()));
        QVERIFY(app.waitForRoute(AppRouterProvider::signin));
        testing::screenshot(app, QStringLiteral("signin_password_form"));

        // Email, password: a keystroke removes the error.
        for (const char* field : {"emailInput", "passwordInput"}) {
            QVERIFY(app.type("emailInput", "x@example.com"));
            QVERIFY(app.click("loginButton"));
            QVERIFY(waitForError(app, texts().error.incorrect_email_or_password));
            QVERIFY(app.type(QString::fromLatin1(field), "z"));
            QTRY_VERIFY(app.item("authError") == nullptr);
        }

        // The single-sign-on field keeps it.
        QVERIFY(app.click("useSsoButton"));
        QVERIFY(app.type("ssoEmailInput", "pat@example.com"));
        QVERIFY(app.click("ssoLoginButton"));
        QVERIFY(
            waitForError(app, texts().landing_page.sso.your_email_is_not_configured_to_use_sso));
        QVERIFY(app.item("ssoForm"));
        QVERIFY(app.type("ssoEmailInput", "m"));
        QCOMPARE(errorLine(app), texts().landing_page.sso.your_email_is_not_configured_to_use_sso);
        testing::screenshot(app, QStringLiteral("signin_sso_not_configured"));
    }

    void secondFactor_data() {
        QTest::addColumn<QString>("code");
        QTest::addColumn<bool>("expire");
        QTest::addColumn<QString>("error"); // empty: signed in
        QTest::addColumn<QString>("form");  // the form shown afterwards

        QTest::newRow("valid, blanks left out") << " 246810 " << false << QString() << QString();
        QTest::newRow("invalid") << "000000" << false
                                 << texts().landing_page.mfa.invalid_code_please_try_again
                                 << "mfaForm";
        QTest::newRow("expired") << "246810" << true << texts().landing_page.mfa.please_login_again
                                 << "passwordForm";
    }

    void secondFactor() {
        QFETCH(QString, code);
        QFETCH(bool, expire);
        QFETCH(QString, error);
        QFETCH(QString, form);

        AppHarness app;
        QVERIFY2(app.start(), qPrintable(app.lastError()));
        QVERIFY(app.waitForRoute(AppRouterProvider::signin));
        if (expire) {
            QCOMPARE(app.sim().command("timing mfaExpiryMs 1"), QStringLiteral("ok"));
        }
        QVERIFY(app.type("emailInput", "max@example.com"));
        QVERIFY(app.type("passwordInput", "max-secret-2"));
        QVERIFY(app.click("loginButton"));
        QVERIFY(app.waitForItem("mfaForm"));
        QVERIFY(app.item("authError") == nullptr);
        // The code field has the focus: typing goes straight into it.
        QTRY_COMPARE(testing::focusedName(app), QStringLiteral("mfaCodeInput"));
        if (!expire && error.isEmpty()) {
            testing::screenshot(app, QStringLiteral("signin_mfa_form"));
        }
        QVERIFY(app.type("mfaCodeInput", code));
        QVERIFY(app.click("mfaOkButton"));

        if (error.isEmpty()) {
            QVERIFY(app.waitForRoute(AppRouterProvider::invisibleAccess));
            const auto answers = testing::payloads(app.sim(), "do_platform_user_response_mfa");
            QCOMPARE(answers.size(), size_t(1));
            QVERIFY(!answers[0]["mfaId"].get<std::string>().empty());
            return;
        }
        QVERIFY(waitForError(app, error));
        QVERIFY(app.waitForItem(form));
        if (form == QLatin1String("mfaForm")) {
            // The typed code stays for correction.
            QCOMPARE(app.text("mfaCodeInput"), code);
            testing::screenshot(app, QStringLiteral("signin_mfa_invalid"));
        } else {
            // Back to the start, with the email kept and the password gone.
            QCOMPARE(app.text("emailInput"), QStringLiteral("max@example.com"));
            QCOMPARE(app.text("passwordInput"), QString());
        }
    }

    // The code form takes six digits and nothing else, and leads back to the password form by
    // its link or Escape: the e-mail stays, the password and the code are gone.
    void codeFormTakesSixDigitsAndLeadsBack() {
        AppHarness app;
        QVERIFY2(app.start(), qPrintable(app.lastError()));
        QVERIFY(app.waitForRoute(AppRouterProvider::signin));
        const auto toCodeForm = [&] {
            return app.type("emailInput", "max@example.com") && app.type("passwordInput", "max-secret-2") &&
                   app.click("loginButton") && app.waitForItem("mfaForm");
        };
        QVERIFY(toCodeForm());
        QVERIFY(app.type("mfaCodeInput", "ab12 c3-4567 89"));
        QCOMPARE(app.text("mfaCodeInput"), QStringLiteral("123456"));

        testing::pressKey(app, Qt::Key_Escape);
        QVERIFY(app.waitForItem("passwordForm"));
        QCOMPARE(app.text("emailInput"), QStringLiteral("max@example.com"));
        QCOMPARE(app.text("passwordInput"), QString());

        QVERIFY(app.type("passwordInput", "max-secret-2"));
        QVERIFY(app.click("loginButton"));
        QVERIFY(app.waitForItem("mfaForm"));
        QCOMPARE(app.text("mfaCodeInput"), QString());
        QVERIFY(app.click("mfaBackButton"));
        QVERIFY(app.waitForItem("passwordForm"));
        QCOMPARE(app.text("emailInput"), QStringLiteral("max@example.com"));
        QCOMPARE(app.text("passwordInput"), QString());
        // Given up: no answer to the challenge was sent.
        QVERIFY(testing::payloads(app.sim(), "do_platform_user_response_mfa").empty());
    }

    void singleSignOnSucceedsAfterPolling() {
        UrlCatcher urls;
        AppHarness app;
        QVERIFY2(app.start(), qPrintable(app.lastError()));
        QVERIFY(app.waitForRoute(AppRouterProvider::signin));
        QVERIFY(app.click("useSsoButton"));
        QVERIFY(app.type("ssoEmailInput", " sam@corp.example "));
        QVERIFY(app.click("ssoLoginButton"));
        QVERIFY(app.waitForRoute(AppRouterProvider::invisibleAccess));

        // The identity provider's page was opened with the session the service made.
        QCOMPARE(urls.urls.size(), 1);
        QVERIFY2(urls.urls[0].toString().startsWith(
                     QStringLiteral("https://idp.corp.example/saml/login?session=")),
                 qPrintable(urls.urls[0].toString()));
        QCOMPARE(QString::fromStdString(
                     testing::payloads(app.sim(), "do_platform_user_sso_login")[0]["email"]
                         .get<std::string>()),
                 QStringLiteral("sam@corp.example"));
        // Two "not yet" answers, then the token.
        QCOMPARE(testing::payloads(app.sim(), "do_platform_user_sso_get_token").size(), size_t(3));
        QCOMPARE(AuthProvider::instance().userName(), QStringLiteral("Sam Single"));
    }

    void cancelEndsSingleSignOnPolling() {
        UrlCatcher urls;
        AppHarness app;
        QVERIFY2(app.start(), qPrintable(app.lastError()));
        QVERIFY(app.waitForRoute(AppRouterProvider::signin));
        QCOMPARE(app.sim().command("timing ssoPendingPolls 100000"), QStringLiteral("ok"));
        QVERIFY(app.click("useSsoButton"));
        QCOMPARE(app.text("ssoBackButton"), texts().landing_page.sso.login_with_a_password);
        QVERIFY(app.type("ssoEmailInput", "sam@corp.example"));
        QVERIFY(app.click("ssoLoginButton"));

        const auto polls = [&] {
            return testing::payloads(app.sim(), "do_platform_user_sso_get_token").size();
        };
        QTRY_VERIFY(polls() >= 2);
        QCOMPARE(app.text("ssoBackButton"), texts().common.cancel);
        testing::screenshot(app, QStringLiteral("signin_sso_waiting"));

        QVERIFY(app.click("ssoBackButton"));
        // The password form at once, without an error.
        QVERIFY(app.item("passwordForm"));
        QVERIFY(app.item("authError") == nullptr);
        // At most the poll already on its way arrives; then nothing more for many intervals.
        const size_t atCancel = polls();
        QVERIFY(!QTest::qWaitFor([&] { return polls() > atCancel + 1; }, 600));
        QCOMPARE(AppRouterProvider::instance().currentRoute(), AppRouterProvider::signin);
        QVERIFY(app.item("loginButton")->isEnabled());
    }

    // The answer of a cancelled single sign-on still arrives (here a code challenge); it is
    // dropped. It neither switches the card to the code form nor takes over the busy state of
    // what the user started next.
    void cancelledSingleSignOnAnswerIsDropped_data() {
        QTest::addColumn<bool>("ssoAgain"); // after the cancel: single sign-on again, else a
                                            // password sign-in
        QTest::newRow("then a password sign-in") << false;
        QTest::newRow("then single sign-on again") << true;
    }

    void cancelledSingleSignOnAnswerIsDropped() {
        QFETCH(bool, ssoAgain);
        UrlCatcher urls;
        // Kit signs in through the identity provider and then needs a code; the first poll
        // already answers with the challenge.
        AppHarness app(scenario("sso_mfa.json"));
        QVERIFY2(app.start(), qPrintable(app.lastError()));
        QVERIFY(app.waitForRoute(AppRouterProvider::signin));
        const auto polls = [&] {
            return testing::payloads(app.sim(), "do_platform_user_sso_get_token").size();
        };
        // The poll's answer leaves the service late: the user cancels while it is on its way.
        QCOMPARE(app.sim().command("fault slow 400 do_platform_user_sso_get_token"),
                 QStringLiteral("ok"));
        QVERIFY(app.click("useSsoButton"));
        QVERIFY(app.type("ssoEmailInput", "kit@corp.example"));
        QVERIFY(app.click("ssoLoginButton"));
        QTRY_COMPARE(polls(), size_t(1));

        auto* card = app.item("authCard")->findChild<AuthCardState*>();
        QVERIFY(card);
        // Every state the card shows from the cancel on.
        QList<QPair<AuthCardState::LoginState, bool>> shown;
        const auto recording = connect(card, &AuthCardState::changed, this, [&] {
            shown.append({card->loginState(), card->isLoading()});
        });
        const auto stopRecording = qScopeGuard([&] { disconnect(recording); });
        QVERIFY(app.click("ssoBackButton"));
        QVERIFY(app.item("passwordForm"));
        // From here on every answer leaves as late: each answer to what the user does next
        // arrives after the cancelled attempt's challenge.
        QCOMPARE(app.sim().command("fault slow 400"), QStringLiteral("ok"));

        if (ssoAgain) {
            QVERIFY(app.click("useSsoButton"));
            QCOMPARE(app.text("ssoEmailInput"), QStringLiteral("kit@corp.example"));
            QVERIFY(app.click("ssoLoginButton"));
            // The new attempt's own challenge: the code form, ready for the code.
            QVERIFY(app.waitForItem("mfaForm"));
            QTRY_VERIFY(!card->isLoading());
            QCOMPARE(polls(), size_t(2));
            QVERIFY(app.item("mfaOkButton")->isEnabled());
        } else {
            QVERIFY(app.type("emailInput", "pat@example.com"));
            QVERIFY(app.type("passwordInput", "not-the-password"));
            QVERIFY(app.click("loginButton"));
            QVERIFY(waitForError(app, texts().error.incorrect_email_or_password));
            // The challenge came before this refusal and changed nothing.
            QCOMPARE(card->loginState(), AuthCardState::password);
            QVERIFY(app.item("passwordForm"));
            QVERIFY(app.item("loginButton")->isEnabled());
        }
        for (const auto& [form, busy] : shown) {
            QVERIFY2(!(form == AuthCardState::mfa && busy), "the code form was shown busy");
            QVERIFY2(ssoAgain || form != AuthCardState::mfa, "the card switched to the code form");
        }
        QCOMPARE(AppRouterProvider::instance().currentRoute(), AppRouterProvider::signin);
    }

    // Failures that are no refusal of the platform show in the card and leave it usable.
    void otherFailuresShowInTheCard_data() {
        QTest::addColumn<QString>("fault");
        QTest::addColumn<QString>("button");
        QTest::addColumn<QString>("message");

        QTest::newRow("service error, password")
            << "refuse do_platform_user_login generic {\"error\":\"database locked\"}"
            << "loginButton"
            << "database locked";
        QTest::newRow("service software error, password")
            << "refuse do_platform_user_login sdk {\"code\":1007,\"message\":\"bad frame\"}"
            << "loginButton"
            << "bad frame";
        QTest::newRow("service error, single sign-on")
            << "refuse do_platform_user_sso_login generic {\"error\":\"idp unreachable\"}"
            << "ssoLoginButton"
            << "idp unreachable";
    }

    void otherFailuresShowInTheCard() {
        QFETCH(QString, fault);
        QFETCH(QString, button);
        QFETCH(QString, message);

        AppHarness app;
        QVERIFY2(app.start(), qPrintable(app.lastError()));
        QVERIFY(app.waitForRoute(AppRouterProvider::signin));
        QCOMPARE(app.sim().command(QStringLiteral("fault ") + fault), QStringLiteral("ok"));
        if (button == QLatin1String("ssoLoginButton")) {
            QVERIFY(app.click("useSsoButton"));
            QVERIFY(app.type("ssoEmailInput", "sam@corp.example"));
        } else {
            QVERIFY(app.type("emailInput", "pat@example.com"));
            QVERIFY(app.type("passwordInput", "pat-secret-1"));
        }
        QVERIFY(app.click(button));
        QVERIFY(waitForError(app, texts().error.error_message({.message = message})));
        QTRY_VERIFY(app.item(button)->isEnabled());

        // Usable: once the service behaves, the same button signs in.
        QCOMPARE(app.sim().command("clear all"), QStringLiteral("ok"));
        UrlCatcher urls;
        QVERIFY(app.click(button));
        QVERIFY(app.waitForRoute(AppRouterProvider::invisibleAccess));
    }

    void mustUpgradeShowsOnlyTheUpgradeCard() {
        UrlCatcher urls;
        AppHarness app(scenario("upgrade.json"));
        QVERIFY2(app.start(), qPrintable(app.lastError()));
        QVERIFY(app.waitForRoute(AppRouterProvider::signin));
        QVERIFY(app.waitForItem("needToUpgradeCard"));
        QVERIFY(app.item("authCard") == nullptr);
        QCOMPARE(app.text("upgradeTitle"), texts().landing_page.new_version_available);
        QCOMPARE(app.text("upgradeMessage"),
                 QStringLiteral("You are using Veltrane Ilvex version %1, but the latest version "
                                "is 99.0.0. Please upgrade the application.")
                     .arg(Config::APP_VERSION));
        testing::screenshot(app, QStringLiteral("signin_need_to_upgrade"));

        QVERIFY(app.click("goToDownloadButton"));
        QCOMPARE(urls.urls, QList<QUrl>{QUrl(Config::WEBSITE_URL + QStringLiteral("/download"))});
    }

    void loadingErrorCardKeepsLineBreaks() {
        AppHarness app(SimProcess::scenario(QStringLiteral("small.json")),
                       {"--fault", "pre-boot-error Service storage is damaged\\nRun the repair "
                                   "tool\\nThen start again"});
        QVERIFY2(app.start(), qPrintable(app.lastError()));
        QVERIFY(app.waitForItem("preBootErrorCard"));
        QCOMPARE(app.item("loadingSpinner"), nullptr);
        const QString expected = QStringLiteral(
            "Error: Service storage is damaged\nRun the repair tool\nThen start again");
        QTRY_COMPARE(app.item("preBootError")->property("message").toString(), expected);
        // Drawn on three lines, the first beginning with "Error: ".
        const auto lines = app.item("preBootError")->findChildren<QQuickItem*>();
        QVERIFY(!lines.isEmpty());
        QCOMPARE(lines[0]->property("lineCount").toInt(), 3);
        QCOMPARE(app.item("preBootErrorCard")->width(), 445.0);
        QCOMPARE(app.item("preBootErrorCard")->height(), 338.0);
        testing::screenshot(app, QStringLiteral("loading_error_card"));
    }

    // An error longer than the card scrolls with the keyboard: the card takes the focus, with
    // its ring, and the arrows, the page keys, Home and End move through the text.
    void longLoadingErrorScrollsWithTheKeyboard() {
        QString reason = QStringLiteral("Service storage is damaged");
        for (int i = 1; i <= 40; ++i) {
            reason += QStringLiteral("\\nStep %1 of the repair").arg(i);
        }
        AppHarness app(SimProcess::scenario(QStringLiteral("small.json")),
                       {"--fault", QStringLiteral("pre-boot-error ") + reason});
        QVERIFY2(app.start(), qPrintable(app.lastError()));
        QVERIFY(app.waitForItem("preBootErrorCard"));
        QQuickItem* scroller = app.waitForItem("preBootErrorScroller");
        QVERIFY(scroller);
        QTRY_VERIFY(scroller->property("scrollable").toBool());
        QTRY_COMPARE(testing::focusedName(app), QStringLiteral("preBootErrorScroller"));
        QAccessible::setActive(true);
        QAccessibleInterface* iface = QAccessible::queryAccessibleInterface(scroller);
        // The card is the error's frame; the message is the text inside it (and is spoken as
        // it appears).
        QCOMPARE(iface->text(QAccessible::Name), QStringLiteral("Error"));
        QAccessibleInterface* message = QAccessible::queryAccessibleInterface(app.item("preBootError"));
        QVERIFY(message);
        QCOMPARE(message->parent()->object(), scroller);
        QVERIFY(message->text(QAccessible::Name).startsWith(QLatin1String("Error: Service storage")));
        const auto y = [&] {
            return scroller->property("contentY").toReal();
        };
        const qreal bottom = scroller->property("contentHeight").toReal() - scroller->height();
        QVERIFY(bottom > scroller->height());

        testing::pressKey(app, Qt::Key_Down);
        QVERIFY(y() > 0);
        testing::pressKey(app, Qt::Key_PageDown);
        QCOMPARE(y(), std::min(bottom, 24 + scroller->height()));
        testing::pressKey(app, Qt::Key_End);
        QCOMPARE(y(), bottom);
        testing::screenshot(app, QStringLiteral("loading_error_card_scrolled"));
        testing::pressKey(app, Qt::Key_Up);
        QVERIFY(y() < bottom);
        testing::pressKey(app, Qt::Key_Home);
        QCOMPARE(y(), 0.0);
        // Tab goes on to the footer's link and back.
        testing::pressKey(app, Qt::Key_Tab);
        QCOMPARE(testing::focusedName(app), QStringLiteral("changeLanguageLink"));
        testing::pressKey(app, Qt::Key_Backtab);
        QCOMPARE(testing::focusedName(app), QStringLiteral("preBootErrorScroller"));
    }

    void tabMovesThroughTheFormInReadingOrder() {
        AppHarness app;
        QVERIFY2(app.start(), qPrintable(app.lastError()));
        QVERIFY(app.waitForRoute(AppRouterProvider::signin));
        QTRY_COMPARE(testing::focusedName(app), QStringLiteral("emailInput"));
        const QStringList order{"passwordInput",        "loginButton",  "signUpButton",
                                "forgotPasswordButton", "useSsoButton", "changeLanguageLink"};
        for (const QString& next : order) {
            testing::pressKey(app, Qt::Key_Tab);
            QCOMPARE(testing::focusedName(app), next);
        }
        // Enter on a focused link acts: the single-sign-on form.
        testing::pressKey(app, Qt::Key_Backtab);
        QCOMPARE(testing::focusedName(app), QStringLiteral("useSsoButton"));
        testing::pressKey(app, Qt::Key_Return);
        QVERIFY(app.waitForItem("ssoForm"));
        QTRY_COMPARE(testing::focusedName(app), QStringLiteral("ssoEmailInput"));
    }

    void consolePagesOpenInTheBrowser() {
        UrlCatcher urls;
        AppHarness app;
        QVERIFY2(app.start(), qPrintable(app.lastError()));
        QVERIFY(app.waitForRoute(AppRouterProvider::signin));
        QVERIFY(app.click("signUpButton"));
        QVERIFY(app.click("forgotPasswordButton"));
        QCOMPARE(urls.urls, (QList<QUrl>{QUrl(Config::CONSOLE_URL + "/auth/signup"),
                                         QUrl(Config::CONSOLE_URL + "/auth/forgot-password")}));
        QVERIFY(app.item("authError") == nullptr);
    }
};

QTEST_MAIN(TestSigninScreens)
#include "test_signin_screens.moc"
