#include "tests/support/app_harness.h"
#include "veltrane_app/providers/app_router_provider.h"
#include "tools/veltraned_sim/testing/sim_process.h"
#include "veltrane_app/screens/app_shell.h"

#include <QDesktopServices>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QRegularExpression>
#include <QTemporaryFile>
#include <QTest>
#include <QUrl>
#include <unistd.h>

using veltrane::AppRouterProvider;
using veltrane::AppShell;
using veltrane::sim::testing::SimProcess;
using veltrane::testing::AppHarness;

namespace {

// Standard error of this process, written to a file while it lives: everything the program
// logs, from every thread, exactly as it would reach a terminal or a journal.
class StderrCapture {
public:
    StderrCapture() {
        _file.open();
        std::fflush(stderr);
        _saved = dup(STDERR_FILENO);
        dup2(_file.handle(), STDERR_FILENO);
    }
    ~StderrCapture() { restore(); }
    QByteArray restore() {
        if (_saved >= 0) {
            std::fflush(stderr);
            dup2(_saved, STDERR_FILENO);
            close(_saved);
            _saved = -1;
        }
        QFile read(_file.fileName());
        return read.open(QIODevice::ReadOnly) ? read.readAll() : QByteArray();
    }

private:
    QTemporaryFile _file;
    int _saved = -1;
};

// Catches the browser openings of single sign-on instead of starting a browser.
class UrlCatcher : public QObject {
    Q_OBJECT
public:
    UrlCatcher() { QDesktopServices::setUrlHandler(QStringLiteral("https"), this, "open"); }
    ~UrlCatcher() override { QDesktopServices::unsetUrlHandler(QStringLiteral("https")); }
public slots:
    void open(const QUrl&) {}
};

QByteArray filesUnder(const QString& folder) {
    QByteArray all;
    QDirIterator it(folder, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        QFile file(it.next());
        if (file.open(QIODevice::ReadOnly)) {
            all += file.readAll();
        }
    }
    return all;
}

// No password, code or session token in any of the places, and the ids of the sessions under way
// only as masks in the log.
void checkNoSecretIn(const QByteArray& log, const QByteArray& transcript,
                     const QByteArray& preferences) {
    // Session tokens are 64 hex digits; the rest are the scenario's own values.
    const QRegularExpression token(QStringLiteral("[0-9a-f]{64}"));
    const struct {
        const char* where;
        const QByteArray& text;
    } places[] = {{"log", log}, {"transcript", transcript}, {"preferences", preferences}};
    for (const auto& place : places) {
        for (const char* secret : {"pat-secret-1", "max-secret-2", "246810", "913572"}) {
            QVERIFY2(!place.text.contains(secret),
                     qPrintable(QStringLiteral("%1 in the %2").arg(secret, place.where)));
        }
        const auto match = token.match(QString::fromUtf8(place.text));
        QVERIFY2(
            !match.hasMatch(),
            qPrintable(
                QStringLiteral("a token in the %1: %2").arg(place.where, match.captured())));
    }
    // The ids of the sessions under way (second-factor challenge, single sign-on session and
    // the identity provider's address carrying it) were logged, and only as masks.
    for (const char* key : {"mfaId", "sessionID", "ssoSessionId", "redirectUri"}) {
        const QString name = QString::fromLatin1(key);
        QVERIFY2(log.contains("\"" + name.toUtf8() + "\":\"***\""), key);
        const QRegularExpression shown("\"" + name + "\":\"(?!\\*\\*\\*\")");
        const auto leak = shown.match(QString::fromUtf8(log));
        QVERIFY2(!leak.hasMatch(),
                 qPrintable(QStringLiteral("%1 in the log: %2")
                                .arg(name, QString::fromUtf8(log).mid(leak.capturedStart(), 80))));
    }
}

} // namespace

