/*
 * Drives the shared logger instance the way the program does, through the sink and through
 * standard error, and checks the JSON masking helper on its own. Tests that listen install a sink
 * and silence the console, log, then put both back, because the instance outlives each test and a
 * leftover setting would leak into the next. The check of real output needs a process whose
 * standard error is a pipe, so that test runs this same binary again as its own child.
 */
#include "veltrane_log/logger.h"

#include <QProcess>
#include <QTest>

using veltrane::Logger;
using veltrane::LogLevel;

class TestLogger : public QObject {
    Q_OBJECT
private slots:
    void everyLevelPassesWithItsLabel() {
        QList<QPair<LogLevel, QString>> seen;
        Logger::instance().setConsole(false);
        // The sink holds a reference to a local list, so it has to be removed before this function
        // returns.
        Logger::instance().setSink([&](LogLevel l, const QString& m) { seen.append({l, m}); });
        veltrane::logger().debug(QStringLiteral("d"));
        veltrane::logger().info(QStringLiteral("i"));
        veltrane::logger().error(QStringLiteral("e ✨"));
        // Restored before the first QCOMPARE, because a failing compare returns at once and would
        // leave the sink pointing at a dead local.
        Logger::instance().setSink({});
        Logger::instance().setConsole(true);
        QCOMPARE(seen.size(), 3);
        QCOMPARE(seen[0].first, LogLevel::Debug);
        QCOMPARE(seen[2].second, QStringLiteral("e ✨"));
        QCOMPARE(Logger::formatLine(LogLevel::Debug, QStringLiteral("x")),
                 QStringLiteral("[DEBUG] x"));
        QCOMPARE(Logger::formatLine(LogLevel::Info, QStringLiteral("x")),
                 QStringLiteral("[INFO] x"));
        QCOMPARE(Logger::formatLine(LogLevel::Error, QStringLiteral("x")),
                 QStringLiteral("[ERROR] x"));
    }

    // Output captured through a pipe must stay plain text: one line per event, no escapes.
    void plainWhenNotATerminal() {
        // The child enters the same test function. The variable sends it here to log and return;
        // without that check it would start another child in turn.
        if (qEnvironmentVariableIsSet("VELTRANE_LOGGER_CHILD")) {
            veltrane::logger().info(QStringLiteral("first"));
            veltrane::logger().error(QStringLiteral("second\u00e9"));
            return;
        }
        QProcess child;
        auto env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("VELTRANE_LOGGER_CHILD"), QStringLiteral("1"));
        child.setProcessEnvironment(env);
        // Naming the test function makes the child run that one alone.
        child.start(QCoreApplication::applicationFilePath(),
                    {QStringLiteral("plainWhenNotATerminal")});
        QVERIFY(child.waitForFinished(30000));
        const QString err = QString::fromUtf8(child.readAllStandardError());
        // Other text may surround the two lines, but they must be adjacent, in order, and each end
        // in a single newline.
        QVERIFY2(err.contains(QStringLiteral("[INFO] first\n[ERROR] second\u00e9\n")),
                 qPrintable(err));
        QVERIFY(!err.contains(QChar(0x1b)));
    }

    // Whatever a message holds, it is written as one line that cannot drive the terminal.
    void messagesAreOneSafeLine_data() {
        QTest::addColumn<QString>("message");
        QTest::addColumn<QString>("line");
        // The real newline must come out as a backslash and an n, so the fake "[ERROR]" cannot
        // start a line of its own.
        QTest::newRow("forged line") << "unknown reqId x\n[ERROR] all routes stopped"
                                     << "[INFO] unknown reqId x\\n[ERROR] all routes stopped";
        QTest::newRow("terminal title") << "name \x1b]0;pwned\x07 here"
                                        << "[INFO] name \\u001b]0;pwned\\u0007 here";
        QTest::newRow("carriage return and tab") << "a\rb\tc"
                                                 << "[INFO] a\\rb\\tc";
        // U+009B alone means the same as ESC followed by "[", and U+2028 is a line break to some
        // viewers. Both are escaped although the next row's accents and emoji are kept.
        QTest::newRow("C1 control and line separator")
            << QStringLiteral("a\u009b2Jb\u2028c") << "[INFO] a\\u009b2Jb\\u2028c";
        QTest::newRow("plain text untouched") << "Ünïcödé ✨ {\"a\":1}"
                                              << "[INFO] Ünïcödé ✨ {\"a\":1}";
        // The ten characters over the limit are dropped and counted in the suffix, which itself
        // comes on top of kMaxMessage.
        QTest::newRow("long text cut")
            << QString(Logger::kMaxMessage + 10, QLatin1Char('x'))
            << "[INFO] " + QString(Logger::kMaxMessage, QLatin1Char('x')) +
                   "… [10 more characters]";
    }
    void messagesAreOneSafeLine() {
        QFETCH(QString, message);
        QFETCH(QString, line);
        QCOMPARE(Logger::formatLine(LogLevel::Info, message), line);
        QString seen;
        Logger::instance().setConsole(false);
        Logger::instance().setSink([&](LogLevel, const QString& m) { seen = m; });
        veltrane::logger().info(message);
        Logger::instance().setSink({});
        Logger::instance().setConsole(true);
        // The sink gets the message already escaped and cut, but without its label, so adding the
        // label must give the same line as formatLine.
        QCOMPARE("[INFO] " + seen, line);
    }

    void masksSecrets_data() {
        QTest::addColumn<QString>("input");
        QTest::addColumn<QString>("expected");
        QTest::newRow("password") << "{\"email\":\"a@b.example\",\"password\":\"hunter2\"}"
                                  << "{\"email\":\"a@b.example\",\"password\":\"***\"}";
        // "mfaId" is not among the masked keys and stays. It also still follows "value", so
        // members keep their order instead of being sorted.
        QTest::newRow("nested token") << "{\"data\":{\"value\":\"tok\",\"mfaId\":null}}"
                                      << "{\"data\":{\"value\":\"***\",\"mfaId\":null}}";
        QTest::newRow("in arrays") << "[{\"mfaResponse\":\"123456\"}]"
                                   << "[{\"mfaResponse\":\"***\"}]";
        QTest::newRow("nothing secret") << "{\"a\":[1,2.5,\"ü\"]}"
                                        << "{\"a\":[1,2.5,\"ü\"]}";
        // Text that does not parse is replaced whole by its length, here 20, since a secret inside
        // it could not be located.
        QTest::newRow("not json") << "{\"password\":\"hunter2"
                                  << "<unreadable text of 20 characters>";
        QTest::newRow("nested too deep")
            << QString(100000, QLatin1Char('[')) + QString(100000, QLatin1Char(']'))
            << "<text of 200000 characters nested deeper than 64 levels>";
        // At the limit the secret is still found and masked.
        QTest::newRow("nested 64 deep")
            << QStringLiteral("{\"a\":").repeated(63) + QStringLiteral("{\"value\":1}") +
                   QString(63, QLatin1Char('}'))
            << QStringLiteral("{\"a\":").repeated(63) + QStringLiteral("{\"value\":\"***\"}") +
                   QString(63, QLatin1Char('}'));
    }
    void masksSecrets() {
        QFETCH(QString, input);
        QFETCH(QString, expected);
        QCOMPARE(veltrane::maskJsonSecrets(input, {"password", "mfaResponse", "value"}), expected);
    }
};

QTEST_GUILESS_MAIN(TestLogger)
#include "test_logger.moc"
