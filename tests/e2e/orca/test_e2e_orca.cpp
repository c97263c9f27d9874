// The window heard through Debian's own screen reader. Orca runs for real beside the window
// on a private X display and accessibility bus (orca_session.sh), and every utterance it
// decides to speak is read from its speech logger (orca_listener.py). The window is driven
// with the keyboard alone, and the test asserts what a blind user hears: the refused password,
// the route's status after Connect, the countries of the target list by name, the lost
// service. The password typed must never be heard.
//
// Skipped (not passed) only where Orca cannot start at all.

#include "tests/e2e/e2e_support.h"
#include "veltrane_app/application.h"
#include "veltrane_app/screens/auth/auth_card_state.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

using namespace veltrane;
using namespace veltrane::e2e;

namespace {

constexpr int kSpeechWait = 30000;
const QString kSpeechCopy = QStringLiteral(VELTRANE_SCREENSHOT_DIR "/e2e_orca_speech.txt");

// Orca running beside the window, with what it says read back line by line.
class OrcaListener {
public:
    ~OrcaListener() {
        stop();
        // What was said, kept beside the screenshots for whoever wants to listen again.
        QDir().mkpath(QStringLiteral(VELTRANE_SCREENSHOT_DIR));
        QFile::remove(kSpeechCopy);
        QFile::copy(_speechPath, kSpeechCopy);
        if (qEnvironmentVariableIsSet("VELTRANE_ORCA_DEBUG")) {
            QFile::remove(kSpeechCopy + QStringLiteral(".debug"));
            QFile::copy(debugLogPath(), kSpeechCopy + QStringLiteral(".debug"));
        }
    }

    // Starts Orca and waits for its first words. Empty when it runs; otherwise why not.
    QString start() {
        if (!_dir.isValid()) {
            return QStringLiteral("no temporary folder");
        }
        _speechPath = _dir.filePath(QStringLiteral("speech.txt"));
        QFile(_speechPath).open(QIODevice::WriteOnly);
        _orca.setProcessChannelMode(QProcess::MergedChannels);
        QStringList arguments{QStringLiteral(VELTRANE_ORCA_LISTENER), _speechPath,
                              _dir.filePath(QStringLiteral("prefs"))};
        // Orca's own debug log (everything it does), for finding out why it said what it said;
        // it slows Orca down several times.
        if (qEnvironmentVariableIsSet("VELTRANE_ORCA_DEBUG")) {
            arguments << QStringLiteral("--debug-file") << debugLogPath() << QStringLiteral("--debug");
        }
        _orca.start(QStringLiteral("/usr/bin/python3"), arguments);
        if (!_orca.waitForStarted(10000)) {
            return QStringLiteral("python3 does not start: ") + _orca.errorString();
        }
        // Orca greets the user once it listens ("Screen reader on.").
        const bool ready = QTest::qWaitFor(
            [&] { return !lines().isEmpty() || _orca.state() == QProcess::NotRunning; }, 30000);
        if (_orca.state() == QProcess::NotRunning || !ready) {
            return QStringLiteral("Orca did not start: ") + QString::fromUtf8(_orca.readAll());
        }
        return {};
    }

    void stop() {
        if (_orca.state() != QProcess::NotRunning) {
            _orca.terminate();
            if (!_orca.waitForFinished(5000)) {
                _orca.kill();
                _orca.waitForFinished(2000);
            }
        }
    }

    // Everything Orca said so far, an utterance a line, without the logger's prefix.
    QStringList lines() const {
        QFile file(_speechPath);
        if (!file.open(QIODevice::ReadOnly)) {
            return {};
        }
        QStringList out;
        for (const QString& line : QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'))) {
            QString text = line.trimmed();
            text = text.mid(text.indexOf(QLatin1Char(' ')) + 1);
            if (text.startsWith(QLatin1String("SPEECH OUTPUT: '"))) {
                text = text.mid(16);
                const int end = text.lastIndexOf(QLatin1Char('\''));
                text = end >= 0 ? text.left(end) : text;
            }
            if (!text.isEmpty()) {
                out << text;
            }
        }
        return out;
    }

