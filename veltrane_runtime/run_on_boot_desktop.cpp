#include "veltrane_runtime/run_on_boot_desktop.h"

#include "veltrane_log/logger.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QStandardPaths>

namespace veltrane {

namespace {
struct Registration {
    QString appName;
    QString executable;
};

Registration& registration() {
    static Registration r;
    return r;
}

// The same id as the installed menu entry and the icon, so a session that lists its start-up
// programs shows this one with the menu's name and icon.
const QString kEntryId = QStringLiteral("veltrane-ilvex");
} // namespace

void RunOnBoot::init(const QString& appName, const QString& executablePath) {
    registration().appName = appName.isEmpty() ? QCoreApplication::applicationName() : appName;
    registration().executable =
        executablePath.isEmpty() ? QCoreApplication::applicationFilePath() : executablePath;
}

QString RunOnBoot::entryPath() {
    return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) +
           QStringLiteral("/autostart/") + kEntryId + QStringLiteral(".desktop");
}

QString RunOnBoot::execValue(const QString& executablePath) {
    // An argument with reserved characters goes in double quotes, with ", `, $ and \ escaped
    // by a backslash inside them. Then the value as a whole gets the string escapes of the
    // format (a backslash doubles again), and a literal % becomes %% so it is no field code.
    static const QString reserved = QStringLiteral(" \t\n\"'\\><~|&;$*?#()`");
    bool needsQuotes = executablePath.isEmpty();
    for (const QChar c : executablePath) {
        if (reserved.contains(c)) {
            needsQuotes = true;
        }
    }
    QString arg;
    if (needsQuotes) {
        arg += QLatin1Char('"');
        for (const QChar c : executablePath) {
            if (c == QLatin1Char('"') || c == QLatin1Char('`') || c == QLatin1Char('$') ||
                c == QLatin1Char('\\')) {
                arg += QLatin1Char('\\');
            }
            arg += c;
        }
        arg += QLatin1Char('"');
    } else {
        arg = executablePath;
    }
    QString value = stringValue(arg);
    value.replace(QLatin1Char('%'), QStringLiteral("%%"));
    return value;
}

QString RunOnBoot::stringValue(const QString& text) {
    QString value;
    for (const QChar c : text) {
        if (c == QLatin1Char('\\')) {
            value += QStringLiteral("\\\\");
        } else if (c == QLatin1Char('\n')) {
            value += QStringLiteral("\\n");
        } else if (c == QLatin1Char('\t')) {
            value += QStringLiteral("\\t");
        } else if (c == QLatin1Char('\r')) {
            value += QStringLiteral("\\r");
        } else {
            value += c;
        }
    }
    // A leading blank would be taken for the space after "=".
    if (value.startsWith(QLatin1Char(' '))) {
        value.replace(0, 1, QStringLiteral("\\s"));
    }
    return value;
}

bool RunOnBoot::isEnabled() {
    QFile file(entryPath());
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text)) {
        return false;
    }
    // A desktop that turned the entry off keeps the file with Hidden=true.
    while (!file.atEnd()) {
        const QString line = QString::fromUtf8(file.readLine()).trimmed();
        if (line == QLatin1String("Hidden=true") ||
            line == QLatin1String("X-GNOME-Autostart-enabled=false")) {
            return false;
        }
    }
    return true;
}

QString RunOnBoot::entryText() {
    QString name = registration().appName;
    name.replace(QLatin1Char('\n'), QLatin1Char(' '));
    // Started at login the program waits in the panel (--hidden): the user did not ask for the
    // window, and where no panel shows the icon it comes up by itself.
    return QStringLiteral("[Desktop Entry]\n"
                          "Type=Application\n"
                          "Version=1.0\n"
                          "Name=%1\n"
                          "Exec=%2 --hidden\n"
                          "TryExec=%3\n"
                          "Icon=veltrane-ilvex\n"
                          "Terminal=false\n"
                          "X-GNOME-Autostart-enabled=true\n")
        .arg(name, execValue(registration().executable), stringValue(registration().executable));
}

void RunOnBoot::refresh() {
    if (registration().executable.isEmpty() || !isEnabled()) {
        return;
    }
    // Only the entry an earlier version wrote for this very program is put right (it started
    // the window in front at every login); an entry for another copy of the program, or one the
    // user changed, is left alone.
    const QString earlier = QStringLiteral("Exec=") + execValue(registration().executable);
    QFile file(entryPath());
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text)) {
        return;
    }
    bool outdated = false;
    while (!file.atEnd()) {
        outdated = outdated || QString::fromUtf8(file.readLine()).trimmed() == earlier;
    }
    file.close();
    if (outdated) {
        logger().info(QStringLiteral("RunOnBoot: the start at login now starts in the panel"));
        setEnabled(true);
    }
}

bool RunOnBoot::setEnabled(bool value, LocalizedText* reason) {
    if (registration().executable.isEmpty()) {
        init();
    }
    const QString path = entryPath();
    // The reason goes to the log in English and to the caller as a catalogue text; the system's
    // own words (errorString) are put in as they are.
    const auto fail = [&](const LocalizedText& why) {
        logger().error(QStringLiteral("RunOnBoot: ") + why.render(AppLocale::en));
        if (reason) {
            *reason = why;
        }
        return false;
    };
    if (!value) {
        QFile entry(path);
        if (entry.exists() && !entry.remove()) {
            return fail(LocalizedText::fromKey(QStringLiteral("error.cannot_remove_path_reason"),
                                               {{"path", path}, {"reason", entry.errorString()}}));
        }
        return true;
    }
    const QString folder = QFileInfo(path).absolutePath();
    if (!QDir().mkpath(folder)) {
        return fail(LocalizedText::fromKey(QStringLiteral("error.cannot_make_the_folder_path"),
                                           {{"path", folder}}));
    }
    const auto cannotWrite = [&](const QString& systemReason) {
        return fail(LocalizedText::fromKey(QStringLiteral("error.cannot_write_path_reason"),
                                           {{"path", path}, {"reason", systemReason}}));
    };
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Text)) {
        return cannotWrite(file.errorString());
    }
    file.write(entryText().toUtf8());
    if (!file.commit()) {
        return cannotWrite(file.errorString());
    }
    return true;
}

} // namespace veltrane
