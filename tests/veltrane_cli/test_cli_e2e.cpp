// The built command line against the development service, each case on a service of its own:
// sign-in, status in both forms, connect and disconnect with their waits and exit statuses,
// refusals, services by name, watch across a restart of the service, and the preference file
// and language it shares with the window. What the service received is read from its transcript.

#include "tests/veltrane_cli/cli_process.h"
#include "tools/veltraned_sim/testing/sim_process.h"

#include <QElapsedTimer>
#include <QFile>
#include <QSettings>
#include <QTest>
#include <QtCore/qfloat16.h> // QCOMPARE on JSON values weighs every overload, qfloat16 too
#include <csignal>
#include <nlohmann/json.hpp>

using veltrane::sim::testing::SimProcess;
using veltrane::testing::CliResult;
using veltrane::testing::CliRunner;
using Json = nlohmann::ordered_json;

namespace {

// The sim's routes by id, from its status.
Json simRoutes(const SimProcess& sim) {
    // The check comes first because operator[] on a constant JSON object must not be used with a
    // key that is not there. Without routes the callers get an empty array and their loops do
    // nothing.
    const Json state = sim.state();
    return state.contains("routes") ? state["routes"] : Json::array();
}

// Whether the sim runs a route of this kind in this status.
bool simHasRoute(const SimProcess& sim, const std::string& status, bool service = false) {
    for (const Json& route : simRoutes(sim)) {
        // A route belongs to a service when its "service" entry is present and not null. The
        // comparison below is exact in both directions: by default only privacy routes match, with
        // `service` true only service routes.
        const bool isService = route.contains("service") && !route["service"].is_null();
        if (route.value("status", "") == status && isService == service) {
            return true;
        }
    }
    return false;
}

// Routes that have ended may stay in the list as ROUTE_INACTIVE, so the statuses are checked
// rather than the length. An empty list passes, and a route in PENDING_STOP still counts as
// running.
bool simRunsNothing(const SimProcess& sim) {
    for (const Json& route : simRoutes(sim)) {
        if (route.value("status", "") != "ROUTE_INACTIVE") {
            return false;
        }
    }
    return true;
}

// The procedures the sim received, in order.
QStringList procedures(const SimProcess& sim) {
    QStringList out;
    for (const Json& line : sim.transcript()) {
        // Transcript entries without a procedure are skipped, so positions in the result compare
        // procedures with each other and are not line numbers of the transcript.
        if (line.contains("procedure")) {
            out << QString::fromStdString(line["procedure"].get<std::string>());
        }
    }
    return out;
}

// Reads lines of a running command until one contains `text`; the lines read are added to `seen`.
bool waitForLine(QProcess& process, const QString& text, QStringList& seen, int timeoutMs = 15000) {
    QElapsedTimer timer;
    timer.start();
    // Lines read earlier are searched first, so a text already in `seen` returns true at once
    // without reading. To wait for a new occurrence of a text that has come before, pass a fresh
    // list.
    for (const QString& line : seen) {
        if (line.contains(text)) {
            return true;
        }
    }
    while (timer.elapsed() < timeoutMs) {
        // Only whole lines are taken, so half a line is not matched or recorded. The short wait
        // brings the loop back to its time limit even when the command prints nothing.
        if (!process.canReadLine()) {
            process.waitForReadyRead(100);
            continue;
        }
        const QString line = QString::fromUtf8(process.readLine()).trimmed();
        seen << line;
        if (line.contains(text)) {
            return true;
        }
    }
    return false;
}

} // namespace

// Each case starts its own simulated service through startSim, runs the command line against the
// service's folder, and compares what the command printed with what the service holds. The service
// lives in `_sim` until cleanup, which QTest calls after each case and each table row.
class TestCliE2e : public QObject {
    Q_OBJECT

    std::unique_ptr<SimProcess> _sim;

    // Starts a fresh service with the small scenario and any extra arguments; the reference stays
    // valid until cleanup or the next call.
    SimProcess& startSim(QStringList extra = {}) {
        _sim = std::make_unique<SimProcess>(SimProcess::scenario(QStringLiteral("small.json")),
                                            extra);
        if (!_sim->start()) {
            // QVERIFY leaves the function with a plain return, which does not fit one that returns
            // a reference, so a failed start ends the run instead.
            qFatal("the sim did not start: %s", qPrintable(_sim->log()));
        }
        return *_sim;
    }

private slots:
    void cleanup() {
        // Empty when the case started no service, as in noServiceRunning.
        if (_sim) {
            // The command line keeps the framing it promises the service, as the window does.
            QCOMPARE(_sim->refusedLines(), QStringList());
            _sim.reset();
        }
    }

