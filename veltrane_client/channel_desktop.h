#pragma once

#include "veltrane_runtime/rpc_transport.h"

#include <QFuture>
#include <QHash>
#include <QObject>
#include <QPromise>
#include <QString>
#include <QVariantMap>
#include <functional>
#include <memory>
#include <qcoro/qcorotask.h>

namespace veltrane {

// Request channel: turns a procedure call into a request envelope with a fresh id, sends it and
// completes the caller's pending result with the matching reply.
//
// The completion text is the compact JSON {"data": <reply data or null>} plus "errorClass" with
// the class name for a failed reply. An answered entry leaves `completers` at once, so the
// table holds only what is still waiting. When the channel goes (its link was replaced) the
// requests still waiting fail with LinkEndedError instead of waiting for ever.
class MethodChannelDesktop {
public:
    explicit MethodChannelDesktop(std::shared_ptr<RPCTransport> transport);
    ~MethodChannelDesktop();
    MethodChannelDesktop(const MethodChannelDesktop&) = delete;
    MethodChannelDesktop& operator=(const MethodChannelDesktop&) = delete;

    // `arguments` must hold "json_data": the payload as JSON text. Fails at once, sending
    // nothing, for an unknown procedure name or a payload that is not JSON text.
    QCoro::Task<QString> invokeMethod(QString method, QVariantMap arguments);

    qsizetype pendingCount() const { return _completers.size(); }

private:
    void _handleResponse(const QString& line);

    std::shared_ptr<RPCTransport> _transport;
    QHash<QString, std::shared_ptr<QPromise<QString>>> _completers;
};

// Event channel: passes on the bodies of event envelopes (as compact JSON) and tells once when
// the link has ended.
class EventChannelDesktop : public QObject {
    Q_OBJECT
public:
    explicit EventChannelDesktop(std::shared_ptr<RPCTransport> transport);
    ~EventChannelDesktop() override;

    bool isClosed() const { return _closed; }

Q_SIGNALS:
    // An event body pushed after the listener connected.
    void event(const QString& body);
    // The end of the stream: the link ended. Emitted at most once.
    void closed();

private:
    void _handleRawEvent(const QString& line);

    std::shared_ptr<RPCTransport> _transport;
    bool _closed = false;
};

} // namespace veltrane
