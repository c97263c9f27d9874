#pragma once

#include <QDir>
#include <QFile>
#include <unistd.h>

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

// Resident memory of a process (0: this one) in MiB.
inline double rssMiB(qint64 pid) {
    return static_cast<double>(procStatusField(pid, "VmRSS:")) / 1024.0;
}

// User plus system CPU time of a process, in ms; -1 when it cannot be read.
inline double cpuMs(qint64 pid) {
    QFile file(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!file.open(QIODevice::ReadOnly)) {
        return -1;
    }
    const QByteArray stat = file.readAll();
    // The fields after the command name, which may hold blanks, closed by the last ')'.
    const QList<QByteArray> fields = stat.mid(stat.lastIndexOf(')') + 2).split(' ');
    const double ticks = fields.value(11).toDouble() + fields.value(12).toDouble();
    return ticks * 1000.0 / static_cast<double>(sysconf(_SC_CLK_TCK));
}

// Descriptors this process has open.
inline int openDescriptors() {
    return static_cast<int>(QDir(QStringLiteral("/proc/self/fd"))
                                .entryList(QDir::NoDotAndDotDot | QDir::AllEntries | QDir::System)
                                .size());
}

} // namespace veltrane::testing