    void signIn_data() {
        // `input` is what the command reads from standard input, one answer per line: the password
        // first, then the code where a second factor is asked for.
        QTest::addColumn<QString>("email");
        QTest::addColumn<QByteArray>("input");
        QTest::addColumn<int>("exitCode");
        QTest::addColumn<QString>("says");
        QTest::addColumn<bool>("signedIn");

        QTest::newRow("password") << "pat@example.com" << QByteArray("pat-secret-1\n") << 0
                                  << "Signed in as Pat Password <pat@example.com>" << true;
        QTest::newRow("wrong password") << "pat@example.com" << QByteArray("pat-secret-2\n") << 5
                                        << "veltrane: Incorrect email or password." << false;
        QTest::newRow("second factor") << "max@example.com"
                                       << QByteArray("max-secret-2\n246810\n") << 0
                                       << "Signed in as Max Factor" << true;
        QTest::newRow("wrong code") << "max@example.com" << QByteArray("max-secret-2\n111111\n")
                                    << 5 << "veltrane: Invalid code. Please try again" << false;
        // Input that ends before the code gives 2, like a missing password, while a code that the
        // service turns down gives 5, like a wrong password.
        QTest::newRow("no code") << "max@example.com" << QByteArray("max-secret-2\n") << 2
                                 << "Authenticator" << false;
        QTest::newRow("not verified") << "nia@example.com" << QByteArray("nia-secret-3\n") << 5
                                      << "not yet verified" << false;
        QTest::newRow("no password") << "pat@example.com" << QByteArray() << 2
                                     << "veltrane: No password given." << false;
    }
    void signIn() {
        QFETCH(QString, email);
        QFETCH(QByteArray, input);
        QFETCH(int, exitCode);
        QFETCH(QString, says);
        QFETCH(bool, signedIn);
        SimProcess& sim = startSim();
        const CliRunner cli(sim.pipeDir());
        const CliResult result = cli.run({"login", "--password-stdin", email}, input);
        QVERIFY2(result.exitCode == exitCode, qPrintable(result.describe()));
        // Both streams are searched together because the greeting and the refusal appear on
        // different ones; the block below pins the stream for the failures.
        QVERIFY2((result.out + result.err).contains(says), qPrintable(result.describe()));
        if (exitCode != 0) {
            // One sentence on standard error, nothing on standard output.
            QCOMPARE(result.err.count(QLatin1Char('\n')), 1);
            QVERIFY(result.out.isEmpty());
        }
        // Asks the service itself, so a command that only prints success or failure without
        // matching the real state is caught.
        QCOMPARE(!sim.state()["signedIn"].is_null(), signedIn);
    }

    void singleSignOnWaitsForThePoll() {
        SimProcess& sim = startSim();
        const CliRunner cli(sim.pipeDir());
        const CliResult result = cli.run({"login", "--sso", "sam@corp.example"});
        QVERIFY2(result.exitCode == 0, qPrintable(result.describe()));
        QVERIFY(result.out.contains("Open this address to sign in: https://idp.corp.example/"));
        QVERIFY(result.out.contains("Signed in as Sam Single"));
        // The service does not have the token ready at the first request. At least three requests
        // show that the command goes on asking until the sign-in is complete.
        QVERIFY(procedures(sim).count("do_platform_user_sso_get_token") >= 3);
    }

