/*
 * Keeps one copy of the program running per folder, through an flock on a lock file and a local
 * stream socket beside it. claim() tries for the lock and, while another process holds it, sends
 * that process an "activate" line until "ok" comes back or time runs out. The winner then calls
 * listen(), which needs the descriptor claim() left in g_lockFd, and the event loop drives
 * onConnection() for later launches. When the folder or lock cannot be used, claim() still gives
 * Primary but g_lockFd stays -1, so listen() returns false.
 */
#include "veltrane_log/logger.h"
#include "veltrane_runtime/rpc_desktop_unix.h"
#include "veltrane_runtime/single_instance.h"

#include <QFile>
#include <QSocketNotifier>
#include <QTimer>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <thread>
#include <unistd.h>

namespace veltrane {

namespace {

// The lock file is never deleted here: flock belongs to the opened file, so a deleted and
// recreated one could be locked by a second process. The socket file, by contrast, is replaced on
// each listen().
constexpr const char* kLockName = "veltrane-ilvex.lock";
constexpr const char* kSocketName = "veltrane-ilvex.instance";
// A launch says one short line; anything longer is not one of ours.
constexpr qsizetype kMaxRequest = 512;
// Used on both ends: the longest silence a launch accepts while waiting for the reply, and the
// whole time a caller has to deliver its line.
constexpr int kAnswerWaitMs = 2000;

// The lock stays open (and so held) for the life of the process.
int g_lockFd = -1;

QString errnoText(int code) {
    return QString::fromLocal8Bit(std::strerror(code));
}

// Gives the folder without a trailing slash, or an empty string with the reason in `refusal`. A
// private fallback folder is prepared first; any other choice must already exist as a folder, as
// it is not created here.
QString chooseFolder(QString* refusal) {
    const unixpipe::PipeDirectory dir = unixpipe::choosePipeDirectory(
        std::getenv("VELTRANE_PIPE_DIR"), std::getenv("XDG_RUNTIME_DIR"), ::getuid());
    if (dir.privateFallback) {
        const std::string why = unixpipe::preparePrivateDirectory(dir.path, ::geteuid());
        if (!why.empty()) {
            *refusal = QString::fromStdString(dir.path + ": " + why);
            return {};
        }
    } else {
        struct stat info {};
        if (::stat(dir.path.c_str(), &info) != 0 || !S_ISDIR(info.st_mode)) {
            *refusal = QString::fromStdString(dir.path) + QStringLiteral(": not a folder");
            return {};
        }
    }
    QString path = QString::fromStdString(dir.path);
    while (path.size() > 1 && path.endsWith(QLatin1Char('/'))) {
        path.chop(1);
    }
    return path;
}

bool fillAddress(const QString& path, sockaddr_un* address) {
    const QByteArray bytes = QFile::encodeName(path);
    // The path needs room for its ending zero byte, so one that exactly fills sun_path is refused
    // too. With Linux's 108 bytes, 107 fit and 108 do not.
    if (bytes.size() >= qsizetype(sizeof(address->sun_path))) {
        return false;
    }
    std::memset(address, 0, sizeof(*address));
    address->sun_family = AF_UNIX;
    std::memcpy(address->sun_path, bytes.constData(), size_t(bytes.size()));
    return true;
}

// Compares the user at the other end, as the kernel recorded it, with our effective user. Both
// ends ask this: the launch before it sends its token, the running program before it reads
// anything. A failed query counts as a stranger.
bool peerIsUs(int fd) {
    ucred credentials{};
    socklen_t size = sizeof(credentials);
    return ::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &credentials, &size) == 0 &&
           credentials.uid == ::geteuid();
}

// Asks the program listening on `socketPath` to show its window. True once it said "ok".
bool handOver(const QString& socketPath) {
    sockaddr_un address{};
    if (!fillAddress(socketPath, &address)) {
        return false;
    }
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        return false;
    }
    bool answered = false;
    if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof(address)) == 0 &&
        peerIsUs(fd)) {
        QByteArray token = qgetenv("XDG_ACTIVATION_TOKEN");
        if (token.isEmpty()) {
            token = qgetenv("DESKTOP_STARTUP_ID");
        }
        // The token goes on one line; a token with a line break is not a token.
        if (token.contains('\n') || token.size() > kMaxRequest / 2) {
            // Only the token is dropped, the request still goes out. With at most 256 token bytes
            // the line is 9 + 256 + 1 = 266 bytes, well within kMaxRequest.
            token.clear();
        }
        const QByteArray request = "activate " + token + '\n';
        // MSG_NOSIGNAL turns a connection closed by the other end into an error return; otherwise
        // SIGPIPE would end this process.
        if (::send(fd, request.constData(), size_t(request.size()), MSG_NOSIGNAL) ==
            ssize_t(request.size())) {
            QByteArray reply;
            pollfd wait{fd, POLLIN, 0};
            // The reply may come in pieces, so reading goes on to the line break. The wait starts
            // afresh for each piece.
            while (!reply.contains('\n') && ::poll(&wait, 1, kAnswerWaitMs) > 0) {
                char buffer[64];
                const ssize_t n = ::recv(fd, buffer, sizeof(buffer), 0);
                if (n <= 0) {
                    break;
                }
                reply.append(buffer, n);
            }
            answered = reply.startsWith("ok\n");
        }
    }
    ::close(fd);
    return answered;
}

} // namespace

