/*
 * Turns the words of a command line into a Request, and writes the help from the same table that
 * decides which options a command takes. parseArguments() first sorts the arguments into words and
 * options without knowing the command, then finds the command and checks the collected options
 * against its table entry, so options may stand before or after the command. An entry new to the
 * table may also need the option lists, the option branches and the command hash in
 * parseArguments(). Errors come back as text in the outcome; nothing here prints or exits.
 */
#include "veltrane_cli/cli_arguments.h"

#include "veltrane_config/config.h"

#include <QRegularExpression>

namespace veltrane::cli {

namespace {

// These two are built at program start and copied by commandTable() on its first call, so no
// static object in another source file may call it while being built: they might not exist yet.
const OptionInfo kJson{QStringLiteral("--json"), {}, {}, {},
                       QStringLiteral("write JSON with English keys instead of text")};
const OptionInfo kNoWait{QStringLiteral("--no-wait"), {}, {}, {},
                         QStringLiteral("return once the service has taken the request")};

} // namespace

// parseArguments() does not read this list but tests for these names itself, before it knows the
// command, so a change here needs one there too.
const QList<OptionInfo>& globalOptions() {
    static const QList<OptionInfo> options{
        {QStringLiteral("--help"), QStringLiteral("-h"), {}, {},
         QStringLiteral("show this help, or the help of the command it follows")},
        {QStringLiteral("--version"), {}, {}, {}, QStringLiteral("show the program's version")},
        {QStringLiteral("--verbose"), QStringLiteral("-v"), {}, {},
         QStringLiteral("write the program's log to standard error (secrets masked)")},
    };
    return options;
}

// A command takes just the options in its own entry: `services` takes --json, `services start`
// does not. Names with a space are entries of their own, and parseArguments() joins the two words
// before it looks them up. The list is built once and never changed, so pointers and references
// into it stay valid while the program runs.
const QList<CommandInfo>& commandTable() {
    static const QList<CommandInfo> table{
        {QStringLiteral("status"), {},
         QStringLiteral("show the signed-in user, the privacy route with its exit country and "
                        "public address, the two switches and each service"),
         {kJson}},
        {QStringLiteral("login"), QStringLiteral("[EMAIL]"),
         QStringLiteral("sign in; the password is read from the terminal without echo, and the "
                        "authenticator code when the account has one"),
         {{QStringLiteral("--password-stdin"), {}, {}, {},
           QStringLiteral("read the password from standard input (its first line; the code, "
                          "when asked, from the next)")},
          {QStringLiteral("--sso"), {}, {}, {},
           QStringLiteral("single sign-on: print the identity provider's address (and open it "
                          "in the browser when there is a display), then wait for the sign-in")}}},
        {QStringLiteral("logout"), {},
         QStringLiteral("stop every route and sign out, as the window's Sign out does"),
         {}},
        {QStringLiteral("connect"), {},
         QStringLiteral("start the privacy route as the window's Connect does and wait until it "
                        "is connected or has failed"),
         {{QStringLiteral("--country"), {}, QStringLiteral("CC"), {},
           QStringLiteral("leave the network in this country (a code that `veltrane countries` "
                          "lists); without it the service chooses")},
          {QStringLiteral("--kill-switch"), {}, QStringLiteral("on|off"),
           {QStringLiteral("on"), QStringLiteral("off")},
           QStringLiteral("kill switch mode, kept for the next connect too (needs auto "
                          "reconnect)")},
          {QStringLiteral("--auto-reconnect"), {}, QStringLiteral("on|off"),
           {QStringLiteral("on"), QStringLiteral("off")},
           QStringLiteral("reconnect by itself when the route breaks, kept for the next connect "
                          "too (off also turns the kill switch off)")},
          kNoWait}},
        {QStringLiteral("disconnect"), {},
         QStringLiteral("stop every route, as the window's Disconnect does, and wait until they "
                        "are down"),
         {kNoWait}},
        {QStringLiteral("services"), {},
         QStringLiteral("list the organisation's services with the status of their tunnels"),
         {kJson}},
        {QStringLiteral("services start"), QStringLiteral("NAME|ID"),
         QStringLiteral("open the tunnel to a service and wait until it is up"),
         {kNoWait}},
        {QStringLiteral("services stop"), QStringLiteral("NAME|ID"),
         QStringLiteral("close the tunnel to a service and wait until it is down"),
         {kNoWait}},
        {QStringLiteral("countries"), {},
         QStringLiteral("list the exit countries the service offers, with their names"),
         {kJson}},
        {QStringLiteral("watch"), {},
         QStringLiteral("print one line per route status change until interrupted; carries on "
                        "when the service goes away and comes back"),
         {kJson}},
        {QStringLiteral("help"), QStringLiteral("[COMMAND]"),
         QStringLiteral("show this help, or a command's"),
         {}},
    };
    return table;
}

// Keeps the part of each name before the first space, once and in table order: the three entries
// that begin with "services" give one.
QStringList topLevelCommands() {
    QStringList names;
    for (const CommandInfo& command : commandTable()) {
        const QString first = command.name.section(QLatin1Char(' '), 0, 0);
        if (!names.contains(first)) {
            names << first;
        }
    }
    return names;
}

namespace {

// The whole name has to match, upper and lower case told apart; null when none does. The result
// points into the static table, so the caller must not delete it.
const CommandInfo* findCommand(const QString& name) {
    for (const CommandInfo& command : commandTable()) {
        if (command.name == name) {
            return &command;
        }
    }
    return nullptr;
}

// For the disconnect entry this gives "veltrane disconnect [--no-wait]"; an option with a value
// shows it inside the brackets, as in "[--country CC]".
QString synopsis(const CommandInfo& command) {
    QStringList parts{QStringLiteral("veltrane"), command.name};
    if (!command.arguments.isEmpty()) {
        parts << command.arguments;
    }
    for (const OptionInfo& option : command.options) {
        parts << QStringLiteral("[%1%2]").arg(
                     option.name, option.value.isEmpty() ? QString() : QLatin1Char(' ') + option.value);
    }
    return parts.join(QLatin1Char(' '));
}

// "  HEAD  text..." in two columns, the text wrapped at 79 characters under its own column, as
// GNU programs lay out their help (and as help2man reads it).
QString entry(const QString& head, const QString& text) {
    constexpr qsizetype kColumn = 26;
    constexpr qsizetype kWidth = 79;
    QString out = QStringLiteral("  ") + head;
    // At least two spaces follow the head. With the indent, a head of 22 characters just fits
    // beside the text (2 + 22 + 2 = 26); one of 23 sends the text to the next line.
    if (out.size() + 2 > kColumn) {
        out += QLatin1Char('\n') + QString(kColumn, QLatin1Char(' '));
    } else {
        out += QString(kColumn - out.size(), QLatin1Char(' '));
    }
    qsizetype lineLength = kColumn;
    bool first = true;
    for (const QString& word : text.split(QLatin1Char(' '), Qt::SkipEmptyParts)) {
        // The 1 is the space before the word. The first word of a line is not wrapped, so a word
        // longer than the column's 53 characters runs over the edge instead of leaving an empty
        // line.
        if (!first && lineLength + 1 + word.size() > kWidth) {
            out += QLatin1Char('\n') + QString(kColumn, QLatin1Char(' '));
            lineLength = kColumn;
            first = true;
        }
        if (!first) {
            out += QLatin1Char(' ');
            ++lineLength;
        }
        out += word;
        lineLength += word.size();
        first = false;
    }
    return out + QLatin1Char('\n');
}

QString optionHead(const OptionInfo& option) {
    // Four spaces take the place of "-h, ", so the long names line up with and without a short
    // one.
    QString head = option.shortName.isEmpty() ? QStringLiteral("    ")
                                              : option.shortName + QStringLiteral(", ");
    head += option.name;
    if (!option.value.isEmpty()) {
        head += QLatin1Char(' ') + option.value;
    }
    return head;
}

QString optionLines(const QList<OptionInfo>& options) {
    QString out;
    for (const OptionInfo& option : options) {
        out += entry(optionHead(option), option.help);
    }
    return out;
}

QString exitStatusLines() {
    // Shown in this order; the numbers come from the constants, so renumbering a status changes
    // the help with it.
    const std::pair<int, const char*> statuses[] = {
        {kExitOk, "success"},
        {kExitFailure, "another failure (an answer of the service the program cannot read)"},
        {kExitUsage, "usage error, or an exit country or service the service does not offer"},
        {kExitServiceNotRunning,
         "the service veltraned is not running, went away, or cannot serve this program"},
        {kExitNotSignedIn, "not signed in"},
        {kExitRefused, "refused by the service, or by the privacy route's rules"},
        {kExitRouteFailed, "the route was started but went down before it came up"},
        {kExitInterrupted, "interrupted while waiting for a route"},
    };
    QString out = QStringLiteral("Exit status:\n");
    for (const auto& [status, text] : statuses) {
        out += entry(QString::number(status), QString::fromLatin1(text));
    }
    return out;
}

} // namespace

QString versionText() {
    return QStringLiteral("veltrane %1 (build %2)").arg(Config::APP_VERSION, Config::CI_COMMIT_SHA);
}

// Commands and options are read from their tables on each call, so a new entry appears here
// without a change to this function.
QString programHelp() {
    QString out = QStringLiteral(
        "Usage: veltrane [OPTION]... COMMAND [ARGUMENT]...\n"
        "Drive the Veltrane privacy route and the organisation's services from a terminal,\n"
        "through the background service veltraned, with or without the window running.\n"
        "\n"
        "Commands:\n");
    for (const CommandInfo& command : commandTable()) {
        QString head = command.name;
        if (!command.arguments.isEmpty()) {
            head += QLatin1Char(' ') + command.arguments;
        }
        out += entry(head, command.summary);
    }
    out += QStringLiteral("\nOptions:\n") + optionLines(globalOptions());
    out += QStringLiteral("\n") + exitStatusLines();
    out += QStringLiteral(
        "\n"
        "Texts follow the language chosen in the window (else the system's); --json keeps its "
        "keys\nand status names in English. The service's sockets are looked for in "
        "$VELTRANE_PIPE_DIR,\nelse $XDG_RUNTIME_DIR. Run `veltrane COMMAND --help` for a "
        "command's options.\n");
    return out;
}

QString commandHelp(const QString& name) {
    const CommandInfo* command = findCommand(name);
    // No table entry has an empty name, so an empty topic leads to the program's help as an
    // unknown one does.
    if (!command) {
        return programHelp();
    }
    QString out = QStringLiteral("Usage: %1\n%2\n").arg(synopsis(*command), command->summary);
    // The two commands below `services` get usage lines indented by seven spaces, the width of
    // "Usage: ". Both names must stay in the table, since the result of findCommand() is used here
    // without a test for null.
    if (name == QLatin1String("services")) {
        for (const QString& sub : {QStringLiteral("services start"), QStringLiteral("services stop")}) {
            out += QStringLiteral("       %1\n").arg(synopsis(*findCommand(sub)));
        }
    }
    if (!command->options.isEmpty()) {
        out += QStringLiteral("\nOptions:\n") + optionLines(command->options);
    }
    return out;
}

namespace {

// The name of an option as typed, without a value given with "=": that value may be a secret
// typed in the wrong place, and errors go to places that keep them.
QString optionName(const QString& argument) {
    // Without a "=" section() returns the whole text, so "--country=DE" and "--country" both give
    // "--country".
    return argument.section(QLatin1Char('='), 0, 0);
}

std::optional<bool> onOff(const QString& value) {
    if (value == QLatin1String("on")) {
        return true;
    }
    if (value == QLatin1String("off")) {
        return false;
    }
    return std::nullopt;
}

ParseOutcome failure(const QString& error) {
    return {std::nullopt, error};
}

} // namespace

// The first check that fails or settles the matter returns. An unknown or malformed option comes
// first, even beside --help; then --version, a missing command, the help command, a wrong name,
// --help, and last the command's own options and words. `arguments` must not hold the program's
// name, since the first plain word is taken as the command.
ParseOutcome parseArguments(const QStringList& arguments) {
    Request request;
    bool help = false;
    bool version = false;
    QStringList words;
    QList<std::pair<QString, QString>> options; // name, value (empty for a switch)
    bool onlyWords = false;

    for (qsizetype i = 0; i < arguments.size(); ++i) {
        const QString& argument = arguments.at(i);
        // After "--" everything is a word, so a service whose name starts with a dash can be
        // given, as in `services start -- -db`. A lone "-" is a word anywhere.
        if (onlyWords || !argument.startsWith(QLatin1Char('-')) || argument == QLatin1String("-")) {
            words << argument;
            continue;
        }
        if (argument == QLatin1String("--")) {
            onlyWords = true;
            continue;
        }
        if (argument == QLatin1String("-h") || argument == QLatin1String("--help")) {
            help = true;
            continue;
        }
        if (argument == QLatin1String("--version")) {
            version = true;
            continue;
        }
        if (argument == QLatin1String("-v") || argument == QLatin1String("--verbose")) {
            request.verbose = true;
            continue;
        }
        const QString name = optionName(argument);
        // Which options take a value must be known before the command is: otherwise the DE in
        // `--country DE connect` would be taken for the command.
        static const QStringList withValue{QStringLiteral("--country"),
                                           QStringLiteral("--kill-switch"),
                                           QStringLiteral("--auto-reconnect")};
        static const QStringList switches{QStringLiteral("--json"), QStringLiteral("--no-wait"),
                                          QStringLiteral("--password-stdin"),
                                          QStringLiteral("--sso")};
        if (withValue.contains(name)) {
            QString value;
            // A longer argument can only go on with "=": "--country=DE" has 12 characters and its
            // name 9, so the value starts at position 10. "--country=" gives an empty value, which
            // the checks on the values refuse later.
            if (argument.size() > name.size()) {
                value = argument.mid(name.size() + 1);
            } else if (i + 1 < arguments.size()) {
                // Takes the next argument whatever it looks like, even with a leading dash; the
                // increment keeps the loop from reading it again.
                value = arguments.at(++i);
            } else {
                return failure(QStringLiteral("%1 needs a value.").arg(name));
            }
            options.append({name, value});
        } else if (switches.contains(name)) {
            if (argument.size() > name.size()) {
                return failure(QStringLiteral("%1 takes no value.").arg(name));
            }
            options.append({name, QString()});
        } else {
            return failure(QStringLiteral("Unknown option %1; see veltrane --help.").arg(name));
        }
    }

    // --help wins when both are given. The words are not looked at, so `veltrane status --version`
    // shows the version.
    if (version && !help) {
        request.command = Command::Version;
        return {request, {}};
    }
    if (words.isEmpty()) {
        if (help) {
            request.command = Command::Help;
            return {request, {}};
        }
        return failure(QStringLiteral("No command given; see veltrane --help."));
    }

    // Which command, and the words left for it.
    QString commandName = words.takeFirst();
    if (commandName == QLatin1String("help")) {
        request.command = Command::Help;
        if (!words.isEmpty()) {
            // Joined with a space, the words of `help services start` match the name in the table.
            QString topic = words.join(QLatin1Char(' '));
            if (!findCommand(topic)) {
                return failure(
                    QStringLiteral("No command %1; see veltrane --help.").arg(words.first()));
            }
            request.helpTopic = topic;
        }
        // --verbose and --help are not collected in `options`, so both may stand beside the help
        // command.
        if (!options.isEmpty()) {
            return failure(QStringLiteral("help takes no options."));
        }
        return {request, {}};
    }
    // `services start db` becomes the command "services start" with the word "db" left over;
    // `services` alone stays the command that lists them.
    if (commandName == QLatin1String("services") && !words.isEmpty()) {
        const QString sub = words.first();
        if (sub != QLatin1String("start") && sub != QLatin1String("stop")) {
            return failure(
                QStringLiteral("services takes start or stop, not %1; see veltrane services --help.")
                    .arg(sub));
        }
        commandName += QLatin1Char(' ') + words.takeFirst();
    }
    const CommandInfo* command = findCommand(commandName);
    if (!command) {
        return failure(QStringLiteral("Unknown command %1; see veltrane --help.").arg(commandName));
    }
    // Comes after the name is known to exist but before the options are checked: `connect --help
    // --json` shows the help of connect, though connect does not take --json.
    if (help) {
        request.command = Command::Help;
        request.helpTopic = commandName;
        return {request, {}};
    }

    // Goes through the options in the order typed, so one given twice keeps its last value.
    for (const auto& [name, value] : options) {
        const bool allowed = std::any_of(command->options.cbegin(), command->options.cend(),
                                         [&](const OptionInfo& o) { return o.name == name; });
        if (!allowed) {
            return failure(QStringLiteral("%1 does not take %2; see veltrane %1 --help.")
                               .arg(commandName, name));
        }
        if (name == QLatin1String("--json")) {
            request.json = true;
        } else if (name == QLatin1String("--no-wait")) {
            request.wait = false;
        } else if (name == QLatin1String("--password-stdin")) {
            request.passwordStdin = true;
        } else if (name == QLatin1String("--sso")) {
            request.sso = true;
        } else if (name == QLatin1String("--country")) {
            static const QRegularExpression code(QStringLiteral("^[A-Za-z]{2}$"));
            // Checks the form only: "de" passes and is stored as "DE", and whether that country is
            // on offer is not known here.
            if (!code.match(value).hasMatch()) {
                return failure(QStringLiteral(
                    "--country takes a two-letter country code such as DE (see veltrane countries)."));
            }
            request.country = value.toUpper();
        } else {
            // Only --kill-switch and --auto-reconnect are left for this branch. An option added to
            // the lists and the table without a branch of its own would land here and be stored as
            // --auto-reconnect.
            const std::optional<bool> state = onOff(value);
            if (!state) {
                return failure(QStringLiteral("%1 takes on or off.").arg(name));
            }
            (name == QLatin1String("--kill-switch") ? request.killSwitch : request.autoReconnect) =
                state;
        }
    }

    static const QHash<QString, Command> commands{
        {QStringLiteral("status"), Command::Status},
        {QStringLiteral("login"), Command::Login},
        {QStringLiteral("logout"), Command::Logout},
        {QStringLiteral("connect"), Command::Connect},
        {QStringLiteral("disconnect"), Command::Disconnect},
        {QStringLiteral("services"), Command::Services},
        {QStringLiteral("services start"), Command::ServiceStart},
        {QStringLiteral("services stop"), Command::ServiceStop},
        {QStringLiteral("countries"), Command::Countries},
        {QStringLiteral("watch"), Command::Watch},
    };
    // Every table name except help, which has returned above, needs an entry in the hash: for a
    // name it lacks, value() gives a default Command and no error.
    request.command = commands.value(commandName);

    switch (request.command) {
    case Command::Login:
        // Whatever follows the address may be a password typed where it must not go: it is
        // neither used nor repeated.
        if (words.size() > 1) {
            return failure(QStringLiteral(
                "login takes one e-mail address; the password is read from the terminal or "
                "with --password-stdin, never from the command line."));
        }
        // value(0) is empty when no address was typed, which is accepted here unless the password
        // comes from standard input.
        request.email = words.value(0).trimmed();
        if (request.sso && request.passwordStdin) {
            return failure(QStringLiteral("--sso signs in without a password: leave out "
                                          "--password-stdin."));
        }
        if (request.passwordStdin && request.email.isEmpty()) {
            return failure(QStringLiteral("--password-stdin needs the e-mail address on the "
                                          "command line."));
        }
        return {request, {}};
    case Command::ServiceStart:
    case Command::ServiceStop:
        // A name with spaces has to be quoted in the shell, since two words are refused here.
        // Blanks around the name are dropped, and a name of blanks alone is refused.
        if (words.size() != 1 || words.first().trimmed().isEmpty()) {
            return failure(QStringLiteral("%1 takes one service name or id.").arg(commandName));
        }
        request.service = words.first().trimmed();
        return {request, {}};
    default:
        break;
    }
    // The commands that reach this point take no words, so `connect DE` fails instead of
    // connecting with the country ignored.
    if (!words.isEmpty()) {
        return failure(QStringLiteral("%1 takes no arguments; see veltrane %1 --help.")
                           .arg(commandName));
    }
    return {request, {}};
}

} // namespace veltrane::cli
