#pragma once

// The two pipe workers of a link. Each runs on a thread of its own and talks to the main loop
// only by queued events; the one thing both sides know is the pipe handle.

#include "veltrane_runtime/rpc_line_framing.h"
#include "veltrane_runtime/rpc_pipe.h"

#include <QObject>
#include <QString>
#include <chrono>

class QThread;

namespace veltrane {

struct PipePauses {
    // Between opening the pipe and reporting it ready.
    std::chrono::milliseconds afterOpen{50};
    // After each successful read, before the next one.
    std::chrono::milliseconds afterRead{10};
    // The most one read takes. A client that skips the pauses takes more at a time, so a long
    // reply is not handed over in a hundred pieces.
    std::uint32_t readBytes = PipeApi::kMaxReadBytes;
};

// Lives on its worker thread; its slots run there, one event at a time.
class PipeWorker : public QObject {
    Q_OBJECT
public:
    enum class Role { Read, Write };

    PipeWorker(Role role, PipeApi& pipes, PipePauses pauses);

    // `args`: open the existing pipe. The reading worker then stays in its read loop until a
    // read fails.
    void onArgs(const QString& pipeName);
    // `send`: write one line (writing worker).
    void onSend(const QString& line);

Q_SIGNALS:
    void started(qintptr handle);
    void error();
    void ready(qintptr handle);
    void recv(const QString& chunk);
    void stop();

private:
    PipeApi::Handle connectExistingPipe(const QString& pipeName);
    void readUntilFailure();
    QString tag() const;

    const Role _role;
    PipeApi& _pipes;
    const PipePauses _pauses;
    PipeApi::Handle _handle = PipeApi::kInvalidHandle;
    Utf16ChunkDecoder _decoder;
};

// The main loop's side of one worker: starts its thread, posts events to it, relays its events,
// and closes its pipe once the worker can no longer touch it. Lives on the main thread.
class PipeWorkerLink : public QObject {
    Q_OBJECT
public:
    PipeWorkerLink(PipeWorker::Role role, PipeApi& pipes, PipePauses pauses);
    ~PipeWorkerLink() override;

    // Starts the worker thread and sends it `args`.
    void start(const QString& pipeName);
    // Sends `send` to the worker; nothing once the worker is asked to end.
    void send(const QString& line);
    // The handle the worker reported in `started`; kInvalidHandle before that.
    PipeApi::Handle handle() const { return _handle; }
    // Cancels all I/O on the pipe and disconnects it, which releases a blocked read. The pipe
    // counts as closed from here on; the close itself happens once the worker thread has ended,
    // because a descriptor number is reused at once and a worker still between two reads would
    // otherwise read from whatever the number names next. Asked before the handle is known, it
    // happens as soon as the handle arrives.
    void cancelIo();
    // Asks the worker thread to end (after the event it is handling, e.g. a released read).
    void quit();
    // The owner lets go: the link deletes itself once the worker has ended and the pipe is
    // closed (at once if that has happened).
    void release();
    bool hasEnded() const { return _ended; }

Q_SIGNALS:
    void started(qintptr handle);
    void error();
    void ready(qintptr handle);
    void recv(const QString& chunk);
    void stop();
    // The worker thread has finished and the pipe is closed.
    void ended();
    // To the worker's thread (queued): the pipe to open, and a line to write.
    void argsForWorker(const QString& pipeName);
    void lineForWorker(const QString& line);

private:
    void onWorkerStarted(qintptr handle);
    void onThreadFinished();
    void cancelNow();
    void closeIfDone();

    PipeApi& _pipes;
    QThread* _thread = nullptr;
    PipeWorker* _worker = nullptr;
    PipeApi::Handle _handle = PipeApi::kInvalidHandle;
    bool _cancelRequested = false;
    bool _cancelled = false;
    bool _closed = false;
    bool _quitRequested = false;
    bool _ended = false;
    bool _released = false;
};

} // namespace veltrane
