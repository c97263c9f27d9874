#pragma once

#include "veltrane_runtime/notification_desktop.h"

#include <QFile>
#include <QStringList>
#include <QTemporaryDir>

namespace veltrane::testing {

// Stands in for the desktop notifier beside the test executable: each well-formed call
// ("/p" "Veltrane Ilvex" "/m" MESSAGE) appends its message to a record, one line each, and
// anything else appends BAD. A suite that uses it needs a build folder of its own, or the other
// suites of that folder notify into its record.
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
                                    "[ \"$#\" -eq 4 ] && [ \"$1\" = /p ] && [ \"$2\" = 'Veltrane "
                                    "Ilvex' ] && [ \"$3\" = /m ] "
                                    "|| { echo BAD >> '%1'; exit 1; }\n"
                                    "echo \"$4\" >> '%1'\n")
                         .arg(recordPath())
                         .toUtf8());
        script.close();
        return script.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    }
    void uninstall() { QFile::remove(PushNotification().notifierPath()); }
    void clear() { QFile::remove(recordPath()); }

    QString recordPath() const { return _dir.filePath(QStringLiteral("notifications")); }
    // The messages recorded so far, in order.
    QStringList messages() const {
        QFile file(recordPath());
        if (!file.open(QIODevice::ReadOnly)) {
            return {};
        }
        QStringList lines = QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'));
        lines.removeAll(QString());
        return lines;
    }

private:
    QTemporaryDir _dir;
};

} // namespace veltrane::testing
