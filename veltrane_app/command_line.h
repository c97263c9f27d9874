#pragma once

#include <QStringList>
#include <optional>

namespace veltrane {

// What the command line asks of the program before any window is made.
struct CommandLineResult {
    // Set when the program should exit at once with this status (after --version, --help or a
    // bad option); the text has been printed already.
    std::optional<int> exitCode;
};

// Reads the program's options. Prints the version, the help text (options and the environment
// variables the program reads) or an error, as asked.
CommandLineResult parseCommandLine(const QStringList& arguments);

// `arguments` without the window system's own options (-platform NAME, -qwindowgeometry WxH,
// -reverse, ...), which QGuiApplication reads itself.
QStringList withoutWindowSystemOptions(const QStringList& arguments);

// "Veltrane Ilvex <version> (build <id>)"
QString versionLine();

} // namespace veltrane