    // Where the next words will start: for "said since".
    int mark() const { return static_cast<int>(lines().size()); }

    // Waits until Orca says something that contains `words` after `from`.
    bool heard(const QString& words, int from, int timeoutMs = kSpeechWait) const {
        const bool found = QTest::qWaitFor(
            [&] {
                const QStringList said = lines().mid(from);
                return std::any_of(said.begin(), said.end(), [&](const QString& line) {
                    return line.contains(words, Qt::CaseInsensitive);
                });
            },
            timeoutMs);
        if (!found) {
            qWarning().noquote() << "Orca did not say" << words << "; it said:\n  "
                                 << lines().mid(from).join(QStringLiteral("\n  "));
        }
        return found;
    }

    QString debugLogPath() const { return _dir.filePath(QStringLiteral("orca-debug.txt")); }

private:
    QTemporaryDir _dir;
    QString _speechPath;
    QProcess _orca;
};

// With a screen reader listening, Qt hands every key to it first and delivers the key to the
// window only when it answers (or after 100 ms without an answer). A key counts as pressed once
// the window has it.
class DeliveredKeys : public QObject {
public:
    explicit DeliveredKeys(QWindow* window) { window->installEventFilter(this); }
    int count = 0;

protected:
    bool eventFilter(QObject*, QEvent* event) override {
        count += event->type() == QEvent::KeyPress || event->type() == QEvent::KeyRelease;
        return false;
    }
};

// Sends press and release through `send` and waits until the window has both.
template <typename Send>
void deliver(AppHarness& app, Send send) {
    static QHash<QWindow*, DeliveredKeys*> counters;
    DeliveredKeys*& counter = counters[app.window()];
    if (!counter) {
        counter = new DeliveredKeys(app.window());
    }
    const int before = counter->count;
    send();
    if (!QTest::qWaitFor([&] { return counter->count >= before + 2; }, kWait)) {
        qWarning() << "a key did not reach the window";
    }
}

void key(AppHarness& app, Qt::Key k, Qt::KeyboardModifiers modifiers = {}) {
    deliver(app, [&] { QTest::keyClick(app.window(), k, modifiers); });
}

void typeKeys(AppHarness& app, const QString& text) {
    for (const QChar c : text) {
        deliver(app, [&] {
            QTest::sendKeyEvent(QTest::Click, app.window(), Qt::Key_unknown, c, Qt::NoModifier);
        });
    }
}

QString focused(const AppHarness& app) {
    return testing::focusedName(app);
}

} // namespace

