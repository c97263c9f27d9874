#pragma once

#include <QList>
#include <QString>
#include <QStringList>
#include <optional>

namespace veltrane::cli {

// The program's exit statuses; --help and the manual page list them.
enum ExitStatus : int {
    kExitOk = 0,
    // Anything not covered below: an answer of the service the program cannot read, a failure of
    // its own.
    kExitFailure = 1,
    // A command line that is wrong, or names what the service does not offer (an exit country, a
    // service).
    kExitUsage = 2,
    // The service cannot be reached, went away, or cannot serve this program (another build, a
    // start-up error of its own).
    kExitServiceNotRunning = 3,
    kExitNotSignedIn = 4,
    // The service refused the request (a wrong password or code, a route it cannot build), or
    // the privacy route's rules did (switches changed while it runs).
    kExitRefused = 5,
    // A route that was started went down before it came up.
    kExitRouteFailed = 6,
    // SIGINT, SIGTERM or SIGHUP while waiting for a route (watch ends with 0).
    kExitInterrupted = 130,
};

enum class Command {
    Help,
    Version,
    Status,
    Login,
    Logout,
    Connect,
    Disconnect,
    Services,
    ServiceStart,
    ServiceStop,
    Countries,
    Watch,
};

// A command line, read.
struct Request {
    Command command = Command::Help;
    // help: the command asked about; empty for the program.
    QString helpTopic;
    bool json = false;
    bool verbose = false;
    // --no-wait: return once the service took the request.
    bool wait = true;
    bool passwordStdin = false;
    bool sso = false;
    QString email;
    // Two upper-case letters.
    QString country;
    // A service's name or id.
    QString service;
    std::optional<bool> killSwitch;
    std::optional<bool> autoReconnect;

    bool operator==(const Request&) const = default;
};

struct ParseOutcome {
    std::optional<Request> request;
    // One sentence for standard error when the line is wrong (exit status kExitUsage). It never
    // repeats a value the line gave where a secret could have been typed by mistake.
    QString error;
};

// Reads the arguments after the program's name.
ParseOutcome parseArguments(const QStringList& arguments);

// The command table, the one source of --help, the manual page and the shell completions.
struct OptionInfo {
    QString name;        // "--country"
    QString shortName;   // "-h", or empty
    QString value;       // "CC", or empty for a switch
    QStringList choices; // {"on", "off"}, or empty for a free value
    QString help;
};

struct CommandInfo {
    QString name;      // "services start"
    QString arguments; // "NAME|ID"
    QString summary;
    QList<OptionInfo> options;
};

const QList<CommandInfo>& commandTable();
const QList<OptionInfo>& globalOptions();
// Words that may follow "help" and the top-level command names, in table order.
QStringList topLevelCommands();

// What --help prints for the program, and for one command ("connect", "services start").
QString programHelp();
QString commandHelp(const QString& command);
QString versionText();

} // namespace veltrane::cli
