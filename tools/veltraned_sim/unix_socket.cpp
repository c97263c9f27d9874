/*
 * Accepts local stream connections and moves bytes over them without blocking, driven by Qt's
 * event loop. UnixListener binds the socket file, checks the uid of each peer and hands the
 * descriptor out through accepted(); a UnixConnection built on a descriptor closes it in the end.
 * Outgoing chunks queue in _out and flush() sends them, with the write notifier switched on while
 * the socket is full. Apart from destruction, a connection ends through finish(), which releases
 * the descriptor and has closed() emitted later.
 */
#include "tools/veltraned_sim/unix_socket.h"

#include "veltrane_log/logger.h"

#include <QFile>
#include <QSocketNotifier>
#include <QTimer>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

namespace veltrane::sim {

namespace {
QString errnoText() {
    return QString::fromLocal8Bit(std::strerror(errno));
}

// Fails when the path leaves no room for a terminating zero: with Linux's 108-byte sun_path, 107
// bytes fit and 108 are refused. The memset supplies that zero, as the memcpy copies the path
// bytes alone.
bool fillAddress(const QByteArray& path, sockaddr_un& address) {
    std::memset(&address, 0, sizeof(address));
    address.sun_family = AF_UNIX;
    if (path.size() >= static_cast<qsizetype>(sizeof(address.sun_path))) {
        return false;
    }
    std::memcpy(address.sun_path, path.constData(), static_cast<size_t>(path.size()));
    return true;
}

// True when some process accepts connections on the socket file at `path`.
bool someoneListens(const sockaddr_un& address) {
    const int probe = ::socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (probe < 0) {
        return false;
    }
    const int rc = ::connect(probe, reinterpret_cast<const sockaddr*>(&address), sizeof(address));
    // EAGAIN from a non-blocking connect on a Unix socket means the listener's backlog is full, so
    // a process is there. A file left by a dead process gives ECONNREFUSED instead. errno has to
    // be read before the close below can change it.
    const bool live = rc == 0 || errno == EAGAIN || errno == EINPROGRESS;
    ::close(probe);
    return live;
}
} // namespace

UnixListener::UnixListener(QString path, QObject* parent)
    : QObject(parent)
    , _path(std::move(path)) {}

UnixListener::~UnixListener() {
    close();
}

bool UnixListener::listen(QString* error) {
    // Drops a socket this object already holds; the probe below would otherwise find it live and
    // refuse the path.
    close();
    const QByteArray path = QFile::encodeName(_path);
    sockaddr_un address{};
    if (!fillAddress(path, address)) {
        *error = QStringLiteral("socket path too long: %1").arg(_path);
        return false;
    }
    struct stat st {};
    // lstat looks at the name itself, so a symbolic link is refused as not being a socket, even
    // when it points to one.
    if (::lstat(path.constData(), &st) == 0) {
        if (!S_ISSOCK(st.st_mode)) {
            *error = QStringLiteral("%1 exists and is not a socket").arg(_path);
            return false;
        }
        if (someoneListens(address)) {
            *error = QStringLiteral("another service already listens on %1").arg(_path);
            return false;
        }
        if (::unlink(path.constData()) != 0) {
            *error =
                QStringLiteral("cannot remove the stale socket %1: %2").arg(_path, errnoText());
            return false;
        }
    }
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        *error = QStringLiteral("socket(): %1").arg(errnoText());
        return false;
    }
    // The socket file is born owner-only; there is no moment in which others could connect.
    const mode_t oldMask = ::umask(0177);
    const int bound = ::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof(address));
    // Kept across the umask call so that the message below reports why bind failed.
    const int bindErrno = errno;
    ::umask(oldMask);
    if (bound != 0) {
        errno = bindErrno;
        *error = QStringLiteral("cannot bind %1: %2").arg(_path, errnoText());
        ::close(fd);
        return false;
    }
    // bind has already created the file, so a failure from here on must unlink it as well as close
    // the descriptor. The lstat comes last to record the identity of the file now in place.
    if (::chmod(path.constData(), 0600) != 0 || ::listen(fd, 16) != 0 ||
        ::lstat(path.constData(), &st) != 0) {
        *error = QStringLiteral("cannot listen on %1: %2").arg(_path, errnoText());
        ::close(fd);
        ::unlink(path.constData());
        return false;
    }
    _fd = fd;
    // Device and inode together identify the file, which the path alone cannot do once the name
    // has been reused. close() compares both before it unlinks.
    _dev = st.st_dev;
    _ino = st.st_ino;
    _notifier = new QSocketNotifier(fd, QSocketNotifier::Read, this);
    connect(_notifier, &QSocketNotifier::activated, this, &UnixListener::onReadable);
    return true;
}

