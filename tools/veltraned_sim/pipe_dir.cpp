#include "tools/veltraned_sim/pipe_dir.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <cerrno>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>

namespace veltrane::sim {

QString resolvePipeDir(const QString& override) {
    if (!override.isEmpty()) {
        return QDir::cleanPath(QDir(override).absolutePath());
    }
    for (const char* name : {"VELTRANE_PIPE_DIR", "XDG_RUNTIME_DIR"}) {
        const QString value = qEnvironmentVariable(name);
        if (!value.isEmpty()) {
            return QDir::cleanPath(value);
        }
    }
    return QStringLiteral("/tmp/veltrane-%1").arg(::getuid());
}

QString preparePipeDir(const QString& dir) {
    const QByteArray path = QFile::encodeName(dir);
    struct stat st {};
    if (::lstat(path.constData(), &st) != 0) {
        if (errno != ENOENT) {
            return QStringLiteral("cannot inspect %1: %2")
                .arg(dir, QString::fromLocal8Bit(std::strerror(errno)));
        }
        // The parent may be missing too (a fresh --pipe-dir); only the last level is ours to
        // make private, the ones above keep the usual mode.
        QDir().mkpath(QFileInfo(dir).absolutePath());
        if (::mkdir(path.constData(), 0700) != 0 && errno != EEXIST) {
            return QStringLiteral("cannot create %1: %2")
                .arg(dir, QString::fromLocal8Bit(std::strerror(errno)));
        }
        if (::lstat(path.constData(), &st) != 0) {
            return QStringLiteral("cannot inspect %1: %2")
                .arg(dir, QString::fromLocal8Bit(std::strerror(errno)));
        }
    }
    if (!S_ISDIR(st.st_mode)) {
        return QStringLiteral("%1 is not a folder").arg(dir);
    }
    if (st.st_uid != ::geteuid() && st.st_uid != 0) {
        return QStringLiteral("%1 belongs to another user (uid %2)").arg(dir).arg(st.st_uid);
    }
    // A folder others may write to would let them put their sockets in place of ours.
    if ((st.st_mode & (S_IWGRP | S_IWOTH)) != 0) {
        return QStringLiteral("others may write to %1 (mode %2)")
            .arg(dir)
            .arg(st.st_mode & 07777, 4, 8, QLatin1Char('0'));
    }
    return {};
}

} // namespace veltrane::sim