class TestE2eOrca : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() {
        if (qgetenv("QT_QPA_PLATFORM") != "xcb" || qEnvironmentVariableIsEmpty("DISPLAY")) {
            QSKIP("needs the X display and accessibility bus of orca_session.sh");
        }
        AuthCardState::setPollInterval(std::chrono::milliseconds(100));
    }

    void signInConnectChooseAndLoseTheService() {
        OrcaListener orca;
        // The window first: Orca finds it when it starts, as it would on a desktop.
        AppHarness app;
        QVERIFY2(app.start(), qPrintable(app.lastError()));
        // The lost service's text stays up as long as it does for a person.
        VeltraneApplication::instance().setRebootDelay(std::chrono::seconds(5));
        QVERIFY(app.waitForRoute(AppRouterProvider::signin));
        app.window()->requestActivate();
        QTRY_VERIFY(app.window()->isActive());

        if (const QString error = orca.start(); !error.isEmpty()) {
            QSKIP(qPrintable(error));
        }
        const QString password = QStringLiteral("Wrong-Pass-9");

        // Each step waits until Orca has spoken about the last one: Orca reads the window
        // through many calls per event, and a test faster than that only fills its queue.

        // A refused password: the error is spoken where it appears, the focus stays.
        int from = orca.mark();
        QTRY_COMPARE(focused(app), QStringLiteral("emailInput"));
        typeKeys(app, QStringLiteral("pat@example.com"));
        key(app, Qt::Key_Tab);
        QVERIFY(orca.heard(texts().landing_page.password, from));
        typeKeys(app, password);
        // Moving through the typed password reads no character of it.
        key(app, Qt::Key_Left);
        key(app, Qt::Key_Home, Qt::ShiftModifier);
        key(app, Qt::Key_End);
        from = orca.mark();
        key(app, Qt::Key_Return);
        QVERIFY(orca.heard(texts().error.incorrect_email_or_password, from));
        // A filled field is read with its text as it takes the focus.
        from = orca.mark();
        key(app, Qt::Key_Backtab);
        QVERIFY(orca.heard(QStringLiteral("pat@example.com"), from));
        key(app, Qt::Key_Tab);
        QTRY_COMPARE(focused(app), QStringLiteral("passwordInput"));

        // The right password: signed in, the focus on Connect.
        key(app, Qt::Key_A, Qt::ControlModifier);
        typeKeys(app, QStringLiteral("pat-secret-1"));
        from = orca.mark();
        key(app, Qt::Key_Return);
        QVERIFY(app.waitForRoute(AppRouterProvider::invisibleAccess));
        QVERIFY(orca.heard(texts().common.connect, from));

        // The target countries are read by name, not as the words "se" or "ca".
        from = orca.mark();
        key(app, Qt::Key_Backtab);
        QVERIFY(orca.heard(texts().invisible_access.select_target_country, from));
        from = orca.mark();
        key(app, Qt::Key_Return);
        QTRY_VERIFY(focused(app).startsWith(QLatin1String("selectEntry")));
        // Sweden, Japan and Canada offer exit nodes; the first is where the list starts.
        QVERIFY(orca.heard(QStringLiteral("Sweden"), from));
        from = orca.mark();
        key(app, Qt::Key_End);
        QVERIFY(orca.heard(QStringLiteral("Canada"), from));
        // Chosen: the choice is heard where the focus goes back to.
        from = orca.mark();
        key(app, Qt::Key_Return);
        QTRY_COMPARE(openDialogs(), 0);
        QVERIFY(orca.heard(QStringLiteral("Canada"), from));
        // The list opens again on the chosen entry, and says it is the chosen one.
        from = orca.mark();
        key(app, Qt::Key_Return);
        QVERIFY(orca.heard(QStringLiteral("Canada checked"), from));
        from = orca.mark();
        key(app, Qt::Key_Escape);
        QTRY_COMPARE(openDialogs(), 0);
        QVERIFY(orca.heard(texts().invisible_access.select_target_country, from));

        // Connect: the route's status is heard as it changes, with the focus on the button.
        from = orca.mark();
        key(app, Qt::Key_Tab);
        QVERIFY(orca.heard(texts().common.connect, from));
        from = orca.mark();
        key(app, Qt::Key_Space);
        QVERIFY(orca.heard(texts().status.status_status({.status = texts().status.connected}), from));
        // The focused button's new name is heard too.
        QVERIFY(orca.heard(texts().common.disconnect, from));
        testing::screenshot(app, QStringLiteral("e2e_orca_connected"));

        // The service goes away: what happened is heard, and the focus is on it.
        from = orca.mark();
        qInfo() << "service killed at" << QDateTime::currentMSecsSinceEpoch() / 1000.0;
        app.sim().process().kill();
        QVERIFY(orca.heard(QStringLiteral("Lost connection to veltraned service"), from));
        QTRY_COMPARE(focused(app), QStringLiteral("preBootErrorScroller"));

        // It comes back without the session: the person hears that they are signed out.
        from = orca.mark();
        QVERIFY(app.sim().start());
        QVERIFY(app.waitForRoute(AppRouterProvider::signin, 20000));
        QVERIFY(orca.heard(texts().landing_page.signed_out, from));

        // Nothing Orca said, from the first word to the last, held the typed password.
        for (const QString& line : orca.lines()) {
            QVERIFY2(!line.contains(QStringLiteral("Wrong-Password")) && !line.contains(QStringLiteral("pat-secret")),
                     qPrintable(QStringLiteral("spoken: ") + line));
        }
    }
};

QTEST_MAIN(TestE2eOrca)
#include "test_e2e_orca.moc"
