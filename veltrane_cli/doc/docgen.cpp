// Writes the shell completions of `veltrane` (bash, zsh, fish) and the manual page's section on
// each command's options from the program's own command table, so they name exactly the
// commands and options the program takes (help2man makes the rest of the page from --help).
// Run at build time: veltrane_docgen OUTPUT_DIR.

#include "veltrane_cli/cli_arguments.h"

#include <QDir>
#include <QFile>
#include <QStringList>
#include <QTextStream>
#include <cstdio>

using veltrane::cli::commandTable;
using veltrane::cli::CommandInfo;
using veltrane::cli::globalOptions;
using veltrane::cli::OptionInfo;
using veltrane::cli::topLevelCommands;

namespace {

// Completions for the values that the service decides: exit countries and services (their ids,
// the first word of each line). Asked of the program itself, silently, when it can answer.
const char* kCountriesCommand = "veltrane countries 2>/dev/null | cut -d\" \" -f1";
// Neither command runs at build time: the text is pasted into the scripts and runs when the user
// completes a word. A line such as "ab Some name" is cut to "ab". The fish script puts this text
// inside single quotes, so it must not contain a single quote itself.
const char* kServicesCommand = "veltrane services 2>/dev/null | cut -d\" \" -f1";

// Long name first, then the short one where there is one: options --all and --help with -h give
// "--all --help -h". The result goes unescaped into a double-quoted shell word list, so names must
// be plain words.
QString optionWords(const QList<OptionInfo>& options) {
    QStringList words;
    for (const OptionInfo& option : options) {
        words << option.name;
        if (!option.shortName.isEmpty()) {
            words << option.shortName;
        }
    }
    return words.join(QLatin1Char(' '));
}

// Matches the full name, so a subcommand is asked for as "services start", with its space. An
// unknown name gives an empty list rather than an error: renaming a command in the table would
// silently drop its options from the scripts that ask for them here.
QList<OptionInfo> optionsOf(const QString& command) {
    for (const CommandInfo& info : commandTable()) {
        if (info.name == command) {
            return info.options;
        }
    }
    return {};
}

QString bash() {
    QString s;
    QTextStream out(&s);
    // The loop finds the command among the words before the cursor. Options with a value step over
    // that value, or "de" in "--country de" would pass for the command. Those three names are
    // written by hand here, so a new option that takes a value has to be added to them. Only
    // services takes a second word, kept in sub.
    out << "# bash completion for veltrane (generated from the program's command table)\n"
        << "_veltrane() {\n"
        << "    local cur=\"${COMP_WORDS[COMP_CWORD]}\" prev=\"${COMP_WORDS[COMP_CWORD-1]}\"\n"
        << "    local i word command=\"\" sub=\"\"\n"
        << "    for ((i = 1; i < COMP_CWORD; i++)); do\n"
        << "        word=\"${COMP_WORDS[i]}\"\n"
        << "        case \"$word\" in\n"
        << "            --country|--kill-switch|--auto-reconnect) ((i++)) ;;\n"
        << "            -*) ;;\n"
        << "            *) if [[ -z $command ]]; then command=$word;\n"
        << "               elif [[ $command == services && -z $sub ]]; then sub=$word; fi ;;\n"
        << "        esac\n"
        << "    done\n"
        << "    case \"$prev\" in\n";
    // When the word before the cursor is an option that takes a value, only its values are
    // offered, and the return keeps the command's other words out. An option used by several
    // commands gives repeated branches, of which bash takes the first that matches.
    for (const CommandInfo& command : commandTable()) {
        for (const OptionInfo& option : command.options) {
            if (option.value.isEmpty()) {
                continue;
            }
            out << "        " << option.name << ")\n";
            if (!option.choices.isEmpty()) {
                out << "            COMPREPLY=($(compgen -W \"" << option.choices.join(' ')
                    << "\" -- \"$cur\")); return ;;\n";
            } else {
                // A value without fixed choices is taken to be an exit country, so a new option
                // with some other free value would need a case of its own.
                out << "            COMPREPLY=($(compgen -W \"$(" << kCountriesCommand
                    << ")\" -- \"$cur\")); return ;;\n";
            }
        }
    }
    // The command and sub are joined with a space only when sub is set, giving "services" or
    // "services start", the same spelling as the names in the table. The empty pattern means that
    // no command has been typed yet. $global is left for bash to expand when it completes.
    out << "    esac\n"
        << "    local global=\"" << optionWords(globalOptions()) << "\"\n"
        << "    case \"$command${sub:+ $sub}\" in\n"
        << "        \"\") COMPREPLY=($(compgen -W \"" << topLevelCommands().join(' ')
        << " $global\" -- \"$cur\")) ;;\n"
        << "        help) COMPREPLY=($(compgen -W \"" << topLevelCommands().join(' ')
        << "\" -- \"$cur\")) ;;\n"
        << "        services) COMPREPLY=($(compgen -W \"start stop "
        << optionWords(optionsOf(QStringLiteral("services"))) << " $global\" -- \"$cur\")) ;;\n";
    for (const CommandInfo& command : commandTable()) {
        // These two have their branches above, because they offer command words besides options. A
        // second branch for them here would never be reached.
        if (command.name == QLatin1String("help") || command.name == QLatin1String("services")) {
            continue;
        }
        // The quotes matter for names of two words: services start) without them is a syntax error
        // in a bash case.
        out << "        \"" << command.name << "\")\n";
        // The argument text in the table decides which commands complete service ids. A word
        // starting with a dash skips this block and gets the options below instead.
        if (command.arguments == QLatin1String("NAME|ID")) {
            out << "            if [[ $cur != -* ]]; then\n"
                << "                COMPREPLY=($(compgen -W \"$(" << kServicesCommand
                << ")\" -- \"$cur\")); return\n"
                << "            fi\n";
        }
        out << "            COMPREPLY=($(compgen -W \"" << optionWords(command.options)
            << " $global\" -- \"$cur\")) ;;\n";
    }
    out << "    esac\n"
        << "}\n"
        << "complete -F _veltrane veltrane\n";
    return s;
}

// A text for zsh's _arguments and _describe: inside single quotes, with the characters they
// read as syntax escaped.
QString zshText(QString text) {
    // Backslashes go first, or those added by the later steps would be doubled. The quote step
    // ends the quoted string, adds an escaped quote and opens a new one. So "a:b" becomes a\:b,
    // and "it's" becomes it'\''s.
    text.replace(QLatin1Char('\\'), QStringLiteral("\\\\"));
    text.replace(QLatin1Char('['), QStringLiteral("\\["));
    text.replace(QLatin1Char(']'), QStringLiteral("\\]"));
    text.replace(QLatin1Char(':'), QStringLiteral("\\:"));
    text.replace(QLatin1Char('\''), QStringLiteral("'\\''"));
    return text;
}

QString zshOption(const OptionInfo& option) {
    QString spec;
    if (!option.shortName.isEmpty()) {
        // For -h and --help with the help text "Show help" this gives '(-h
        // --help)'{-h,--help}'[Show help]': the shell expands the braces into two specs, and the
        // list in parentheses stops zsh offering one form after the other. Passing all the texts
        // to one arg() call keeps a %1 inside the help text from being replaced.
        spec = QStringLiteral("'(%1 %2)'{%1,%2}'[%3]'")
                   .arg(option.shortName, option.name, zshText(option.help));
    } else {
        spec = QStringLiteral("'%1[%2]").arg(option.name, zshText(option.help));
        if (!option.value.isEmpty()) {
            const QString action = option.choices.isEmpty()
                                       ? QStringLiteral("_veltrane_countries")
                                       : QStringLiteral("(%1)").arg(option.choices.join(' '));
            // Adds the value's label and where its completions come from. A value "ON|OFF" with
            // the choices on and off ends the spec with :on-off:(on off), while one without
            // choices names the countries function defined at the top of the script.
            spec += QStringLiteral(":%1:%2").arg(option.value.toLower().replace('|', '-'), action);
        }
        spec += QLatin1Char('\'');
    }
    return spec;
}

QString zsh() {
    QString s;
    QTextStream out(&s);
    // The #compdef line has to be the first of the file, since zsh reads it there to tie the
    // script to the program. The (f) flag splits the output of the commands into one array entry
    // per line.
    out << "#compdef veltrane\n"
        << "# zsh completion for veltrane (generated from the program's command table)\n\n"
        << "_veltrane_countries() {\n"
        << "    local -a codes\n"
        << "    codes=(${(f)\"$(" << kCountriesCommand << ")\"})\n"
        << "    _describe -t countries 'exit country' codes\n"
        << "}\n\n"
        << "_veltrane_services() {\n"
        << "    local -a ids\n"
        << "    ids=(${(f)\"$(" << kServicesCommand << ")\"})\n"
        << "    _describe -t services 'service' ids\n"
        << "}\n\n"
        << "_veltrane() {\n"
        << "    local curcontext=\"$curcontext\" state line\n"
        << "    local -a commands\n"
        << "    commands=(\n";
    // Names with a space are subcommands and are completed under services, so they stay out of
    // this list. _describe splits each entry at its first unescaped colon, which is why the
    // summary goes through zshText.
    for (const CommandInfo& command : commandTable()) {
        if (!command.name.contains(QLatin1Char(' '))) {
            out << "        '" << command.name << ':' << zshText(command.summary) << "'\n";
        }
    }
    out << "    )\n"
        << "    _arguments -C \\\n";
    for (const OptionInfo& option : globalOptions()) {
        out << "        " << zshOption(option) << " \\\n";
    }
    // The double colon in '*::' narrows words and CURRENT to the command and what follows it. With
    // the cursor just after "veltrane services", CURRENT is therefore 2, the value tested below
    // for offering start and stop.
    out << "        '1: :->command' \\\n"
        << "        '*:: :->arguments'\n"
        << "    case $state in\n"
        << "    command)\n"
        << "        _describe -t commands 'veltrane command' commands ;;\n"
        << "    arguments)\n"
        << "        case $line[1] in\n"
        << "        help)\n"
        << "            _describe -t commands 'veltrane command' commands ;;\n"
        << "        services)\n"
        << "            if (( CURRENT == 2 )); then\n"
        << "                _values 'services command' start stop "
        << optionWords(optionsOf(QStringLiteral("services"))) << "\n"
        << "            else\n"
        // "start" or "stop" becomes the command _arguments sees, the service its first word.
        << "                shift words; (( CURRENT-- ))\n"
        << "                _arguments";
    // One _arguments call serves both start and stop, with the options of "services start". An
    // option that only stop takes would not appear here.
    for (const OptionInfo& option : optionsOf(QStringLiteral("services start"))) {
        out << ' ' << zshOption(option);
    }
    out << " '1:service:_veltrane_services'\n"
        << "            fi ;;\n";
    for (const CommandInfo& command : commandTable()) {
        if (command.name.contains(QLatin1Char(' ')) || command.name == QLatin1String("help") ||
            command.name == QLatin1String("services")) {
            continue;
        }
        out << "        " << command.name << ")\n"
            << "            _arguments";
        // The line continuation comes before each option, not after it, so a command without
        // options still ends in a complete line.
        for (const OptionInfo& option : command.options) {
            out << " \\\n                " << zshOption(option);
        }
        if (command.name == QLatin1String("login")) {
            // The empty action after the last colon makes zsh show the label without offering any
            // matches, as an address can't be listed.
            out << " \\\n                '1:e-mail address:'";
        }
        out << " ;;\n";
    }
    out << "        esac ;;\n"
        << "    esac\n"
        << "}\n\n"
        << "_veltrane \"$@\"\n";
    return s;
}

QString fishText(QString text) {
    // Inside single quotes fish treats only the backslash and the quote as special. Backslashes
    // are doubled first so that the one put before a quote stays single: "it's" becomes 'it\'s'.
    text.replace(QLatin1Char('\\'), QStringLiteral("\\\\"));
    text.replace(QLatin1Char('\''), QStringLiteral("\\'"));
    return QLatin1Char('\'') + text + QLatin1Char('\'');
}

QString fish() {
    QString s;
    QTextStream out(&s);
    const QString commands = topLevelCommands().join(' ');
    out << "# fish completion for veltrane (generated from the program's command table)\n"
        << "complete -c veltrane -f\n";
    for (const OptionInfo& option : globalOptions()) {
        out << "complete -c veltrane";
        if (!option.shortName.isEmpty()) {
            // fish wants option names without their dashes, so "-h" loses one character and
            // "--help" two. This relies on the table storing the names with dashes.
            out << " -s " << option.shortName.mid(1);
        }
        out << " -l " << option.name.mid(2) << " -d " << fishText(option.help) << '\n';
    }
    for (const CommandInfo& command : commandTable()) {
        // A one-word name is a top-level command, offered until one of them has been typed. A
        // longer name is taken as a subcommand of services, with its second word offered. Each
        // branch also sets the condition under which the command's own options appear.
        const QStringList words = command.name.split(QLatin1Char(' '));
        QString condition;
        if (words.size() == 1) {
            out << "complete -c veltrane -n 'not __fish_seen_subcommand_from " << commands
                << "' -a " << command.name << " -d " << fishText(command.summary) << '\n';
            condition = QStringLiteral("__fish_seen_subcommand_from %1").arg(command.name);
        } else {
            out << "complete -c veltrane -n '__fish_seen_subcommand_from services; and not "
                   "__fish_seen_subcommand_from start stop' -a "
                << words.at(1) << " -d " << fishText(command.summary) << '\n';
            condition = QStringLiteral("__fish_seen_subcommand_from services; and "
                                       "__fish_seen_subcommand_from %1")
                            .arg(words.at(1));
            // The single quotes keep the parentheses from running when the script is loaded; fish
            // evaluates them at completion time.
            out << "complete -c veltrane -n '" << condition << "' -a '(" << kServicesCommand
                << ")'\n";
        }
        if (command.name == QLatin1String("help")) {
            out << "complete -c veltrane -n '" << condition << "' -a '" << commands << "'\n";
        }
        for (const OptionInfo& option : command.options) {
            out << "complete -c veltrane -n '" << condition << "' -l " << option.name.mid(2);
            if (!option.value.isEmpty()) {
                // -x means that the option requires a value and that file names are no candidates
                // for it.
                out << " -x -a '"
                    << (option.choices.isEmpty() ? QStringLiteral("(%1)").arg(kCountriesCommand)
                                                 : option.choices.join(' '))
                    << '\'';
            }
            out << " -d " << fishText(option.help) << '\n';
        }
    }
    return s;
}

// A text as roff reads it: hyphens as minus signs (options are typed with them), backslashes
// kept, and no line that starts like a request.
QString roff(QString text) {
    // The order counts: escaping hyphens first would turn the new "\-" into "\e-". A text "-a"
    // becomes "\-a". The "\&" prints nothing but keeps a leading dot or quote from starting a
    // request. Only the first character is checked, so a text must be a single line.
    text.replace(QLatin1Char('\\'), QStringLiteral("\\e"));
    text.replace(QLatin1Char('-'), QStringLiteral("\\-"));
    if (text.startsWith(QLatin1Char('.')) || text.startsWith(QLatin1Char('\''))) {
        text.prepend(QStringLiteral("\\&"));
    }
    return text;
}

QString manOption(const OptionInfo& option) {
    QString head = QStringLiteral("\\fB%1\\fR").arg(roff(option.name));
    if (!option.value.isEmpty()) {
        head += QStringLiteral(" \\fI%1\\fR").arg(roff(option.value));
    }
    return head;
}

// help2man's include file for the section on the commands, each with its options.
QString manCommands() {
    QString s;
    QTextStream out(&s);
    out << "[COMMANDS]\n";
    for (const CommandInfo& command : commandTable()) {
        // .TP takes the next line as the tag, so name, arguments and bracketed options all stay on
        // one line, and the summary follows as the indented body.
        out << ".TP\n\\fBveltrane " << roff(command.name) << "\\fR";
        if (!command.arguments.isEmpty()) {
            out << " \\fI" << roff(command.arguments) << "\\fR";
        }
        for (const OptionInfo& option : command.options) {
            out << " [" << manOption(option) << "]";
        }
        out << '\n' << roff(command.summary) << '\n';
        if (!command.options.isEmpty()) {
            // .RS and .RE indent the option entries beneath their command; without .RE the next
            // command would be indented too.
            out << ".RS\n";
            for (const OptionInfo& option : command.options) {
                out << ".TP\n" << manOption(option) << '\n' << roff(option.help) << '\n';
            }
            out << ".RE\n";
        }
    }
    return s;
}

// The file is opened without the Text flag, so line ends stay plain "\n" on every platform, as the
// shells need.
bool write(const QString& path, const QString& text) {
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
        std::fprintf(stderr, "veltrane_docgen: cannot write %s\n", qPrintable(path));
        return false;
    }
    file.write(text.toUtf8());
    return true;
}

} // namespace

int main(int argc, char* argv[]) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: veltrane_docgen OUTPUT_DIR\n");
        return 2;
    }
    const QDir dir(QString::fromLocal8Bit(argv[1]));
    // mkpath also succeeds when the directory is already there, so a repeated build passes.
    if (!QDir().mkpath(dir.path())) {
        std::fprintf(stderr, "veltrane_docgen: cannot make %s\n", argv[1]);
        return 1;
    }
    // The first file that can't be opened stops the chain: later ones are neither generated nor
    // written, and the exit status is 1. zsh finds a completion function by its file name, hence
    // "_veltrane" without an ending.
    const bool ok = write(dir.filePath(QStringLiteral("veltrane.bash")), bash()) &&
                    write(dir.filePath(QStringLiteral("_veltrane")), zsh()) &&
                    write(dir.filePath(QStringLiteral("veltrane.fish")), fish()) &&
                    write(dir.filePath(QStringLiteral("commands.h2m")), manCommands());
    return ok ? 0 : 1;
}
