#pragma once

// What the channel and client suites share: a small service on real local sockets, a way to
// follow a coroutine's result from a test, and a copy of the program's log.

#include "veltrane_log/logger.h"
#include "veltrane_models/base_model.h"
#include "veltrane_runtime/rpc_desktop.h"

#include <QCoreApplication>
#include <QLocalServer>
#include <QLocalSocket>
#include <QPointer>
#include <QStringList>
#include <QThread>
#include <chrono>
#include <exception>
#include <memory>
#include <optional>
#include <qcoro/qcorotask.h>
#include <type_traits>
#include <vector>

namespace veltrane::testing {

// The service's end of the two pipes: it accepts the client on DIR/veltraned_tx (which it
// writes) and DIR/veltraned_rx (which it reads). It reads UTF-16 LE lines ended by CR LF and
// writes UTF-16 LE lines ended by LF. A newer connection replaces the older one on each pipe.
class ServicePeer {
public:
    explicit ServicePeer(const QString& folder) {
        const QString txPath = folder + QStringLiteral("/veltraned_tx");
        const QString rxPath = folder + QStringLiteral("/veltraned_rx");
        QLocalServer::removeServer(txPath);
        QLocalServer::removeServer(rxPath);
        _tx.setSocketOptions(QLocalServer::UserAccessOption);
        _rx.setSocketOptions(QLocalServer::UserAccessOption);
        _listening = _tx.listen(txPath) && _rx.listen(rxPath);
        QObject::connect(&_tx, &QLocalServer::newConnection, &_tx, [this] {
            while (QLocalSocket* socket = _tx.nextPendingConnection()) {
                _txConn = socket;
                ++txConnections;
            }
        });
        QObject::connect(&_rx, &QLocalServer::newConnection, &_rx, [this] {
            while (QLocalSocket* socket = _rx.nextPendingConnection()) {
                _rxConn = socket;
                _bytes.clear();
                _text.clear();
                QObject::connect(socket, &QLocalSocket::readyRead, socket,
                                 [this, socket] { readFrom(socket); });
            }
        });
    }

    bool listening() const { return _listening; }
    // Both pipes of the newest link are connected.
    bool connected() const {
        return _txConn && _rxConn && _txConn->state() == QLocalSocket::ConnectedState &&
               _rxConn->state() == QLocalSocket::ConnectedState;
    }
    // The client closed its ends of the newest link.
    bool linkClosed() const {
        return (!_txConn || _txConn->state() == QLocalSocket::UnconnectedState) &&
               (!_rxConn || _rxConn->state() == QLocalSocket::UnconnectedState);
    }

    // One line from the service.
    void send(const QString& line) {
        if (!_txConn) {
            qFatal("ServicePeer: no client on the transmit pipe");
        }
        QByteArray bytes;
        for (const QChar c : line + QLatin1Char('\n')) {
            bytes.append(static_cast<char>(c.unicode() & 0xff));
            bytes.append(static_cast<char>(c.unicode() >> 8));
        }
        _txConn->write(bytes);
        _txConn->flush();
    }
    void sendJson(const Json& envelope) { send(compactJson(envelope)); }

    // Answers a received request; "errorClass" only when one is given.
    void reply(const Json& request, const Json& data, const char* errorClass = nullptr) {
        Json envelope = Json::object();
        envelope["reqId"] = request["reqId"];
        envelope["type"] = "procedure";
        envelope["data"] = data;
        if (errorClass) {
            envelope["errorClass"] = errorClass;
        }
        sendJson(envelope);
    }
    void event(const Json& body) {
        Json envelope = Json::object();
        envelope["reqId"] = "event";
        envelope["type"] = "event";
        envelope["data"] = body;
        sendJson(envelope);
    }

    // The service goes away: both pipes of the newest link close.
    void closeLink() {
        if (_txConn) {
            _txConn->abort();
        }
        if (_rxConn) {
            _rxConn->abort();
        }
    }