    void statusInBothForms() {
        SimProcess& sim = startSim();
        const CliRunner cli(sim.pipeDir());
        CliResult result = cli.run({"status"});
        QVERIFY2(result.exitCode == 0, qPrintable(result.describe()));
        // Signed out, status is still a successful command with status 0, unlike connect and
        // countries, which end with 4.
        QVERIFY(result.out.startsWith("Not signed in\nStatus: Disconnected\n"));
        result = cli.run({"status", "--json"});
        QCOMPARE(result.exitCode, 0);
        Json status = Json::parse(result.out.toStdString());
        QCOMPARE(status["signedIn"], false);
        QVERIFY(status["user"].is_null());

        // The simulator is signed in directly, which keeps the login command out of what this case
        // tests.
        QCOMPARE(sim.command("signin pat@example.com"), QStringLiteral("ok"));
        QCOMPARE(cli.run({"connect", "--country", "jp"}).exitCode, 0);
        QCOMPARE(cli.run({"services", "start", "wiki"}).exitCode, 0);
        result = cli.run({"status"});
        QVERIFY2(result.exitCode == 0, qPrintable(result.describe()));
        // The line break in each expected text pins the end of the line, so "off" or an address
        // cannot pass as the beginning of something longer. The lowercase "jp" given above must
        // come back as "JP (Japan)".
        for (const char* line :
             {"Signed in as Pat Password <pat@example.com>\n", "Plan: Talvane-monthly\n",
              "Status: Connected\n", "Your public IP is: 10.0.3.1\n", "Country: JP (Japan)\n",
              "Auto retry on connection lost (preserve connectivity): off\n",
              "  Wiki (Example Corp, Online): Connected\n",
              "  Archive (Example Corp, Offline): Disconnected\n"}) {
            QVERIFY2(result.out.contains(QString::fromUtf8(line)), line);
        }

        result = cli.run({"status", "--json"});
        QCOMPARE(result.exitCode, 0);
        status = Json::parse(result.out.toStdString());
        // The documented keys, in their order.
        QStringList keys;
        // The order can be checked only because Json is ordered_json, which keeps keys as they
        // were read; the plain json type would sort them.
        for (const auto& [key, value] : status.items()) {
            keys << QString::fromStdString(key);
        }
        QCOMPARE(keys, (QStringList{"signedIn", "user", "privacyRoute", "killSwitch",
                                    "autoReconnect", "services"}));
        QCOMPARE(status["user"]["email"], "pat@example.com");
        QCOMPARE(status["user"]["plan"], "Talvane-monthly");
        const Json route = status["privacyRoute"];
        QCOMPARE(route["status"], "ROUTE_ACTIVE");
        QCOMPARE(route["statusText"], "Connected");
        QCOMPARE(route["publicIp"], "10.0.3.1");
        QCOMPARE(route["exitCountry"], "JP");
        QVERIFY(route["id"].is_number_integer());
        // The services come in a fixed order: the running Wiki at index 0 and one that is offline
        // at index 2.
        QCOMPARE(status["services"].size(), std::size_t{3});
        QCOMPARE(status["services"][0]["name"], "Wiki");
        QCOMPARE(status["services"][0]["status"], "ROUTE_ACTIVE");
        QCOMPARE(status["services"][2]["online"], false);
    }

    void connectAndDisconnectWait() {
        // The added 300 ms make the states between visible: they give --no-wait something to
        // return during, and they would expose a waiting command that came back early.
        SimProcess& sim = startSim({"--timing", "routeStartMs=300", "--timing", "routeStopMs=300"});
        QCOMPARE(sim.command("signin pat@example.com"), QStringLiteral("ok"));
        const CliRunner cli(sim.pipeDir());

        // Waits: the command returns with the route up.
        CliResult result = cli.run({"connect", "--country", "SE"});
        QVERIFY2(result.exitCode == 0, qPrintable(result.describe()));
        QVERIFY(result.out.contains("Status: Connected\n"));
        QVERIFY(result.out.contains("Country: SE (Sweden)"));
        // Checked once, without polling: the route has to be up already when the command returns.
        QVERIFY(simHasRoute(sim, "ROUTE_ACTIVE"));
        // The window's Connect: the settings, then the start with the target country.
        const QStringList asked = procedures(sim);
        QVERIFY(asked.indexOf("do_set_connection_settings") < asked.indexOf("do_route_start"));
        for (const Json& line : sim.transcript()) {
            if (line.value("procedure", "") == "do_route_start") {
                // The start must carry the privacy mode and the country from the command line, so
                // a route that merely comes up is not enough.
                QCOMPARE(line["payload"]["mode"], "privacy");
                QCOMPARE(line["payload"]["routeConstraint"]["pr"]["country"], "SE");
            }
        }

        // Connected already, asked for the same: nothing is sent.
        const qsizetype starts = procedures(sim).count("do_route_start");
        // No country is named this time, and the running route to SE still counts as what was
        // asked for.
        result = cli.run({"connect"});
        QVERIFY2(result.exitCode == 0, qPrintable(result.describe()));
        QCOMPARE(procedures(sim).count("do_route_start"), starts);

        result = cli.run({"disconnect"});
        QVERIFY2(result.exitCode == 0, qPrintable(result.describe()));
        QCOMPARE(result.out, QStringLiteral("Status: Disconnected\n"));
        QVERIFY(simRunsNothing(sim));

        // Without waiting: back while the route is still starting, and while it is stopping.
        result = cli.run({"connect", "--no-wait"});
        QVERIFY2(result.exitCode == 0, qPrintable(result.describe()));
        QCOMPARE(result.out, QStringLiteral("Status: Connecting...\n"));
        // Has to be looked at right after the command returns, while the 300 ms of the start are
        // still running.
        QVERIFY(simHasRoute(sim, "PENDING_START"));
        // The start has to be complete before the next step; otherwise the disconnect would meet a
        // pending route rather than a running one.
        QTRY_VERIFY_WITH_TIMEOUT(simHasRoute(sim, "ROUTE_ACTIVE"), 5000);
        result = cli.run({"disconnect", "--no-wait"});
        QCOMPARE(result.exitCode, 0);
        QCOMPARE(result.out, QStringLiteral("Status: Disconnecting...\n"));
        QVERIFY(simHasRoute(sim, "PENDING_STOP"));
        QTRY_VERIFY_WITH_TIMEOUT(simRunsNothing(sim), 5000);
    }

