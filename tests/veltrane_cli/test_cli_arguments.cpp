// The command line's arguments as a table: what each line becomes, and the one sentence a wrong
// line gets.

#include "veltrane_cli/cli_arguments.h"

#include <QTest>

using veltrane::cli::Command;
using veltrane::cli::parseArguments;
using veltrane::cli::Request;

// Lets a Request be stored in a column of the test table and fetched back by QFETCH.
Q_DECLARE_METATYPE(Request)

namespace {
// Builds the expected result from a default Request plus the changes in `fill`. Fields a row does
// not mention keep their defaults, so comparing with the whole Request also catches an option that
// changes something it should not. An empty `fill` is tested for because calling an empty
// std::function throws.
Request make(Command command, std::function<void(Request&)> fill = {}) {
    Request r;
    r.command = command;
    if (fill) {
        fill(r);
    }
    return r;
}
} // namespace

// Pairs of table and test: readsLines compares whole parsed requests, refusesLines checks the
// sentence for a wrong line, and the last case drives the parser from the command table. A new
// option needs a row here only for its special rules; the table walk already tries its plain use.
class TestCliArguments : public QObject {
    Q_OBJECT
private slots:
    void readsLines_data() {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<Request>("expected");

        QTest::newRow("status") << QStringList{"status"} << make(Command::Status);
        // The short option stands before the command and the long one after it; both must be read
        // wherever they stand.
        QTest::newRow("status json, verbose first")
            << QStringList{"-v", "status", "--json"} << make(Command::Status, [](Request& r) {
                   r.json = true;
                   r.verbose = true;
               });
        QTest::newRow("login, address trimmed")
            << QStringList{"login", " pat@example.com "}
            << make(Command::Login, [](Request& r) { r.email = "pat@example.com"; });
        QTest::newRow("login from stdin")
            << QStringList{"login", "--password-stdin", "pat@example.com"}
            << make(Command::Login, [](Request& r) {
                   r.email = "pat@example.com";
                   r.passwordStdin = true;
               });
        // No address is an accepted line here and leaves `email` empty, whereas --password-stdin
        // without an address is refused in the table below.
        QTest::newRow("login sso, address asked for")
            << QStringList{"login", "--sso"}
            << make(Command::Login, [](Request& r) { r.sso = true; });
        // Covers both ways to give a value, "--kill-switch=on" in one word and "--auto-reconnect
        // off" in two. The country comes out in capitals, "de" as "DE", and --no-wait turns `wait`
        // from true to false.
        QTest::newRow("connect with everything")
            << QStringList{"connect", "--country", "de", "--kill-switch=on", "--auto-reconnect",
                           "off", "--no-wait"}
            << make(Command::Connect, [](Request& r) {
                   r.country = "DE";
                   r.killSwitch = true;
                   r.autoReconnect = false;
                   r.wait = false;
               });
        QTest::newRow("disconnect") << QStringList{"disconnect"} << make(Command::Disconnect);
        QTest::newRow("services") << QStringList{"services", "--json"}
                                  << make(Command::Services, [](Request& r) { r.json = true; });
        // The name arrives as one argument, blanks included; two separate words would be refused
        // as two names.
        QTest::newRow("services start by name with blanks")
            << QStringList{"services", "start", "Build dashboard"}
            << make(Command::ServiceStart, [](Request& r) { r.service = "Build dashboard"; });
        // The bare "--" ends the options. --no-wait before it still counts, while "-odd-" after it
        // is a name although it begins with a dash.
        QTest::newRow("services stop, a name after --")
            << QStringList{"services", "stop", "--no-wait", "--", "-odd-"}
            << make(Command::ServiceStop, [](Request& r) {
                   r.service = "-odd-";
                   r.wait = false;
               });
        QTest::newRow("countries") << QStringList{"countries"} << make(Command::Countries);
        QTest::newRow("watch json") << QStringList{"watch", "--json"}
                                    << make(Command::Watch, [](Request& r) { r.json = true; });
        QTest::newRow("--help alone") << QStringList{"--help"} << make(Command::Help);
        // "nowhere" is not a two-letter code, so this line would be an error without --help. The
        // request keeps the command as its help topic.
        QTest::newRow("a command's --help wins over its errors")
            << QStringList{"connect", "--help", "--country", "nowhere"}
            << make(Command::Help, [](Request& r) { r.helpTopic = "connect"; });
        QTest::newRow("help services start")
            << QStringList{"help", "services", "start"}
            << make(Command::Help, [](Request& r) { r.helpTopic = "services start"; });
        QTest::newRow("--version") << QStringList{"--version"} << make(Command::Version);
    }
    void readsLines() {
        QFETCH(QStringList, arguments);
        QFETCH(Request, expected);
        const auto outcome = parseArguments(arguments);
        // Must come before the dereference below, since a refused line has no request; the
        // parser's sentence is shown as the reason.
        QVERIFY2(outcome.request, qPrintable(outcome.error));
        QCOMPARE(*outcome.request, expected);
    }

