/*
 * Speaks the sim's wire format over two Unix stream sockets. After connectTo succeeds, send,
 * sendLine and sendBytes write requests with blocking calls, while a socket notifier hands
 * incoming bytes to onReadable, which rebuilds lines for onLine to file as replies, events or
 * unreadable text. The waiting methods run the Qt event loop until that filed data or the
 * end-of-file flag satisfies them, so no second thread is needed. Filed data and counters outlive
 * close and a reconnect; half-read characters and lines do not.
 */
#include "tools/veltraned_sim/testing/sim_line_client.h"

#include <QFile>
#include <QSocketNotifier>
#include <QTest>
#include <QUuid>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace veltrane::sim::testing {

namespace {
constexpr qsizetype kMaxLineUnits = 1024 * 1024;

int connectUnix(const QString& path) {
    const QByteArray name = QFile::encodeName(path);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // The zeroed array must keep one byte for the terminating NUL, so a path exactly as long as
    // sun_path is refused too.
    if (name.size() >= static_cast<qsizetype>(sizeof(address.sun_path))) {
        return -1;
    }
    std::memcpy(address.sun_path, name.constData(), static_cast<size_t>(name.size()));
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd >= 0 &&
        ::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof(address)) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}
} // namespace

SimLineClient::SimLineClient(QObject* parent)
    : QObject(parent) {}

SimLineClient::~SimLineClient() {
    close();
}

bool SimLineClient::connectTo(const QString& pipeDir) {
    close();
    _eof = false;
    _txFd = connectUnix(pipeDir + QStringLiteral("/veltraned_tx"));
    // The second socket is tried after the first has connected, so a negative _rxFd stands for
    // either failure and close() releases whatever was opened.
    _rxFd = _txFd < 0 ? -1 : connectUnix(pipeDir + QStringLiteral("/veltraned_rx"));
    if (_rxFd < 0) {
        close();
        return false;
    }
    ::fcntl(_txFd, F_SETFL, O_NONBLOCK);
    _notifier = new QSocketNotifier(_txFd, QSocketNotifier::Read, this);
    connect(_notifier, &QSocketNotifier::activated, this, &SimLineClient::onReadable);
    return true;
}

void SimLineClient::close() {
    if (_notifier) {
        // deleteLater waits for the event loop, so the notifier is disabled first; otherwise it
        // would still watch a descriptor that is closed just below.
        _notifier->setEnabled(false);
        _notifier->deleteLater();
        _notifier = nullptr;
    }
    for (int* fd : {&_txFd, &_rxFd}) {
        if (*fd >= 0) {
            ::close(*fd);
            *fd = -1;
        }
    }
    // An odd byte left from the old link would shift all code units of the next one by half a
    // unit.
    _odd.clear();
    _partial.clear();
    _discarding = false;
}

void SimLineClient::sendBytes(const QByteArray& bytes) {
    qsizetype done = 0;
    while (_rxFd >= 0 && done < bytes.size()) {
        // MSG_NOSIGNAL turns a write to a closed peer into an error return instead of a SIGPIPE
        // that would end the test process. A short write moves `done` on and the loop sends the
        // rest.
        const ssize_t n = ::send(_rxFd, bytes.constData() + done,
                                 static_cast<size_t>(bytes.size() - done), MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            return;
        }
        done += n;
    }
}

void SimLineClient::sendLine(const QString& line) {
    const QString text = line + QStringLiteral("\r\n");
    QByteArray bytes;
    for (const QChar c : text) {
        // Low byte first: U+20AC goes out as AC 20. Characters beyond the basic plane are already
        // two QChars and so become four bytes.
        bytes.append(static_cast<char>(c.unicode() & 0xff));
        bytes.append(static_cast<char>(c.unicode() >> 8));
    }
    sendBytes(bytes);
}

QString SimLineClient::send(const QString& procedure, const Json& data) {
    const QString reqId = QUuid::createUuid().toString(QUuid::WithoutBraces);
    const Json envelope{{"reqId", reqId.toStdString()},
                        {"type", "procedure"},
                        {"procedure", procedure.toStdString()},
                        {"data", data}};
    // dump() without an indent escapes line feeds inside strings, so the envelope stays one line
    // on the wire.
    sendLine(QString::fromStdString(envelope.dump()));
    return reqId;
}

