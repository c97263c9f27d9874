#include "veltrane_runtime/notification_desktop.h"

#include <QProcess>

namespace veltrane {

qint64 startNotifierProcess(const QString& program, const QStringList& arguments, QObject* context,
                            std::function<void()> onEnded) {
    // CreateProcess returns as soon as the process exists. The QProcess is never destroyed
    // while the notifier runs (its destructor would end the notifier and wait for it), so the
    // program's exit leaves the notifier to finish on its own.
    auto* process = new QProcess();
    process->setProgram(program);
    process->setArguments(arguments);
    process->setStandardInputFile(QProcess::nullDevice());
    process->setStandardOutputFile(QProcess::nullDevice());
    process->setProcessChannelMode(QProcess::ForwardedErrorChannel);
    process->start();
    if (process->state() == QProcess::NotRunning) {
        delete process;
        return -1;
    }
    const qint64 pid = process->processId();
    QObject::connect(process, &QProcess::finished, context,
                     [process, onEnded = std::move(onEnded)] {
                         process->deleteLater();
                         onEnded();
                     });
    return pid;
}

} // namespace veltrane
