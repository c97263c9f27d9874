// First start with nobody signed in: a person signs in by password (and out again), by password
// and an authenticator code (a wrong one first), and by single sign-on, and lands on the
// Invisible Access page with their name in the top bar. The service's transcript shows what
// reached it, with every secret masked.

#include "e2e_support.h"
#include "tools/veltraned_sim/totp.h"
#include "veltrane_app/providers/auth_provider.h"
#include "veltrane_app/screens/auth/auth_card_state.h"

#include <QDateTime>
#include <QFile>
#include <QRegularExpression>

using namespace veltrane;
using namespace veltrane::e2e;
using veltrane::sim::testing::SimProcess;
using veltrane::testing::UrlCatcher;

namespace {
// The demo scenario: the accounts a person trying the program would use.
QString demo() {
    return SimProcess::scenario(QStringLiteral("demo.json"));
}

QString errorLine(AppHarness& app) {
    QQuickItem* line = app.item(QStringLiteral("authError"));
    return line ? line->property("message").toString() : QString();
}

// The first screen of a fresh start: the spinner, then the sign-in card.
bool reachSignIn(AppHarness& app) {
    return app.start() && app.waitForRoute(AppRouterProvider::signin) &&
           app.waitForItem(QStringLiteral("authCard"));
}

// Lands on the Access page, loaded, with the user's name in the top bar.
bool landedAs(AppHarness& app, const QString& name) {
    return app.waitForRoute(AppRouterProvider::invisibleAccess) &&
           app.waitForItem(QStringLiteral("accessConnectButton")) &&
           QTest::qWaitFor([&] { return app.text(QStringLiteral("accountButton")) == name; },
                           kWait);
}

// The procedures the service received, in order, without the boot's own questions.
QStringList afterBoot(AppHarness& app) {
    QStringList names = testing::procedures(app.sim());
    const qsizetype first = names.indexOf(QRegularExpression(QStringLiteral("do_platform_.*")));
    return first < 0 ? QStringList() : names.mid(first);
}

// A six-digit code that the service must refuse: none of the codes of the steps it accepts
// (the current one and one either side) and not the account's fixed test code.
QString wrongCode(const QByteArray& key, qint64 now, const QString& testCode) {
    QStringList accepted{testCode};
    for (qint64 step = -2; step <= 2; ++step) {
        accepted << sim::totpCode(key, now + step * 30);
    }
    for (int n = 0;; ++n) {
        const QString candidate = QStringLiteral("%1").arg(n * 7919 % 1000000, 6, 10, QChar('0'));
        if (!accepted.contains(candidate)) {
            return candidate;
        }
    }
}
} // namespace

