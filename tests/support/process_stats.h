#pragma once

#include <QDir>
#include <QFile>

namespace veltrane::testing {

// A number of /proc/<pid>/status ("VmRSS:  12345 kB" -> 12345, "Threads: 6" -> 6); pid 0 is
// this process. -1 when it cannot be read.
inline long procStatusField(qint64 pid, const char* field) {
    QFile file(pid ? QStringLiteral("/proc/%1/status").arg(pid)
                   : QStringLiteral("/proc/self/status"));
    if (!file.open(QIODevice::ReadOnly)) {
        return -1;
    }
    for (const QByteArray& line : file.readAll().split('\n')) {
        if (line.startsWith(field)) {
            return line.mid(static_cast<qsizetype>(qstrlen(field)))
                .trimmed()
                .split(' ')[0]
                .toLong();
        }
    }
    return -1;
}

// Descriptors this process has open.
inline int openDescriptors() {
    return static_cast<int>(QDir(QStringLiteral("/proc/self/fd"))
                                .entryList(QDir::NoDotAndDotDot | QDir::AllEntries | QDir::System)
                                .size());
}

} // namespace veltrane::testing