void UnixListener::close() {
    // _fd is set and cleared together with _notifier, so this one test also covers the pointer
    // used below. It makes a repeated close harmless, including the one from the destructor.
    if (_fd < 0) {
        return;
    }
    // Never delete a notifier directly: close() may run inside its own activation.
    _notifier->setEnabled(false);
    _notifier->deleteLater();
    _notifier = nullptr;
    ::close(_fd);
    _fd = -1;
    // Remove the file only if it is still ours: another service may have taken the name since.
    const QByteArray path = QFile::encodeName(_path);
    struct stat st {};
    if (::lstat(path.constData(), &st) == 0 && st.st_dev == _dev && st.st_ino == _ino) {
        ::unlink(path.constData());
    }
}

void UnixListener::onReadable() {
    for (;;) {
        const int fd = ::accept4(_fd, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
        if (fd < 0) {
            // EAGAIN is the ordinary end of the loop: the backlog is empty. EINTR returns quietly
            // too, because a connection still waiting makes the notifier fire again.
            if (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR) {
                logger().error(
                    QStringLiteral("[sim] accept on %1 failed: %2").arg(_path, errnoText()));
            }
            return;
        }
        ucred cred{};
        socklen_t length = sizeof(cred);
        // Both fields start at -1. If getsockopt fails, the uid therefore matches neither our own
        // nor root, and the peer is refused below.
        PeerCred peer;
        if (::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &length) == 0) {
            peer.pid = cred.pid;
            peer.uid = cred.uid;
        }
        if (peer.uid != ::geteuid() && peer.uid != 0) {
            logger().error(QStringLiteral("[sim] refused a connection on %1 from uid %2 (pid %3): "
                                          "only our own user or root may use the service")
                               .arg(_path)
                               .arg(peer.uid)
                               .arg(peer.pid));
            ::close(fd);
            continue;
        }
        emit accepted(fd, peer);
    }
}

UnixConnection::UnixConnection(int fd, PeerCred peer, QObject* parent)
    : QObject(parent)
    , _fd(fd)
    , _peer(peer) {
    _readNotifier = new QSocketNotifier(fd, QSocketNotifier::Read, this);
    connect(_readNotifier, &QSocketNotifier::activated, this, &UnixConnection::onReadable);
    _writeNotifier = new QSocketNotifier(fd, QSocketNotifier::Write, this);
    // An idle socket is nearly always writable, so an enabled write notifier would fire without
    // pause. flush() enables it once send() reports a full socket.
    _writeNotifier->setEnabled(false);
    connect(_writeNotifier, &QSocketNotifier::activated, this, &UnixConnection::onWritable);
}

// Deleting a connection closes it without a closed() signal; one still waiting in the event loop
// is dropped too, since its timer has this object as context. After finish() the notifiers are
// null and _fd is -1, so nothing is left to do here.
UnixConnection::~UnixConnection() {
    for (auto* notifier : {_readNotifier, _writeNotifier}) {
        if (notifier) {
            notifier->setEnabled(false);
        }
    }
    if (_fd >= 0) {
        ::shutdown(_fd, SHUT_RDWR);
        ::close(_fd);
    }
}

qsizetype UnixConnection::pendingBytes() const {
    // Starts below zero because the front chunk still contains the bytes already sent. Chunks of
    // 10 and 5 bytes with an offset of 4 give -4 + 10 + 5 = 11.
    qsizetype total = -_outOffset;
    for (const auto& chunk : _out) {
        total += chunk.size();
    }
    return total;
}