    void exitStatuses_data() {
        // `simCommands` prepare the service before the command runs. The rows fix the meaning of
        // the statuses: 2 for a wrong request, 3 for a service that cannot be used, 4 for not
        // signed in, 5 for a refusal, 6 for a route that failed to start.
        QTest::addColumn<QStringList>("simCommands");
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<int>("exitCode");
        QTest::addColumn<QString>("says");

        const QString in = QStringLiteral("signin pat@example.com");
        QTest::newRow("not signed in") << QStringList{} << QStringList{"connect"} << 4
                                       << "Not signed in: sign in with veltrane login.";
        QTest::newRow("not signed in, countries") << QStringList{} << QStringList{"countries"} << 4
                                                  << "Not signed in";
        // The JSON escape gives the message a real escape character, which with "[2J" would clear
        // a terminal. The expected text has a backslash followed by "u001b" instead: the command
        // prints control characters from the service in visible form.
        QTest::newRow("refused start")
            << QStringList{in, "fault refuse do_route_start sdk {\"code\":1031,\"message\":\"No route\\u001b[2J today\"}"}
            << QStringList{"connect"} << 5 << "veltrane: No route\\u001b[2J today\n";
        // Here the start itself is accepted and the route fails afterwards, hence 6; a start that
        // is turned down, as in the row above, gives 5.
        QTest::newRow("route failed") << QStringList{in, "fault route-fail"}
                                      << QStringList{"connect"} << 6
                                      << "The route could not be started.";
        // DE is a well-formed code that the argument parser accepts, so only the list from the
        // service can rule it out. It still counts as a wrong request, with status 2.
        QTest::newRow("country not offered") << QStringList{in} << QStringList{"connect", "--country", "DE"}
                                             << 2 << "The service offers no exit country DE.";
        QTest::newRow("kill switch without auto reconnect")
            << QStringList{in} << QStringList{"connect", "--kill-switch", "on"} << 5
            << "Kill switch requires auto reconnect to be enabled";
        // The expected text stops after the service's build name, leaving whatever follows in the
        // brackets open.
        QTest::newRow("another build") << QStringList{"fault build-mismatch abcdef"}
                                       << QStringList{"status"} << 3
                                       << "The veltraned service is of another build (abcdef";
        QTest::newRow("service's start-up error")
            << QStringList{"fault pre-boot-error The disk is full"} << QStringList{"status"} << 3
            << "veltrane: The disk is full\n";
        QTest::newRow("usage") << QStringList{} << QStringList{"connect", "--country"} << 2
                               << "--country needs a value.";
    }
    void exitStatuses() {
        QFETCH(QStringList, simCommands);
        QFETCH(QStringList, arguments);
        QFETCH(int, exitCode);
        QFETCH(QString, says);
        SimProcess& sim = startSim();
        for (const QString& command : simCommands) {
            // Only the beginning of the reply is compared, because a reply may say more, such as
            // "ok restarting". A misspelt fault would otherwise go unnoticed and the row would
            // test a healthy service.
            QVERIFY2(sim.command(command).startsWith("ok"), qPrintable(command));
        }
        const CliRunner cli(sim.pipeDir());
        const CliResult result = cli.run(arguments);
        QVERIFY2(result.exitCode == exitCode, qPrintable(result.describe()));
        QVERIFY2(result.err.contains(says), qPrintable(result.describe()));
        // Whatever the reason, a failure is a single line on standard error, which is also why a
        // line break inside a service message would fail here.
        QCOMPARE(result.err.count(QLatin1Char('\n')), 1);
    }

