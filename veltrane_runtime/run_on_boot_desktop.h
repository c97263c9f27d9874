#pragma once

#include "veltrane_i18n/localized_text.h"

#include <QString>

namespace veltrane {

// Start at login through an XDG autostart entry ($XDG_CONFIG_HOME/autostart/<id>.desktop).
// The entry outlives the process; init only records which name and executable to use.
class RunOnBoot {
public:
    // Name shown in the session's autostart list and the executable to start; by default the
    // application's name and the running executable.
    static void init(const QString& appName = {}, const QString& executablePath = {});
    static bool isEnabled();
    // Writes or removes the entry. Returns false (and logs) when the file cannot be written or
    // removed; `reason`, when given, then says why in words a person can act on (in any of
    // the program's languages).
    static bool setEnabled(bool value, LocalizedText* reason = nullptr);
    // Rewrites an enabled entry that an earlier version wrote for this executable (without
    // --hidden); any other entry is left alone.
    static void refresh();
    // The entry as setEnabled(true) writes it.
    static QString entryText();

    static QString entryPath();
    // The Exec value for one program path: quoted and escaped as desktop entries require.
    static QString execValue(const QString& executablePath);
    // A text as a desktop entry's string value: backslash, line break, tab and carriage return
    // escaped, a leading blank kept.
    static QString stringValue(const QString& text);
};

} // namespace veltrane
