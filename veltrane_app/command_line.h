#pragma once

#include <QProcessEnvironment>
#include <QStringList>
#include <optional>

namespace veltrane {

// What the command line asks of the program before any window is made.
struct CommandLineResult {
    // Set when the program should exit at once with this status (after --version, --help or a
    // bad option); the text has been printed already.
    std::optional<int> exitCode;
    // --hidden: start in the desktop's panel, the window hidden (the start at login uses it).
    bool hidden = false;
};

// Reads the program's options. Prints the version, the help text (options and the environment
// variables the program reads) or an error, as asked.
CommandLineResult parseCommandLine(const QStringList& arguments);

// `arguments` without the window system's own options (-platform NAME, -qwindowgeometry WxH,
// -reverse, ...), which QGuiApplication reads itself.
QStringList withoutWindowSystemOptions(const QStringList& arguments);

// "Veltrane Ilvex <version> (build <id>)"
QString versionLine();

// Empty when the window system the program would start on has a display to reach, as far as
// can be told before Qt starts: the platform of -platform or QT_QPA_PLATFORM (default: the
// desktop's X11 or Wayland) against DISPLAY and WAYLAND_DISPLAY. Otherwise the one line that
// says so and names the ways to run without a desktop. Platforms without a display (offscreen,
// vnc, eglfs, ...) always pass.
QString missingDisplayMessage(const QStringList& arguments, const QProcessEnvironment& environment);

} // namespace veltrane