class TestE2eSignin : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() {
        // The 2 s pause between single-sign-on polls, shortened; the polling is the same.
        AuthCardState::setPollInterval(std::chrono::milliseconds(100));
    }

    void passwordSignInThenSignOut() {
        AppHarness app(demo());
        QVERIFY2(reachSignIn(app), qPrintable(app.lastError()));
        // Nobody signed in: the top bar is an empty strip.
        QVERIFY(!app.item(QStringLiteral("accountButton")));

        QVERIFY(app.type(QStringLiteral("emailInput"), QStringLiteral(" alex.moreau@example.com")));
        QVERIFY(app.type(QStringLiteral("passwordInput"), QStringLiteral("Demo-Password-1")));
        // Enter in the password field signs in, as the button does.
        testing::pressKey(app, Qt::Key_Return);
        QVERIFY(landedAs(app, QStringLiteral("Alex Moreau")));
        QCOMPARE(app.text(QStringLiteral("planLabel")),
                 texts().app.plan_plan({.plan = AuthProvider::instance().planDisplayName()}));
        QCOMPARE(app.text(QStringLiteral("accessStatusText")),
                 QStringLiteral("Status: Disconnected"));
        testing::screenshot(app, QStringLiteral("e2e_signin_password_landed"));

        // The service saw the sign-in, then the user and the node lists being fetched.
        const QStringList calls = afterBoot(app);
        QCOMPARE(calls.value(0), QStringLiteral("do_platform_user_login"));
        QCOMPARE(calls.value(1), QStringLiteral("get_platform_user_info"));
        QCOMPARE(calls.count(QStringLiteral("get_nodes_list")), 3);
        const auto logins = requests(app, "do_platform_user_login");
        QCOMPARE(logins.size(), size_t(1));
        QCOMPARE(str(logins[0]["payload"]["email"]), QStringLiteral("alex.moreau@example.com"));
        QCOMPARE(str(logins[0]["payload"]["password"]), QStringLiteral("***"));
        QCOMPARE(str(logins[0]["reply"]), QStringLiteral("ok"));
        QCOMPARE(str(requests(app, "get_platform_user_info").back()["reply"]),
                 QStringLiteral("ok"));

        // Sign out from the account menu: back on a fresh sign-in card, signed out at the
        // service too.
        QVERIFY(openFromMenu(app, QStringLiteral("signOut")));
        QVERIFY(app.waitForRoute(AppRouterProvider::signin));
        QVERIFY(app.waitForItem(QStringLiteral("passwordForm")));
        QCOMPARE(app.text(QStringLiteral("emailInput")), QString());
        QTRY_VERIFY(testing::procedures(app.sim()).contains("do_platform_user_logout"));
        QTRY_VERIFY(app.sim().state()["signedIn"].is_null());
        QCOMPARE(AuthProvider::instance().status(), AuthProvider::loggedOut);
    }

    void secondFactorWrongCodeThenRealCode() {
        const QByteArray key =
            *sim::decodeBase32(QStringLiteral("KVKFKRCPNZQUYMLXOVYDSQKJKZDTSRLD"));
        AppHarness app(demo());
        QVERIFY2(reachSignIn(app), qPrintable(app.lastError()));
        QVERIFY(app.type(QStringLiteral("emailInput"), QStringLiteral("jun.tanaka@example.com")));
        QVERIFY(app.type(QStringLiteral("passwordInput"), QStringLiteral("Demo-Password-2")));
        QVERIFY(app.click(QStringLiteral("loginButton")));
        QVERIFY(app.waitForItem(QStringLiteral("mfaForm")));
        QCOMPARE(app.text(QStringLiteral("mfaOkButton")), texts().common.ok);
        const auto challenge = requests(app, "do_platform_user_login");
        QCOMPARE(challenge.size(), size_t(1));

        const qint64 now = QDateTime::currentSecsSinceEpoch();
        QVERIFY(app.type(QStringLiteral("mfaCodeInput"), wrongCode(key, now, "123456")));
        testing::pressKey(app, Qt::Key_Return);
        QTRY_COMPARE_WITH_TIMEOUT(errorLine(app),
                                  texts().landing_page.mfa.invalid_code_please_try_again, kWait);
        QVERIFY(app.item(QStringLiteral("mfaForm")));
        testing::screenshot(app, QStringLiteral("e2e_signin_mfa_wrong_code"));

        // The person replaces the code with the one their authenticator shows now.
        QVERIFY(app.click(QStringLiteral("mfaCodeInput")));
        QTest::keyClick(app.window(), Qt::Key_A, Qt::ControlModifier);
        QTest::keyClick(app.window(), Qt::Key_Backspace);
        QCOMPARE(app.text(QStringLiteral("mfaCodeInput")), QString());
        // Typing removed the error line.
        QVERIFY(!app.item(QStringLiteral("authError")));
        QVERIFY(app.type(QStringLiteral("mfaCodeInput"),
                         sim::totpCode(key, QDateTime::currentSecsSinceEpoch())));
        QVERIFY(app.click(QStringLiteral("mfaOkButton")));
        QVERIFY(landedAs(app, QStringLiteral("Jun Tanaka")));

        // Both answers went to the same challenge; the codes themselves are never written down.
        const auto answers = requests(app, "do_platform_user_response_mfa");
        QCOMPARE(answers.size(), size_t(2));
        QCOMPARE(str(answers[0]["reply"]), QStringLiteral("platform"));
        QCOMPARE(str(answers[1]["reply"]), QStringLiteral("ok"));
        QVERIFY(!str(answers[0]["payload"]["mfaId"]).isEmpty());
        QCOMPARE(answers[0]["payload"]["mfaId"], answers[1]["payload"]["mfaId"]);
        QCOMPARE(str(answers[1]["payload"]["mfaResponse"]), QStringLiteral("***"));
        QCOMPARE(requests(app, "do_platform_user_login").size(), size_t(1));
    }

    void singleSignOnPollsUntilTheServiceSaysYes() {
        UrlCatcher urls;
        AppHarness app(demo());
        QVERIFY2(reachSignIn(app), qPrintable(app.lastError()));
        // A few "not yet" answers before the identity provider is done.
        QCOMPARE(app.sim().command(QStringLiteral("timing ssoPendingPolls 4")),
                 QStringLiteral("ok"));
        QVERIFY(app.click(QStringLiteral("useSsoButton")));
        QVERIFY(app.type(QStringLiteral("ssoEmailInput"),
                         QStringLiteral("riley.okafor@northwind.example ")));
        QVERIFY(app.click(QStringLiteral("ssoLoginButton")));

        // While it waits, the link offers to cancel; the identity provider's page is open.
        QTRY_COMPARE_WITH_TIMEOUT(app.text(QStringLiteral("ssoBackButton")), texts().common.cancel,
                                  kWait);
        QTRY_COMPARE(urls.urls.size(), 1);
        QVERIFY2(urls.urls[0].host() != QString(), qPrintable(urls.urls[0].toString()));
        QVERIFY(urls.urls[0].query().startsWith(QLatin1String("session=")));
        testing::screenshot(app, QStringLiteral("e2e_signin_sso_waiting"));

        QVERIFY(landedAs(app, QStringLiteral("Riley Okafor")));
        const auto polls = requests(app, "do_platform_user_sso_get_token");
        QCOMPARE(polls.size(), size_t(5));
        for (const auto& poll : polls) {
            QCOMPARE(str(poll["reply"]), QStringLiteral("ok"));
            QCOMPARE(str(poll["payload"]["sessionID"]), QStringLiteral("***"));
        }
        const auto starts = requests(app, "do_platform_user_sso_login");
        QCOMPARE(starts.size(), size_t(1));
        QCOMPARE(str(starts[0]["payload"]["email"]),
                 QStringLiteral("riley.okafor@northwind.example"));
        // No poll after the one that signed in.
        QVERIFY(!QTest::qWaitFor(
            [&] { return requests(app, "do_platform_user_sso_get_token").size() > 5; }, 300));
        QCOMPARE(urls.urls.size(), 1);
    }

    // The link goes while single sign-on waits: the card goes with the screen, its polling
    // stops, and after the new boot a fresh card signs in with a password.
    void linkLostWhileSingleSignOnWaits() {
        UrlCatcher urls;
        AppHarness app;
        QVERIFY2(reachSignIn(app), qPrintable(app.lastError()));
        QCOMPARE(app.sim().command(QStringLiteral("timing ssoPendingPolls 100000")),
                 QStringLiteral("ok"));
        QVERIFY(app.click(QStringLiteral("useSsoButton")));
        QVERIFY(app.type(QStringLiteral("ssoEmailInput"), QStringLiteral("sam@corp.example")));
        QVERIFY(app.click(QStringLiteral("ssoLoginButton")));
        const auto polls = [&] {
            return requests(app, "do_platform_user_sso_get_token").size();
        };
        QTRY_VERIFY_WITH_TIMEOUT(polls() >= 2, kWait);

        QVERIFY(app.sim().command(QStringLiteral("drop")).startsWith(QLatin1String("ok")));
        QVERIFY(app.waitForRoute(AppRouterProvider::loading));
        QVERIFY(app.waitForRoute(AppRouterProvider::signin));
        QVERIFY(app.waitForItem(QStringLiteral("passwordForm")));
        QCOMPARE(app.text(QStringLiteral("emailInput")), QString());
        const size_t afterLoss = polls();
        QVERIFY(!QTest::qWaitFor([&] { return polls() > afterLoss; }, 500));

        QVERIFY(app.type(QStringLiteral("emailInput"), QStringLiteral("pat@example.com")));
        QVERIFY(app.type(QStringLiteral("passwordInput"), QStringLiteral("pat-secret-1")));
        QVERIFY(app.click(QStringLiteral("loginButton")));
        QVERIFY(landedAs(app, QStringLiteral("Pat Password")));
    }
};

QTEST_MAIN(TestE2eSignin)
#include "test_e2e_signin.moc"