void UnixConnection::write(const QByteArray& chunk) {
    // Once closeAfterWrites() has been called nothing more is queued, so the queue can only shrink
    // towards the close.
    if (_fd < 0 || _closeWhenFlushed || chunk.isEmpty()) {
        return;
    }
    _out.push_back(chunk);
    // A longer queue means an earlier chunk is still waiting for the socket. This one then goes
    // out in its turn through onWritable(), which keeps the byte order.
    if (_out.size() == 1) {
        flush();
    }
}

void UnixConnection::flush() {
    while (_fd >= 0 && !_out.empty()) {
        const QByteArray& chunk = _out.front();
        // Sends the rest of the front chunk: if send() takes 6 of 10 bytes, _outOffset becomes 6
        // and the next pass offers the last 4. MSG_NOSIGNAL makes a vanished peer show up as EPIPE
        // instead of a SIGPIPE, which by default ends the process.
        const ssize_t n = ::send(_fd, chunk.constData() + _outOffset,
                                 static_cast<size_t>(chunk.size() - _outOffset), MSG_NOSIGNAL);
        if (n < 0) {
            if (errno == EINTR) {
                continue;
            }
            if (errno == EAGAIN || errno == EWOULDBLOCK) {
                _writeNotifier->setEnabled(true);
                return;
            }
            // finish() clears _out and so destroys the element that chunk refers to; the function
            // must return without touching it again.
            finish(QStringLiteral("write failed: %1").arg(errnoText()));
            return;
        }
        _outOffset += n;
        if (_outOffset == chunk.size()) {
            _out.pop_front();
            _outOffset = 0;
        }
    }
    if (_writeNotifier) {
        _writeNotifier->setEnabled(false);
    }
    // Carries out a close that closeAfterWrites() had to put off because chunks were still queued.
    if (_fd >= 0 && _out.empty() && _closeWhenFlushed) {
        finish(QStringLiteral("closed by the service"));
    }
}

void UnixConnection::onWritable() {
    flush();
    // A failed or final flush() also leaves _out empty, so the test of _fd is what keeps drained()
    // from being emitted on a connection that has ended.
    if (_fd >= 0 && _out.empty()) {
        emit drained();
    }
}

void UnixConnection::onReadable() {
    QByteArray data;
    char buffer[65536];
    for (;;) {
        const ssize_t n = ::read(_fd, buffer, sizeof(buffer));
        if (n > 0) {
            data.append(buffer, n);
            // The test follows each append of at most 64 KiB, so data can end up to 65535 bytes
            // above the 1 MiB limit.
            if (data.size() >= 1024 * 1024) {
                break; // let the event loop breathe; the rest comes with the next notice
            }
            continue;
        }
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            break;
        }
        // Bytes that arrived ahead of the end are handed over first, so the peer's last message is
        // not lost. A receiver may call abort() here; the finish() below then returns at once.
        if (!data.isEmpty()) {
            emit received(data);
        }
        finish(n == 0 ? QStringLiteral("peer closed")
                      : QStringLiteral("read failed: %1").arg(errnoText()));
        return;
    }
    if (!data.isEmpty()) {
        emit received(data);
    }
}

void UnixConnection::closeAfterWrites() {
    _closeWhenFlushed = true;
    if (_out.empty()) {
        finish(QStringLiteral("closed by the service"));
    }
}

void UnixConnection::abort() {
    finish(QStringLiteral("closed by the service"));
}

void UnixConnection::finish(const QString& reason) {
    // The first end wins: later calls keep its reason, do not emit closed() again and never reach
    // the notifier pointers, which are null by then.
    if (_finished) {
        return;
    }
    _finished = true;
    // finish() may run inside a notifier's own activation: disable and delete later.
    for (auto** notifier : {&_readNotifier, &_writeNotifier}) {
        (*notifier)->setEnabled(false);
        (*notifier)->deleteLater();
        *notifier = nullptr;
    }
    if (_fd >= 0) {
        ::shutdown(_fd, SHUT_RDWR);
        ::close(_fd);
        _fd = -1;
    }
    _out.clear();
    // Reported from the event loop so that whoever called write() or abort() is not re-entered.
    QTimer::singleShot(0, this, [this, reason] { emit closed(reason); });
}

} // namespace veltrane::sim