    // Every line received, and the same parsed (null for a line that is not JSON).
    QStringList lines;
    std::vector<Json> requests;
    // Lines that did not end with CR LF (a bare LF inside the received text).
    int badTerminators = 0;
    int txConnections = 0;

private:
    void readFrom(QLocalSocket* socket) {
        if (socket != _rxConn) {
            socket->readAll(); // an older link
            return;
        }
        _bytes += socket->readAll();
        const qsizetype whole = _bytes.size() / 2 * 2; // an odd byte waits for its partner
        _text +=
            QString::fromUtf16(reinterpret_cast<const char16_t*>(_bytes.constData()), whole / 2);
        _bytes.remove(0, whole);
        for (qsizetype end = _text.indexOf(QStringLiteral("\r\n")); end >= 0;
             end = _text.indexOf(QStringLiteral("\r\n"))) {
            const QString line = _text.left(end);
            _text.remove(0, end + 2);
            if (line.contains(QLatin1Char('\n')) || line.contains(QLatin1Char('\r'))) {
                ++badTerminators;
            }
            lines << line;
            requests.push_back(Json::parse(line.toStdString(), nullptr, false));
            if (requests.back().is_discarded()) {
                requests.back() = nullptr;
            }
        }
    }

    QLocalServer _tx;
    QLocalServer _rx;
    QPointer<QLocalSocket> _txConn;
    QPointer<QLocalSocket> _rxConn;
    QByteArray _bytes;
    QString _text;
    bool _listening = false;
};

// A transport with short pauses, so tests do not wait through the product's 50 ms.
inline std::shared_ptr<RPCTransportWindows> quickTransport() {
    using namespace std::chrono_literals;
    return std::make_shared<RPCTransportWindows>(RPCTransportOptions{PipePauses{1ms, 1ms}});
}

// The result of a coroutine, filled in when it ends (a value, or the failure it ended with).
template <typename T> struct Outcome {
    using Stored = std::conditional_t<std::is_void_v<T>, bool, T>;
    bool done = false;
    std::optional<Stored> value;
    std::exception_ptr error;

    // The failure as E, or none when it ended otherwise.
    template <typename E> std::optional<E> failure() const {
        if (!error) {
            return std::nullopt;
        }
        try {
            std::rethrow_exception(error);
        } catch (const E& e) {
            return e;
        } catch (...) {
            return std::nullopt;
        }
    }
};

template <typename T>
QCoro::Task<void> fillOutcome(QCoro::Task<T> task, std::shared_ptr<Outcome<T>> outcome) {
    try {
        if constexpr (std::is_void_v<T>) {
            co_await std::move(task);
            outcome->value = true;
        } else {
            outcome->value.emplace(co_await std::move(task));
        }
    } catch (...) {
        outcome->error = std::current_exception();
    }
    outcome->done = true;
}

// Follows `task` (already running: tasks start at once) without blocking the test.
template <typename T> std::shared_ptr<Outcome<T>> follow(QCoro::Task<T> task) {
    auto outcome = std::make_shared<Outcome<T>>();
    auto filler = fillOutcome(std::move(task), outcome);
    Q_UNUSED(filler); // frees itself when it ends
    return outcome;
}

// The program's log as the tests see it: every line in the order the main loop saw it.
struct LogLine {
    LogLevel level;
    QString message;
};

class LogCapture {
public:
    static LogCapture& instance() {
        static auto* capture = new LogCapture(); // outlives every worker thread that may log
        return *capture;
    }
    std::vector<LogLine> lines;

    bool contains(LogLevel level, const QString& message) const {
        for (const auto& line : lines) {
            if (line.level == level && line.message == message) {
                return true;
            }
        }
        return false;
    }
    bool mentions(const QString& text) const {
        for (const auto& line : lines) {
            if (line.message.contains(text)) {
                return true;
            }
        }
        return false;
    }

private:
    LogCapture() {
        Logger::instance().setConsole(qEnvironmentVariableIsSet("VELTRANE_TEST_LOG"));
        // Worker threads log too: their lines are handed to the main loop rather than shared.
        Logger::instance().setSink([this](LogLevel level, const QString& message) {
            if (QThread::currentThread() == qApp->thread()) {
                lines.push_back({level, message});
            } else {
                QMetaObject::invokeMethod(
                    qApp,
                    [this, level, message] {
                        lines.push_back({level, message});
                    },
                    Qt::QueuedConnection);
            }
        });
    }
};

} // namespace veltrane::testing