void SimLineClient::onReadable() {
    char buffer[4096];
    const ssize_t n = ::read(_txFd, buffer, sizeof(buffer));
    if (n < 0 && (errno == EAGAIN || errno == EINTR)) {
        return;
    }
    if (n <= 0) {
        _eof = true;
        // A socket at end of file stays readable, so an enabled notifier would keep firing.
        _notifier->setEnabled(false);
        return;
    }
    _receivedBytes += n;
    QByteArray bytes = _odd + QByteArray(buffer, n);
    _odd.clear();
    // A read may end in the middle of a code unit. With 5 bytes, 4 are decoded now and the fifth
    // is put before the next read.
    if (bytes.size() % 2) {
        _odd = bytes.right(1);
        bytes.chop(1);
    }
    for (qsizetype i = 0; i < bytes.size(); i += 2) {
        // The casts to unsigned char stop bytes from 0x80 up from being sign-extended into the
        // other half of the unit.
        const auto unit = static_cast<char16_t>(static_cast<unsigned char>(bytes[i]) |
                                                (static_cast<unsigned char>(bytes[i + 1]) << 8));
        if (unit == u'\n') {
            QString line = _partial;
            _partial.clear();
            if (_discarding) {
                _discarding = false;
                continue;
            }
            if (line.endsWith(u'\r')) {
                line.chop(1);
            }
            onLine(line);
        } else if (!_discarding) {
            _partial.append(QChar(unit));
            // Checked after the append: 1048576 units, a trailing CR included, are still kept, and
            // one more drops the line. Units are then skipped up to the next line feed, which ends
            // the discarding without calling onLine.
            if (_partial.size() > kMaxLineUnits) {
                _partial.clear();
                _discarding = true;
                ++_overlong;
            }
        }
    }
}

void SimLineClient::onLine(const QString& line) {
    // With exceptions off, bad JSON yields a discarded value, which is no object and so lands in
    // _unreadable.
    const Json envelope = Json::parse(line.toStdString(), nullptr, false);
    if (!envelope.is_object() || !envelope.contains("reqId") || !envelope["reqId"].is_string() ||
        !envelope.contains("type")) {
        _unreadable.append(line);
        return;
    }
    if (envelope["type"] == "event") {
        _events.push_back(envelope["data"]);
    } else if (envelope["type"] == "procedure") {
        const QString id = QString::fromStdString(envelope["reqId"].get<std::string>());
        _replies[id].push_back(envelope);
        _replyOrder.append(id);
    } else {
        _unreadable.append(line);
    }
}

std::optional<SimLineClient::Json> SimLineClient::waitForReply(const QString& reqId,
                                                               int timeoutMs) {
    // End of file cuts the wait short. The result is ignored because the lookup below decides, and
    // so still finds a reply that came just before the link ended.
    [[maybe_unused]] const bool arrived =
        QTest::qWaitFor([&] { return _replies.count(reqId) > 0 || _eof; }, timeoutMs);
    auto it = _replies.find(reqId);
    if (it == _replies.end()) {
        return std::nullopt;
    }
    return it->second.front();
}

SimLineClient::Json SimLineClient::call(const QString& procedure, const Json& data, int timeoutMs) {
    return waitForReply(send(procedure, data), timeoutMs).value_or(Json());
}

bool SimLineClient::waitForRouteEvent(int routeId, const QString& status, int timeoutMs) {
    return QTest::qWaitFor(
        [&] {
            // The search covers all events kept so far, so one that arrived before the call
            // satisfies it at once. A missing field reads as null and matches nothing.
            for (const auto& body : _events) {
                if (body.is_object() && body.value("routeId", Json()) == routeId &&
                    body.value("status", Json()) == status.toStdString()) {
                    return true;
                }
            }
            return false;
        },
        timeoutMs);
}

bool SimLineClient::waitForEof(int timeoutMs) {
    return QTest::qWaitFor([this] { return _eof; }, timeoutMs);
}

int SimLineClient::replyCount(const QString& reqId) const {
    auto it = _replies.find(reqId);
    return it == _replies.end() ? 0 : static_cast<int>(it->second.size());
}

} // namespace veltrane::sim::testing
