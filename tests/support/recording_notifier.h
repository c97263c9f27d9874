#pragma once

#include "veltrane_runtime/notification_desktop.h"

#include <QFile>
#include <QStringList>
#include <QTemporaryDir>

namespace veltrane::testing {

// Stands in for the desktop notifier beside the test executable: each well-formed call
// ("/p" "Veltrane Ilvex" "/m" MESSAGE, optionally followed by "/c" CATEGORY) appends its message
// to a record and its category (empty without one) to a second, one line each; anything else
// appends BAD. A suite that uses it needs a build folder of its own, or the other suites of that
// folder notify into its record.
class RecordingNotifier {
public:
    // Writes the stand-in; false when it could not be written.
    bool install() {
        if (!_dir.isValid()) {
            return false;
        }
        QFile script(PushNotification().notifierPath());
        if (!script.open(QIODevice::WriteOnly)) {
            return false;
        }
        script.write(QStringLiteral("#!/bin/sh\n"
                                    "category=\n"
                                    "if [ \"$#\" -eq 6 ] && [ \"$5\" = /c ]; then category=$6; "
                                    "elif [ \"$#\" -ne 4 ]; then echo BAD >> '%1'; exit 1; fi\n"
                                    "[ \"$1\" = /p ] && [ \"$2\" = 'Veltrane Ilvex' ] && "
                                    "[ \"$3\" = /m ] || { echo BAD >> '%1'; exit 1; }\n"
                                    "echo \"$category\" >> '%2'\n"
                                    "echo \"$4\" >> '%1'\n")
                         .arg(recordPath(), categoriesPath())
                         .toUtf8());
        script.close();
        return script.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    }
    void uninstall() { QFile::remove(PushNotification().notifierPath()); }
    void clear() {
        QFile::remove(recordPath());
        QFile::remove(categoriesPath());
    }

    QString recordPath() const { return _dir.filePath(QStringLiteral("notifications")); }
    QString categoriesPath() const { return _dir.filePath(QStringLiteral("categories")); }
    // The messages recorded so far, in order.
    QStringList messages() const { return lines(recordPath()); }
    // Their categories, in the same order (an empty line for none).
    QStringList categories() const { return lines(categoriesPath(), true); }

private:
    static QStringList lines(const QString& path, bool keepEmpty = false) {
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly)) {
            return {};
        }
        QStringList lines = QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'));
        if (keepEmpty) {
            lines.removeLast(); // after the last line's end
        } else {
            lines.removeAll(QString());
        }
        return lines;
    }

    QTemporaryDir _dir;
};

} // namespace veltrane::testing
