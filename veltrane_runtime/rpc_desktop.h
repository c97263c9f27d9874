#pragma once

#include "veltrane_runtime/rpc_line_framing.h"
#include "veltrane_runtime/rpc_pipe.h"
#include "veltrane_runtime/rpc_pipe_worker.h"
#include "veltrane_runtime/rpc_transport.h"

#include <QFuture>
#include <QObject>
#include <QPromise>
#include <array>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

namespace veltrane {

struct RPCTransportOptions {
    // The workers' pauses after opening a pipe and after each read.
    PipePauses pauses{};
    // The pipe layer; this platform's when null. It must outlive the worker threads, which run on
    // for a moment after the transport is destroyed.
    PipeApi* pipes = nullptr;
};

// The named-pipe transport: reads the service's transmit pipe (Config::RPC_PATH + "_tx") and
// writes its receive pipe (+ "_rx"). All blocking pipe I/O happens in two worker threads per
// link, which share nothing with the main loop but the pipe handles; the main loop cuts the
// incoming text into lines and hands them to the receivers. It never reconnects by itself.
//
// Lives on the main thread and must be used and destroyed there. Destroying it ends its link
// without a disconnect notice: the workers end once their I/O is cancelled, and each pipe is
// closed as its worker ends.
class RPCTransportWindows final : public QObject, public RPCTransport {
    Q_OBJECT
public:
    explicit RPCTransportWindows(RPCTransportOptions options = {});
    ~RPCTransportWindows() override;

    QCoro::Task<void> start() override;
    QCoro::Task<void> stop() override;
    QCoro::Task<void> send(QString line) override;
    void onReceive(const void* listener, LineReceiver receiver) override;
    void onDisconnectFromServer(DisconnectCallback callback) override;
    void onActivity(ActivityCallback callback) override { _activityCallback = std::move(callback); }

    // Empty until both pipes are ready; then the reading pipe's handle and the writing pipe's.
    const std::vector<PipeApi::Handle>& pipeHandles() const { return _pipeHandles; }

Q_SIGNALS:
    // Every text chunk the reading worker decoded, in arrival order.
    void rawChunks(const QString& chunk);

private:
    enum class State { Created, Opening, Connecting, Up, Stopping, Ended, Failed };
    enum Side { Reader = 0, Writer = 1 };

    QFuture<void> _startClient();
    void _startPipeThreads(const QString& readPipe, const QString& writePipe);
    void _advance();
    void _beginStopping();
    void _failStart();
    void _cancelAllBlockingIO();
    void _notifyDisconnect();
    void _cutLines(const QString& chunk);
    void _settleStart(bool ok);
    void _releaseLinks();

    void _onStarted(Side side, qintptr handle);
    void _onError();
    void _onReady(Side side, qintptr handle);
    void _onRecv(const QString& chunk);
    void _onStop();

    PipeApi& _pipes;
    const PipePauses _pauses;
    State _state = State::Created;

    std::vector<std::pair<const void*, LineReceiver>> _receivers;
    DisconnectCallback _disconnectCallback;
    ActivityCallback _activityCallback;
    PipeWorkerLink* _sendingThread = nullptr;
    std::vector<PipeApi::Handle> _pipeHandles;
    std::vector<bool> _handleCancelled;

    std::array<PipeWorkerLink*, 2> _links{};
    std::array<std::optional<qintptr>, 2> _started{};
    std::array<std::optional<qintptr>, 2> _ready{};
    int _failedOpens = 0;
    int _errors = 0;
    bool _stopReported = false;
    bool _stopRequested = false;

    Utf16LineCutter _cutter;
    std::optional<QPromise<void>> _startPromise;
};

// A new transport for this platform, with no receivers, no callback and no link.
QCoro::Task<std::shared_ptr<RPCTransport>> getRPCTransportCurrentPlatform();

} // namespace veltrane