    void noServiceRunning() {
        // An empty folder stands in for the service folder, so there is nothing to connect to and
        // a service running elsewhere on the machine is not found.
        QTemporaryDir empty;
        const CliRunner cli(empty.path());
        for (const char* command : {"status", "connect", "disconnect"}) {
            const CliResult result = cli.run({QString::fromLatin1(command)});
            QVERIFY2(result.exitCode == 3, qPrintable(result.describe()));
            QCOMPARE(result.err, QStringLiteral("veltrane: Cannot connect to veltraned service\n"));
        }
    }

    void servicesStartAndStopByName() {
        SimProcess& sim = startSim();
        QCOMPARE(sim.command("signin pat@example.com"), QStringLiteral("ok"));
        const CliRunner cli(sim.pipeDir());
        // The service is called "Wiki": names match without regard to case, here in lowercase and
        // in capitals for the stop below.
        CliResult result = cli.run({"services", "start", "wiki"});
        QVERIFY2(result.exitCode == 0, qPrintable(result.describe()));
        QVERIFY(result.out.startsWith("Wiki: Connected\nLocal URI: http://wiki.corp.example:8080"));
        // The third argument asks for a service route; a privacy route in the same status would
        // not do.
        QVERIFY(simHasRoute(sim, "ROUTE_ACTIVE", true));
        // By id too; already up, nothing more is started.
        result = cli.run({"services", "start", "s-wiki"});
        QCOMPARE(result.exitCode, 0);
        // The count is still 1 after two start commands, so the second one sent no start of its
        // own.
        QCOMPARE(procedures(sim).count("do_route_start"), 1);

        result = cli.run({"services"});
        QVERIFY(result.out.contains("s-wiki  Wiki (Example Corp, Online): Connected"));

        result = cli.run({"services", "stop", "WIKI"});
        QVERIFY2(result.exitCode == 0, qPrintable(result.describe()));
        QCOMPARE(result.out, QStringLiteral("Wiki: Disconnected\n"));
        QVERIFY(simRunsNothing(sim));

        result = cli.run({"services", "start", "Archive"});
        // A service that exists but is offline is a refusal, 5; a name that matches nothing is a
        // wrong request, 2.
        QCOMPARE(result.exitCode, 5);
        QCOMPARE(result.err, QStringLiteral("veltrane: Archive is offline\n"));
        result = cli.run({"services", "start", "Mail"});
        QCOMPARE(result.exitCode, 2);
        QCOMPARE(result.err, QStringLiteral("veltrane: No service is named Mail.\n"));
    }

    void watchCarriesOnAcrossARestart() {
        SimProcess& sim = startSim();
        QCOMPARE(sim.command("signin pat@example.com"), QStringLiteral("ok"));
        const CliRunner cli(sim.pipeDir());
        QProcess watch;
        cli.start(watch, {"watch", "--json"});
        // Collects the output across several waits. Sharing the list works as long as each wait
        // looks for a text that has not appeared before.
        QStringList lines;
        QVERIFY2(waitForLine(watch, "\"ROUTE_INACTIVE\"", lines), qPrintable(lines.join('\n')));

        QCOMPARE(cli.run({"connect", "--country", "CA"}).exitCode, 0);
        QVERIFY2(waitForLine(watch, "\"ROUTE_ACTIVE\"", lines), qPrintable(lines.join('\n')));
        QCOMPARE(sim.command("restart"), QStringLiteral("ok restarting"));
        QVERIFY2(waitForLine(watch, "\"state\":\"lost\"", lines), qPrintable(lines.join('\n')));
        QVERIFY2(waitForLine(watch, "\"state\":\"back\"", lines), qPrintable(lines.join('\n')));
        // The restart forgot the routes: the line after "back" says so.
        QStringList afterBack;
        // Fresh lists are used from here on: `lines` already holds privacy lines and a
        // ROUTE_ACTIVE from before the restart, and waitForLine would return at once on those.
        QVERIFY2(waitForLine(watch, "\"kind\":\"privacy\"", afterBack),
                 qPrintable(afterBack.join('\n')));
        // first() is the very next line after "back", so the inactive status must be reported
        // before anything else.
        QVERIFY(afterBack.first().contains("\"ROUTE_INACTIVE\""));
        lines << afterBack;
        QCOMPARE(cli.run({"connect"}).exitCode, 0);
        QStringList after;
        QVERIFY2(waitForLine(watch, "\"ROUTE_ACTIVE\"", after), qPrintable(after.join('\n')));
        lines << after;

        // Every line is one JSON object of the documented kinds.
        for (const QString& line : lines) {
            // A line that is not valid JSON makes parse throw, which fails the case.
            const Json json = Json::parse(line.toStdString());
            QVERIFY2(json["type"] == "route" || json["type"] == "service", qPrintable(line));
        }
        // Index 2 relies on the order of the output: the inactive line at the start, one line
        // while the route is starting, then the active one. A further line printed before it would
        // shift the index.
        const Json connected = Json::parse(lines.at(2).toStdString());
        QCOMPARE(connected["status"], "ROUTE_ACTIVE");
        QCOMPARE(connected["exitCountry"], "CA");
        QCOMPARE(connected["publicIp"], "10.0.3.2");

        ::kill(static_cast<pid_t>(watch.processId()), SIGINT);
        // An interrupt is the ordinary way to end watch, so it has to finish by itself, normally
        // and with status 0.
        QVERIFY(watch.waitForFinished(5000));
        QCOMPARE(watch.exitStatus(), QProcess::NormalExit);
        QCOMPARE(watch.exitCode(), 0);
    }