QString SingleInstance::folder() {
    QString refusal;
    return chooseFolder(&refusal);
}

SingleInstance::Outcome SingleInstance::claim(int handOverWaitMs) {
    QString refusal;
    const QString dir = chooseFolder(&refusal);
    if (dir.isEmpty()) {
        logger().error(QStringLiteral("Cannot keep to one running program: ") + refusal);
        return Outcome::Primary;
    }
    const QByteArray lockPath =
        QFile::encodeName(dir + QLatin1Char('/') + QLatin1String(kLockName));
    // O_CLOEXEC matters for the lock: a program started from this one would otherwise inherit the
    // descriptor and keep the lock held after we end. O_NOFOLLOW makes the open fail if the name
    // is a symbolic link.
    const int fd = ::open(lockPath.constData(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0) {
        logger().error(QStringLiteral("Cannot keep to one running program: cannot open %1: %2")
                           .arg(QFile::decodeName(lockPath), errnoText(errno)));
        return Outcome::Primary;
    }
    const QString socketPath = dir + QLatin1Char('/') + QLatin1String(kSocketName);
    const auto deadline =
        std::chrono::steady_clock::now() + std::chrono::milliseconds(handOverWaitMs);
    for (;;) {
        if (::flock(fd, LOCK_EX | LOCK_NB) == 0) {
            g_lockFd = fd;
            return Outcome::Primary;
        }
        // EWOULDBLOCK means the lock is held elsewhere and EINTR that a signal cut in; both go on
        // to the hand-over and another try. Other errors will not pass with waiting.
        if (errno != EWOULDBLOCK && errno != EINTR) {
            logger().error(QStringLiteral("Cannot keep to one running program: cannot lock %1: %2")
                               .arg(QFile::decodeName(lockPath), errnoText(errno)));
            ::close(fd);
            return Outcome::Primary;
        }
        // Another program holds the lock. It may be starting at this very instant and not
        // listen yet: ask again until it answers, or until it is gone and the lock is ours.
        if (handOver(socketPath)) {
            ::close(fd);
            return Outcome::HandedOver;
        }
        // Checked after an attempt, so even a wait of 0 asks once. An attempt that meets silence
        // takes about 2000 ms itself, so the total can run past handOverWaitMs.
        if (std::chrono::steady_clock::now() >= deadline) {
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    ::close(fd);
    logger().error(QStringLiteral("Veltrane Ilvex is already running but does not answer (%1)")
                       .arg(socketPath));
    return Outcome::NotAnswered;
}

SingleInstance& SingleInstance::primary() {
    static SingleInstance* instance = new SingleInstance(); // lives for the whole process
    return *instance;
}

bool SingleInstance::listen() {
    // Without the lock the unlink below could remove the socket of a live program. A second call
    // is refused as well.
    if (g_lockFd < 0 || _listenFd >= 0) {
        return false;
    }
    const QString path = folder() + QLatin1Char('/') + QLatin1String(kSocketName);
    sockaddr_un address{};
    if (!fillAddress(path, &address)) {
        return false;
    }
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0) {
        return false;
    }
    // We hold the lock, so a socket file left here is from a program that is gone.
    ::unlink(address.sun_path);
    // Permissions are narrowed between bind and listen, because no connection can succeed before
    // listen.
    if (::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof(address)) != 0 ||
        ::chmod(address.sun_path, 0600) != 0 || ::listen(fd, 8) != 0) {
        logger().error(QStringLiteral("Cannot listen for later launches on %1: %2")
                           .arg(path, errnoText(errno)));
        ::close(fd);
        return false;
    }
    _listenFd = fd;
    auto* notifier = new QSocketNotifier(fd, QSocketNotifier::Read, this);
    connect(notifier, &QSocketNotifier::activated, this, &SingleInstance::onConnection);
    return true;
}

void SingleInstance::onConnection() {
    for (;;) {
        // The listening socket is non-blocking, so this fails once no caller is waiting, which
        // ends the loop.
        const int fd = ::accept4(_listenFd, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
        if (fd < 0) {
            return;
        }
        if (!peerIsUs(fd)) {
            logger().error(QStringLiteral("Refused a launch request from another user"));
            ::close(fd);
            continue;
        }
        // Each caller gets a short while to say its line; then it is dropped.
        auto* notifier = new QSocketNotifier(fd, QSocketNotifier::Read, this);
        // As a child of the notifier the timer is deleted with it.
        auto* timeout = new QTimer(notifier);
        auto buffer = std::make_shared<QByteArray>();
        const auto finish = [notifier, fd] {
            // The enabled flag doubles as the mark for an open descriptor, since both the timer
            // and the read handler can call this.
            if (!notifier->isEnabled()) {
                return; // already finished; the descriptor may belong to someone else now
            }
            notifier->setEnabled(false);
            ::close(fd);
            // Deletion is deferred because this can run inside the notifier's own activated
            // signal.
            notifier->deleteLater();
        };
        connect(timeout, &QTimer::timeout, notifier, finish);
        connect(notifier, &QSocketNotifier::activated, this, [this, fd, buffer, finish] {
            char chunk[128];
            const ssize_t n = ::recv(fd, chunk, sizeof(chunk), 0);
            if (n < 0 && (errno == EAGAIN || errno == EINTR)) {
                return;
            }
            if (n <= 0) {
                finish();
                return;
            }
            buffer->append(chunk, n);
            const qsizetype end = buffer->indexOf('\n');
            if (end < 0) {
                if (buffer->size() > kMaxRequest) {
                    finish();
                }
                return;
            }
            const QByteArray line = buffer->left(end);
            if (line != "activate" && !line.startsWith("activate ")) {
                finish();
                return;
            }
            ::send(fd, "ok\n", 3, MSG_NOSIGNAL);
            finish();
            logger().info(QStringLiteral("Another launch asked for the window"));
            // "activate " is 9 bytes, so "activate abc" yields "abc", and a bare "activate" yields
            // an empty token.
            Q_EMIT activationRequested(QString::fromUtf8(line.mid(9)));
        });
        // Not restarted when bytes arrive, so a caller that trickles its line is still dropped
        // after 2000 ms.
        timeout->start(kAnswerWaitMs);
    }
}

} // namespace veltrane
