#include "veltrane_runtime/rpc_pipe_worker.h"

#include "veltrane_log/logger.h"

#include <QThread>
#include <algorithm>
#include <array>
#include <limits>
#include <thread>
#include <vector>

namespace veltrane {

namespace {
void pause(std::chrono::milliseconds duration) {
    if (duration.count() > 0) {
        std::this_thread::sleep_for(duration);
    }
}
} // namespace

PipeWorker::PipeWorker(Role role, PipeApi& pipes, PipePauses pauses)
    : _role(role)
    , _pipes(pipes)
    , _pauses(pauses) {}

QString PipeWorker::tag() const {
    return _role == Role::Read ? QStringLiteral("pipeRX") : QStringLiteral("pipeTX");
}

PipeApi::Handle PipeWorker::connectExistingPipe(const QString& pipeName) {
    const PipeApi::Handle handle = _pipes.openExisting(pipeName.toStdString());
    if (handle == PipeApi::kInvalidHandle) {
        logger().error(QStringLiteral("Failed to CreateFile, result = %1").arg(handle));
        return PipeApi::kInvalidHandle;
    }
    return handle;
}

void PipeWorker::onArgs(const QString& pipeName) {
    _handle = connectExistingPipe(pipeName);
    logger().debug(QStringLiteral("%1 = %2, name = %3").arg(tag()).arg(_handle).arg(pipeName));
    Q_EMIT started(_handle);
    if (_handle == PipeApi::kInvalidHandle) {
        Q_EMIT error();
        return;
    }
    // Gives the service time to set up its side of the pipe before the first request.
    pause(_pauses.afterOpen);
    Q_EMIT ready(_handle);
    if (_role == Role::Read) {
        readUntilFailure();
    }
}

void PipeWorker::readUntilFailure() {
    const std::uint32_t capacity = std::max<std::uint32_t>(1, _pauses.readBytes);
    std::vector<char> buffer(capacity);
    for (;;) {
        std::uint32_t bytesRead = 0;
        if (!_pipes.read(_handle, buffer.data(), capacity, &bytesRead)) {
            break;
        }
        Q_EMIT recv(_decoder.decode(buffer.data(), static_cast<qsizetype>(bytesRead)));
        pause(_pauses.afterRead);
    }
    const std::uint32_t lastError = _pipes.lastError();
    logger().error(
        QStringLiteral("pipeRX Read error, result = %1, lastError = %2").arg(0).arg(lastError));
    // The main loop closes the handle; this worker only reports the end.
    Q_EMIT stop();
}

void PipeWorker::onSend(const QString& line) {
    if (_handle == PipeApi::kInvalidHandle) {
        return;
    }
    const QByteArray bytes = encodeUtf16Line(line);
    std::uint32_t written = 0;
    const bool ok = bytes.size() <= std::numeric_limits<std::uint32_t>::max() &&
                    _pipes.write(_handle, bytes.constData(),
                                 static_cast<std::uint32_t>(bytes.size()), &written);
    if (!ok) {
        logger().error(QStringLiteral("pipeTX Failed to send data, result = %1").arg(0));
        Q_EMIT stop();
    }
}

PipeWorkerLink::PipeWorkerLink(PipeWorker::Role role, PipeApi& pipes, PipePauses pauses)
    : _pipes(pipes)
    , _thread(new QThread(this))
    , _worker(new PipeWorker(role, pipes, pauses)) {
    _thread->setObjectName(role == PipeWorker::Role::Read ? QStringLiteral("pipeRX")
                                                          : QStringLiteral("pipeTX"));
    _worker->moveToThread(_thread);
    // Every worker event crosses to the main loop as a queued event, in the order it was sent.
    connect(_worker, &PipeWorker::started, this, &PipeWorkerLink::onWorkerStarted,
            Qt::QueuedConnection);
    connect(_worker, &PipeWorker::error, this, &PipeWorkerLink::error, Qt::QueuedConnection);
    connect(_worker, &PipeWorker::ready, this, &PipeWorkerLink::ready, Qt::QueuedConnection);
    connect(_worker, &PipeWorker::recv, this, &PipeWorkerLink::recv, Qt::QueuedConnection);
    connect(_worker, &PipeWorker::stop, this, &PipeWorkerLink::stop, Qt::QueuedConnection);
    // And the other way: Qt copies the argument into the queued event, so the worker owns what
    // it reads and nothing of the sending side is shared with its thread.
    connect(this, &PipeWorkerLink::argsForWorker, _worker, &PipeWorker::onArgs,
            Qt::QueuedConnection);
    connect(this, &PipeWorkerLink::lineForWorker, _worker, &PipeWorker::onSend,
            Qt::QueuedConnection);
    // The worker is deleted on its own thread as that thread ends.
    connect(_thread, &QThread::finished, _worker, &QObject::deleteLater);
    connect(_thread, &QThread::finished, this, &PipeWorkerLink::onThreadFinished,
            Qt::QueuedConnection);
}

PipeWorkerLink::~PipeWorkerLink() = default;

void PipeWorkerLink::start(const QString& pipeName) {
    _thread->start();
    Q_EMIT argsForWorker(pipeName);
}

void PipeWorkerLink::send(const QString& line) {
    if (_quitRequested) {
        return;
    }
    Q_EMIT lineForWorker(line);
}

void PipeWorkerLink::onWorkerStarted(qintptr handle) {
    _handle = handle;
    if (_cancelRequested) {
        cancelNow();
    }
    Q_EMIT started(handle);
}

void PipeWorkerLink::cancelIo() {
    _cancelRequested = true;
    cancelNow();
}

void PipeWorkerLink::cancelNow() {
    if (_handle == PipeApi::kInvalidHandle || _cancelled || _closed) {
        return;
    }
    _pipes.cancelIo(_handle);
    _pipes.disconnect(_handle);
    _cancelled = true;
    closeIfDone();
}

void PipeWorkerLink::quit() {
    _quitRequested = true;
    // Cut here, on this thread, the connections to the worker: it is destroyed on its own thread
    // as that thread ends, and must not reach back into this object while it may be going away.
    disconnect(this, &PipeWorkerLink::argsForWorker, _worker, nullptr);
    disconnect(this, &PipeWorkerLink::lineForWorker, _worker, nullptr);
    _thread->quit();
}

void PipeWorkerLink::release() {
    _released = true;
    if (_ended) {
        closeIfDone();
        deleteLater();
    }
}

void PipeWorkerLink::closeIfDone() {
    if (!_ended || _closed || _handle == PipeApi::kInvalidHandle) {
        return;
    }
    if (_cancelled || _released) {
        _pipes.close(_handle);
        _closed = true;
    }
}

void PipeWorkerLink::onThreadFinished() {
    _ended = true;
    closeIfDone();
    Q_EMIT ended();
    if (_released) {
        deleteLater();
    }
}

} // namespace veltrane