    void sharesPreferencesAndLanguageWithTheWindow() {
        SimProcess& sim = startSim();
        QCOMPARE(sim.command("signin pat@example.com"), QStringLiteral("ok"));
        const CliRunner cli(sim.pipeDir());
        {
            // The block matters: QSettings writes its changes when it is destroyed, so the file is
            // complete before the command reads it.
            QSettings window(cli.preferenceFile(), QSettings::IniFormat);
            window.setValue("veltrane_language", "de");
        }
        CliResult result = cli.run({"connect", "--auto-reconnect", "on", "--kill-switch", "on"});
        QVERIFY2(result.exitCode == 0, qPrintable(result.describe()));
        // The runner sets the locale to C.UTF-8, so the German text can only come from the
        // language in the preference file.
        QVERIFY(result.out.contains("Status: Verbunden\n"));
        {
            // A new object reads the file as the command left it. The format stores text, so
            // toBool() turns the value back into a switch.
            QSettings window(cli.preferenceFile(), QSettings::IniFormat);
            QCOMPARE(window.value("veltrane_auto_reconnect").toBool(), true);
            QCOMPARE(window.value("veltrane_kill_switch").toBool(), true);
        }
        // They went to the service with the start.
        for (const Json& line : sim.transcript()) {
            if (line.value("procedure", "") == "do_set_connection_settings") {
                QCOMPARE(line["payload"]["killSwitch"], true);
                QCOMPARE(line["payload"]["autoReconnect"], true);
            }
        }
        // While the route runs they stay as they are.
        result = cli.run({"connect", "--auto-reconnect", "off"});
        // Changing the switch on a running route is refused with 5, in German, and the saved
        // preferences stay on; the disconnect below is needed before the change is accepted.
        QCOMPARE(result.exitCode, 5);
        QCOMPARE(result.err, QStringLiteral("veltrane: Bitte trennen Sie zuerst die Verbindung\n"));

        QCOMPARE(cli.run({"disconnect"}).exitCode, 0);
        result = cli.run({"connect", "--auto-reconnect", "off", "--no-wait"});
        QCOMPARE(result.exitCode, 0);
        QSettings window(cli.preferenceFile(), QSettings::IniFormat);
        QCOMPARE(window.value("veltrane_auto_reconnect").toBool(), false);
        // Only auto reconnect was named on the command line, yet the kill switch, saved as on
        // before, is off as well, since it requires auto reconnect. Asking for the kill switch
        // outright without auto reconnect is refused instead, as a row of exitStatuses shows.
        QCOMPARE(window.value("veltrane_kill_switch").toBool(), false);

        result = cli.run({"countries"});
        // The language applies to country names too: Sweden is listed under its German name while
        // its code stays SE.
        QVERIFY(result.out.contains("SE  Schweden\n"));
    }
};

// A core application is enough: it provides the event processing that QProcess and the polling
// macros use, and it needs no display.
QTEST_GUILESS_MAIN(TestCliE2e)
#include "test_cli_e2e.moc"