class TestSecrets : public QObject {
    Q_OBJECT
private slots:
    void signInSessionLeavesNoSecretBehind() {
        UrlCatcher urls;
        StderrCapture capture;
        AppHarness app;
        QVERIFY2(app.start(), qPrintable(app.lastError()));
        QVERIFY(app.sim().command(QStringLiteral("clear all")).startsWith(QLatin1String("ok")));
        QVERIFY(app.waitForRoute(AppRouterProvider::signin));
        const auto signOut = [&] {
            AppShell::instance().signOut();
            return app.waitForRoute(AppRouterProvider::signin);
        };

        // Password.
        QVERIFY(app.type(QStringLiteral("emailInput"), QStringLiteral("pat@example.com")));
        QVERIFY(app.type(QStringLiteral("passwordInput"), QStringLiteral("pat-secret-1")));
        QVERIFY(app.click(QStringLiteral("loginButton")));
        QVERIFY(app.waitForRoute(AppRouterProvider::invisibleAccess));
        QVERIFY(signOut());

        // Password, a wrong code, then the right one.
        QVERIFY(app.type(QStringLiteral("emailInput"), QStringLiteral("max@example.com")));
        QVERIFY(app.type(QStringLiteral("passwordInput"), QStringLiteral("max-secret-2")));
        QVERIFY(app.click(QStringLiteral("loginButton")));
        QVERIFY(app.waitForItem(QStringLiteral("mfaCodeInput")));
        QVERIFY(app.type(QStringLiteral("mfaCodeInput"), QStringLiteral("913572")));
        QVERIFY(app.click(QStringLiteral("mfaOkButton")));
        QVERIFY(app.waitForItem(QStringLiteral("authError"), 5000));
        QQuickItem* code = app.item(QStringLiteral("mfaCodeInput"));
        QVERIFY(code);
        code->setProperty("text", QString());
        QVERIFY(app.type(QStringLiteral("mfaCodeInput"), QStringLiteral("246810")));
        QVERIFY(app.click(QStringLiteral("mfaOkButton")));
        QVERIFY(app.waitForRoute(AppRouterProvider::invisibleAccess));
        QVERIFY(signOut());

        // Single sign-on: the service hands out a session, then a token after polling.
        QVERIFY(app.click(QStringLiteral("useSsoButton")));
        QVERIFY(app.type(QStringLiteral("ssoEmailInput"), QStringLiteral("sam@corp.example")));
        QVERIFY(app.click(QStringLiteral("ssoLoginButton")));
        QVERIFY(app.waitForRoute(AppRouterProvider::invisibleAccess, 15000));
        QVERIFY(signOut());
        app.closeWindow();

        const QByteArray log = capture.restore();
        QFile transcriptFile(app.sim().transcriptPath());
        QVERIFY(transcriptFile.open(QIODevice::ReadOnly));
        const QByteArray transcript = transcriptFile.readAll();
        const QByteArray preferences = filesUnder(app.configHome());

        // The places looked at hold what they should: the session really ran.
        QVERIFY(log.contains("do_platform_user_login"));
        QVERIFY(log.contains("do_platform_user_sso_get_token"));
        QVERIFY(log.contains("***")); // the masked values were logged, as masks
        QVERIFY(transcript.contains("do_platform_user_response_mfa"));
        QVERIFY(transcript.contains("\"reply\":\"platform\"")); // the wrong code
        QVERIFY(transcript.count("do_platform_user_sso_get_token") >= 3);

        checkNoSecretIn(log, transcript, preferences);
    }
    // The command line with its log on (--verbose), as someone chasing a problem would run it:
    // sign-in by password, by password and a wrong code, then the right one, and by single
    // sign-on. Passwords and codes go in on standard input, never as arguments.
    void commandLineSessionLeavesNoSecretBehind() {
        SimProcess sim;
        QVERIFY2(sim.start(), qPrintable(sim.log()));
        QTemporaryDir config;
        QByteArray log;
        QByteArray output;
        const auto run = [&](const QStringList& arguments, const QByteArray& input) {
            QProcess cli;
            QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
            env.insert(QStringLiteral("VELTRANE_PIPE_DIR"), sim.pipeDir());
            env.insert(QStringLiteral("XDG_CONFIG_HOME"), config.path());
            env.remove(QStringLiteral("DISPLAY"));
            env.remove(QStringLiteral("WAYLAND_DISPLAY"));
            cli.setProcessEnvironment(env);
            cli.start(QStringLiteral(VELTRANE_CLI), QStringList{QStringLiteral("--verbose")} + arguments);
            cli.write(input);
            cli.closeWriteChannel();
            cli.waitForFinished(30000);
            log += cli.readAllStandardError();
            // What it prints, but the identity provider's address it must show to be of use.
            for (const QByteArray& line : cli.readAllStandardOutput().split('\n')) {
                if (!line.contains("https://idp.corp.example/")) {
                    output += line + '\n';
                }
            }
            return cli.exitCode();
        };
        QCOMPARE(run({"login", "--password-stdin", "pat@example.com"}, "pat-secret-1\n"), 0);
        QCOMPARE(run({"logout"}, {}), 0);
        QCOMPARE(run({"login", "--password-stdin", "max@example.com"}, "max-secret-2\n913572\n"), 5);
        QCOMPARE(run({"login", "--password-stdin", "max@example.com"}, "max-secret-2\n246810\n"), 0);
        QCOMPARE(run({"login", "--sso", "sam@corp.example"}, {}), 0);

        QFile transcriptFile(sim.transcriptPath());
        QVERIFY(transcriptFile.open(QIODevice::ReadOnly));
        const QByteArray transcript = transcriptFile.readAll();
        QVERIFY(log.contains("do_platform_user_login"));
        QVERIFY(log.contains("do_platform_user_sso_get_token"));
        QVERIFY(transcript.contains("\"reply\":\"platform\"")); // the wrong code
        checkNoSecretIn(log, transcript, filesUnder(config.path()) + output);
    }
};

QTEST_MAIN(TestSecrets)
#include "test_secrets.moc"
