#include "veltrane_runtime/rpc_desktop.h"

#include "veltrane_config/config.h"
#include "veltrane_log/logger.h"
#include "veltrane_shared/exceptions.h"

#include <QPointer>
#include <exception>
#include <qcoro/qcorofuture.h>

namespace veltrane {

RPCTransportWindows::RPCTransportWindows(RPCTransportOptions options)
    : _pipes(options.pipes != nullptr ? *options.pipes : PipeApi::platform())
    , _pauses(options.pauses) {}

RPCTransportWindows::~RPCTransportWindows() {
    // A start still waiting fails. Workers still running are cut loose: each ends once its I/O
    // is cancelled, then its link closes the pipe and deletes itself.
    _settleStart(false);
    for (PipeWorkerLink*& link : _links) {
        if (link != nullptr) {
            link->cancelIo();
            link->quit();
            link->release();
            link = nullptr;
        }
    }
}

QCoro::Task<void> RPCTransportWindows::start() {
    if (_state != State::Created) {
        logger().error(
            QStringLiteral("RPCTransportWindows: start called again; a transport is not reused"));
        throw RPCTransportConnectError();
    }
    connect(this, &RPCTransportWindows::rawChunks, this, &RPCTransportWindows::_cutLines);
    const QFuture<void> linkUp = _startClient();
    // Nothing of this object is used after the wait: the caller may destroy the transport
    // meanwhile, which fails the wait instead.
    co_await linkUp;
}

QCoro::Task<void> RPCTransportWindows::stop() {
    _receivers.clear();
    _activityCallback = nullptr;
    if (_state == State::Created || _state == State::Opening || _state == State::Connecting) {
        // The handles are not known yet: the link is ended as soon as it is up.
        _stopRequested = true;
    }
    _cancelAllBlockingIO();
    co_return;
}

QCoro::Task<void> RPCTransportWindows::send(QString line) {
    if (_sendingThread == nullptr) {
        logger().debug(QStringLiteral("RPCTransportWindows: no sendingThread, ignoring send"));
        co_return;
    }
    _sendingThread->send(line);
    co_return;
}

void RPCTransportWindows::onReceive(const void* listener, LineReceiver receiver) {
    for (const auto& entry : _receivers) {
        if (entry.first == listener) {
            return;
        }
    }
    _receivers.emplace_back(listener, std::move(receiver));
}

void RPCTransportWindows::onDisconnectFromServer(DisconnectCallback callback) {
    _disconnectCallback = std::move(callback);
}

QFuture<void> RPCTransportWindows::_startClient() {
    _startPromise.emplace();
    _startPromise->start();
    QFuture<void> result = _startPromise->future();
    _startPipeThreads(Config::RPC_PATH + QStringLiteral("_tx"),
                      Config::RPC_PATH + QStringLiteral("_rx"));
    return result;
}

void RPCTransportWindows::_startPipeThreads(const QString& readPipe, const QString& writePipe) {
    _state = State::Opening;
    for (const Side side : {Reader, Writer}) {
        auto* link = new PipeWorkerLink(
            side == Reader ? PipeWorker::Role::Read : PipeWorker::Role::Write, _pipes, _pauses);
        _links[side] = link;
        connect(link, &PipeWorkerLink::started, this,
                [this, side](qintptr handle) { _onStarted(side, handle); });
        connect(link, &PipeWorkerLink::error, this, &RPCTransportWindows::_onError);
        connect(link, &PipeWorkerLink::ready, this,
                [this, side](qintptr handle) { _onReady(side, handle); });
        connect(link, &PipeWorkerLink::stop, this, &RPCTransportWindows::_onStop);
        connect(link, &PipeWorkerLink::ended, this, &RPCTransportWindows::_advance);
    }
    connect(_links[Reader], &PipeWorkerLink::recv, this, &RPCTransportWindows::_onRecv);
    _links[Reader]->start(readPipe);
    _links[Writer]->start(writePipe);
}

void RPCTransportWindows::_onStarted(Side side, qintptr handle) {
    _started[side] = handle;
    if (handle == PipeApi::kInvalidHandle) {
        ++_failedOpens;
    }
    _advance();
}

void RPCTransportWindows::_onError() {
    ++_errors;
    const QPointer<RPCTransportWindows> self(this);
    _notifyDisconnect();
    if (self) {
        _advance();
    }
}

void RPCTransportWindows::_onReady(Side side, qintptr handle) {
    _ready[side] = handle;
    _advance();
}

void RPCTransportWindows::_onRecv(const QString& chunk) {
    if (_state == State::Failed || _state == State::Ended) {
        return;
    }
    if (_activityCallback) {
        const ActivityCallback callback = _activityCallback;
        callback();
    }
    Q_EMIT rawChunks(chunk);
}

void RPCTransportWindows::_onStop() {
    _stopReported = true;
    _advance();
}

// Moves the link along as far as the events received so far allow. Events of one worker arrive
// in order, but the two workers' events interleave freely, so every step checks what it needs.
void RPCTransportWindows::_advance() {
    if (_state == State::Opening && _started[Reader] && _started[Writer]) {
        logger().debug(QStringLiteral("RPCTransportWindows: Started"));
        // The pipe layer says what an open handle looks like: 0 is a good descriptor on Linux.
        if (_pipes.isValid(*_started[Reader]) && _pipes.isValid(*_started[Writer])) {
            _state = State::Connecting;
        } else {
            _failStart();
        }
    }
    if (_state == State::Failed) {
        // The failure is reported once each failed open has told its error, so whoever waits
        // for start sees the disconnect notices first.
        if (_errors >= _failedOpens) {
            _settleStart(false);
        }
        return;
    }
    if (_state == State::Connecting && _ready[Reader] && _ready[Writer]) {
        _pipeHandles = {*_ready[Reader], *_ready[Writer]};
        _handleCancelled.assign(_pipeHandles.size(), false);
        logger().debug(QStringLiteral("RPCTransportWindows: Ready"));
        _state = State::Up;
        // The caller of start resumes from the event loop, so it finds the writer in place.
        _settleStart(true);
        _sendingThread = _links[Writer];
        if (_stopRequested) {
            _cancelAllBlockingIO();
        }
    }
    if (_state == State::Up && _stopReported) {
        _beginStopping();
    }
    if (_state == State::Stopping && _links[Reader]->hasEnded() && _links[Writer]->hasEnded()) {
        logger().debug(QStringLiteral("RPCTransportWindows: Stopped I/O threads"));
        _state = State::Ended;
        _releaseLinks();
        _notifyDisconnect();
    }
}

void RPCTransportWindows::_beginStopping() {
    _state = State::Stopping;
    logger().debug(QStringLiteral("RPCTransportWindows: Stopping..."));
    _cancelAllBlockingIO();
    _links[Reader]->quit();
    _links[Writer]->quit();
    _sendingThread = nullptr;
}

// Only one pipe opened (or neither). The worker of an opened pipe would otherwise sit on it for
// good, and a program that retries every few seconds would pile up threads and sockets; so that
// worker is ended and its pipe closed. The failed open has already told the disconnect callback.
void RPCTransportWindows::_failStart() {
    _state = State::Failed;
    for (const Side side : {Reader, Writer}) {
        const qintptr handle = *_started[side];
        if (handle != PipeApi::kInvalidHandle) {
            logger().debug(QStringLiteral("RPCTransportWindows: CancelIoEx %1").arg(handle));
            _links[side]->cancelIo();
        }
        _links[side]->quit();
    }
    _releaseLinks();
}

void RPCTransportWindows::_releaseLinks() {
    _sendingThread = nullptr;
    for (PipeWorkerLink*& link : _links) {
        if (link != nullptr) {
            link->release();
            link = nullptr;
        }
    }
}

// The one place where the link's pipes are closed, each exactly once: a handle already handled
// here is skipped, so a second run (after stop, when the workers report the end) does nothing.
void RPCTransportWindows::_cancelAllBlockingIO() {
    for (std::size_t i = 0; i < _pipeHandles.size(); ++i) {
        if (_handleCancelled[i]) {
            continue;
        }
        logger().debug(QStringLiteral("RPCTransportWindows: CancelIoEx %1").arg(_pipeHandles[i]));
        _links[i]->cancelIo();
        _handleCancelled[i] = true;
    }
}

void RPCTransportWindows::_notifyDisconnect() {
    if (!_disconnectCallback) {
        logger().error(
            QStringLiteral("RPCTransportWindows: onDisconnectFromServer is not yet called"));
        return;
    }
    // A copy: the callback may replace itself or destroy the transport.
    const DisconnectCallback callback = _disconnectCallback;
    callback();
}

void RPCTransportWindows::_cutLines(const QString& chunk) {
    const qsizetype droppedBefore = _cutter.droppedLines();
    const QStringList lines = _cutter.feed(chunk);
    if (_cutter.droppedLines() != droppedBefore) {
        logger().error(QStringLiteral("RPCTransportWindows: dropped an incoming line longer than "
                                      "%1 characters; reading on from its end")
                           .arg(Utf16LineCutter::kDefaultMaxLineLength));
    }
    const QPointer<RPCTransportWindows> self(this);
    for (const QString& line : lines) {
        if (_receivers.empty()) {
            logger().error(QStringLiteral("RPCTransportWindows: onReceive is not yet called"));
        }
        // By index, on a copy of each callback: a receiver may stop the transport (which drops
        // the rest at once) or register another receiver while it runs.
        for (std::size_t i = 0; i < _receivers.size(); ++i) {
            const LineReceiver receiver = _receivers[i].second;
            receiver(line);
            if (!self) {
                return;
            }
        }
    }
}

void RPCTransportWindows::_settleStart(bool ok) {
    if (!_startPromise) {
        return;
    }
    if (!ok) {
        _startPromise->setException(std::make_exception_ptr(RPCTransportConnectError()));
    }
    _startPromise->finish();
    _startPromise.reset();
}

QCoro::Task<std::shared_ptr<RPCTransport>> getRPCTransportCurrentPlatform() {
    co_return std::make_shared<RPCTransportWindows>();
}

} // namespace veltrane
