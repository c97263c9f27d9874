/*
 * Carries procedure calls and events over a line transport. Both channels parse every line with
 * RPCResponseWrapper and keep only their own type. A call stores a promise under a fresh id in
 * _completers, sends its line and suspends; _handleResponse takes the promise out and finishes it,
 * which resumes the call. Promises left at destruction are finished empty, and the call reads that
 * as the end of the link.
 */
#include "veltrane_client/channel_desktop.h"

#include "veltrane_log/logger.h"
#include "veltrane_shared/exceptions.h"
#include "veltrane_shared/rpc_common.h"

#include <QUuid>
#include <qcoro/qcorofuture.h>

namespace veltrane {

MethodChannelDesktop::MethodChannelDesktop(std::shared_ptr<RPCTransport> transport)
    : _transport(std::move(transport)) {
    _transport->onReceive(this, [this](const QString& line) { _handleResponse(line); });
}

MethodChannelDesktop::~MethodChannelDesktop() {
    // Waiting callers resume with LinkEndedError (their future is cancelled without a result).
    for (auto& promise : _completers) {
        promise->finish();
    }
}

QCoro::Task<QString> MethodChannelDesktop::invokeMethod(QString method, QVariantMap arguments) {
    const auto procedure = fromName<RPCProcedureName>(method);
    if (!procedure) {
        throw GeneralError(QStringLiteral("Unknown procedure: ") + method);
    }
    const QVariant payload = arguments.value(QStringLiteral("json_data"));
    if (payload.typeId() != QMetaType::QString) {
        throw GeneralError(
            QStringLiteral("invokeMethod(%1): \"json_data\" must be a text").arg(method));
    }
    // With exceptions turned off, bad JSON comes back as a discarded value, tested next, instead
    // of a parse error being thrown.
    Json data = Json::parse(payload.toString().toStdString(), nullptr, false);
    if (data.is_discarded()) {
        throw GeneralError(
            QStringLiteral("invokeMethod(%1): \"json_data\" is not JSON").arg(method));
    }

    RPCRequestWrapper request;
    request.reqId = QUuid::createUuid().toString(QUuid::WithoutBraces);
    request.type = RPCContentType::procedure;
    request.procedure = *procedure;
    request.data = std::move(data);

    auto promise = std::make_shared<QPromise<QString>>();
    promise->start();
    QFuture<QString> future = promise->future();
    // Stored before the send, because the reply can arrive while the send is still suspended and
    // would then find no entry.
    _completers.insert(request.reqId, promise);
    // From here on the wait uses nothing of this channel, which may go (its link replaced)
    // while the request waits; the transport is held until the line is handed over.
    const std::shared_ptr<RPCTransport> transport = _transport;
    co_await transport->send(request.serialize());

    // Waiting through QFuture<void> asks for no result, so it also returns when the promise was
    // finished empty. result() may be called only after the count has been checked.
    co_await qCoro(QFuture<void>(future)).waitForFinished();
    if (future.resultCount() == 0) {
        throw LinkEndedError();
    }
    co_return future.result();
}

void MethodChannelDesktop::_handleResponse(const QString& line) {
    RPCResponseWrapper response;
    try {
        response = RPCResponseWrapper::deserialize(line);
    } catch (const std::exception& e) {
        logger().error(QStringLiteral("MethodChannelDesktop: dropping an unreadable line (%1)")
                           .arg(QString::fromUtf8(e.what())));
        return;
    }
    if (response.type != RPCContentType::procedure) {
        return;
    }
    // take() removes the entry as it reads it, so a second reply with the same id gets a null
    // promise and is only logged.
    const auto promise = _completers.take(response.reqId);
    if (!promise) {
        logger().error(QStringLiteral("MethodChannelDesktop: Cannot find completer for reqId ") +
                       response.reqId + QStringLiteral(", ignoring"));
        return;
    }
    Json reply = Json::object();
    reply["data"] = response.data;
    // A failed reply is not thrown here: it completes the call normally, as
    // {"data":null,"errorClass":"..."} for instance, and the caller has to look for errorClass.
    if (response.errorClass) {
        reply["errorClass"] = name(*response.errorClass).toStdString();
    }
    promise->addResult(compactJson(reply));
    promise->finish();
}

EventChannelDesktop::EventChannelDesktop(std::shared_ptr<RPCTransport> transport)
    : _transport(std::move(transport)) {
    _transport->onReceive(this, [this](const QString& line) { _handleRawEvent(line); });
    _transport->onDisconnectFromServer([this] {
        if (!_closed) {
            // Set before the signal, so a slot that asks isClosed() already sees true and a
            // repeated disconnect emits nothing.
            _closed = true;
            Q_EMIT closed();
        }
    });
}

EventChannelDesktop::~EventChannelDesktop() {
    // The transport may outlive this channel for a moment (its stop runs on): it must not call
    // back into a destroyed object.
    _transport->onDisconnectFromServer({});
}

void EventChannelDesktop::_handleRawEvent(const QString& line) {
    if (_closed) {
        return;
    }
    RPCResponseWrapper response;
    try {
        response = RPCResponseWrapper::deserialize(line);
    } catch (const std::exception&) {
        return; // the request channel has logged it already
    }
    if (response.type == RPCContentType::event) {
        Q_EMIT event(compactJson(response.data));
    }
}

} // namespace veltrane