    // A wrong line: one sentence naming what is wrong. Where a password may have been typed by
    // mistake, the sentence does not repeat it.
    void refusesLines_data() {
        // `says` is a part of the sentence, not all of it. An empty `neverSays` means that the row
        // has nothing to keep out of the message.
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<QString>("says");
        QTest::addColumn<QString>("neverSays");

        QTest::newRow("nothing") << QStringList{} << "No command given" << QString();
        QTest::newRow("unknown command") << QStringList{"conect"} << "Unknown command conect"
                                         << QString();
        // The semicolon in the expected text pins where the quoted option ends: the name is cut at
        // "=", so "--password=Hunter-2" is reported as "--password;".
        QTest::newRow("unknown option keeps its value to itself")
            << QStringList{"login", "pat@example.com", "--password=Hunter-2"}
            << "Unknown option --password;" << "Hunter-2";
        QTest::newRow("password as a second word")
            << QStringList{"login", "pat@example.com", "Hunter-2"} << "never from the command line"
            << "Hunter-2";
        // The option and its value are both good for connect; only the command is wrong.
        QTest::newRow("option of another command")
            << QStringList{"status", "--country", "DE"} << "status does not take --country"
            << QString();
        QTest::newRow("country not a code") << QStringList{"connect", "--country", "Germany"}
                                            << "two-letter country code" << QString();
        QTest::newRow("switch not on or off") << QStringList{"connect", "--kill-switch", "yes"}
                                              << "--kill-switch takes on or off" << QString();
        QTest::newRow("value missing at the end") << QStringList{"connect", "--auto-reconnect"}
                                                  << "--auto-reconnect needs a value" << QString();
        QTest::newRow("switch with a value") << QStringList{"status", "--json=yes"}
                                             << "--json takes no value" << QString();
        QTest::newRow("sso with a password") << QStringList{"login", "--sso", "--password-stdin", "a@b"}
                                             << "leave out --password-stdin" << QString();
        QTest::newRow("stdin without an address") << QStringList{"login", "--password-stdin"}
                                                  << "needs the e-mail address" << QString();
        QTest::newRow("services what") << QStringList{"services", "open", "wiki"}
                                       << "services takes start or stop" << QString();
        // No name and two names get the same sentence, as exactly one is taken.
        QTest::newRow("services start without a name") << QStringList{"services", "start"}
                                                       << "takes one service name or id"
                                                       << QString();
        QTest::newRow("services start two names") << QStringList{"services", "start", "a", "b"}
                                                  << "takes one service name or id" << QString();
        QTest::newRow("extra word") << QStringList{"disconnect", "now"}
                                    << "disconnect takes no arguments" << QString();
        QTest::newRow("help about nothing") << QStringList{"help", "frobnicate"}
                                            << "No command frobnicate" << QString();
    }
    void refusesLines() {
        QFETCH(QStringList, arguments);
        QFETCH(QString, says);
        QFETCH(QString, neverSays);
        const auto outcome = parseArguments(arguments);
        QVERIFY(!outcome.request);
        QVERIFY2(outcome.error.contains(says), qPrintable(outcome.error));
        // Together with the next check this keeps each error to one line that ends in a full stop.
        QVERIFY(outcome.error.endsWith(QLatin1Char('.')));
        QVERIFY(!outcome.error.contains(QLatin1Char('\n')));
        // Every string contains the empty string, so without this condition the check below would
        // fail for each row that leaves `neverSays` empty.
        if (!neverSays.isEmpty()) {
            QVERIFY2(!outcome.error.contains(neverSays), qPrintable(outcome.error));
        }
    }

    // Every command and option the parser takes is in the table the help, the manual page and
    // the completions are made from, and the reverse.
    void helpNamesEveryCommandAndOption() {
        const QString help = veltrane::cli::programHelp();
        for (const auto& command : veltrane::cli::commandTable()) {
            // The two leading blanks look for the command as an indented entry of the list, not
            // just as a word somewhere in the text.
            QVERIFY2(help.contains(QStringLiteral("  ") + command.name), qPrintable(command.name));
            const QString own = veltrane::cli::commandHelp(command.name);
            for (const auto& option : command.options) {
                QVERIFY2(own.contains(option.name), qPrintable(command.name + " " + option.name));
                // Builds the shortest valid line for one option, starting from the command's own
                // words: "services start" becomes two arguments.
                QStringList line = command.name.split(QLatin1Char(' '));
                // Arguments written in brackets are optional and left out; any others get the
                // placeholder "x", without which the parser would refuse the line for a reason
                // unrelated to the option.
                if (!command.arguments.isEmpty() && !command.arguments.startsWith('[')) {
                    line << QStringLiteral("x");
                }
                // This option is the exception: it makes the otherwise optional address
                // compulsory, as the row "stdin without an address" shows.
                if (command.name == QLatin1String("login") &&
                    option.name == QLatin1String("--password-stdin")) {
                    line << QStringLiteral("a@b");
                }
                line << option.name;
                if (!option.value.isEmpty()) {
                    // Options with fixed choices get the first one. The others get "SE", which
                    // also satisfies the two-letter rule of --country.
                    line << (option.choices.isEmpty() ? QStringLiteral("SE") : option.choices.first());
                }
                const auto outcome = parseArguments(line);
                QVERIFY2(outcome.request, qPrintable(line.join(' ') + ": " + outcome.error));
            }
        }
    }
};

// No application object is created, which is enough as long as these cases only call plain
// functions. A case that needs an event loop or a child process needs another main.
QTEST_APPLESS_MAIN(TestCliArguments)
#include "test_cli_arguments.moc"
