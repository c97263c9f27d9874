#include "veltrane_runtime/rpc_desktop_unix.h"

#include "veltrane_log/logger.h"
#include "veltrane_runtime/rpc_pipe.h"

#include <QString>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <string_view>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

namespace veltrane {
namespace unixpipe {

namespace {
constexpr std::string_view kPipePrefix = R"(\\.\pipe\)";

std::string describeErrno(int code) {
    return std::string(std::strerror(code));
}
} // namespace

PipeDirectory choosePipeDirectory(const char* veltranePipeDir, const char* xdgRuntimeDir,
                                  uid_t uid) {
    if (veltranePipeDir != nullptr && *veltranePipeDir != '\0') {
        return {veltranePipeDir, false, true};
    }
    if (xdgRuntimeDir != nullptr && *xdgRuntimeDir != '\0') {
        return {xdgRuntimeDir, false, false};
    }
    return {"/tmp/veltrane-" + std::to_string(uid), true, false};
}

std::string preparePrivateDirectory(const std::string& path, uid_t owner) {
    struct stat info {};
    if (::lstat(path.c_str(), &info) != 0) {
        if (errno != ENOENT) {
            return "cannot inspect it: " + describeErrno(errno);
        }
        // Somebody may create it between our look and our mkdir; the second look below judges
        // whatever is there then.
        if (::mkdir(path.c_str(), 0700) != 0 && errno != EEXIST) {
            return "cannot create it: " + describeErrno(errno);
        }
        if (::lstat(path.c_str(), &info) != 0) {
            return "cannot inspect it: " + describeErrno(errno);
        }
    }
    if (!S_ISDIR(info.st_mode)) {
        return "it is not a folder";
    }
    if (info.st_uid != owner) {
        return "it belongs to uid " + std::to_string(info.st_uid) + ", not to this user (uid " +
               std::to_string(owner) + ")";
    }
    if ((info.st_mode & (S_IWGRP | S_IWOTH)) != 0) {
        char mode[8];
        std::snprintf(mode, sizeof mode, "%04o", static_cast<unsigned>(info.st_mode & 07777));
        return std::string("other users may write to it (mode ") + mode + ")";
    }
    return {};
}

std::string pipeBaseName(const std::string& pipeName) {
    if (pipeName.size() <= kPipePrefix.size() ||
        pipeName.compare(0, kPipePrefix.size(), kPipePrefix) != 0) {
        return {};
    }
    std::string base = pipeName.substr(kPipePrefix.size());
    if (base == "." || base == ".." || base.find('/') != std::string::npos ||
        base.find('\0') != std::string::npos) {
        return {};
    }
    return base;
}

std::string peerRefusal(uid_t peerUid, uid_t ourUid) {
    if (peerUid == 0 || peerUid == ourUid) {
        return {};
    }
    return "the service runs as uid " + std::to_string(peerUid) +
           ", neither root nor this user (uid " + std::to_string(ourUid) + ")";
}

SocketPath socketPathForPipe(const std::string& pipeName) {
    const std::string base = pipeBaseName(pipeName);
    if (base.empty()) {
        return {{}, "it is not a pipe name of the form \\\\.\\pipe\\NAME", EINVAL};
    }
    const PipeDirectory dir = choosePipeDirectory(std::getenv("VELTRANE_PIPE_DIR"),
                                                  std::getenv("XDG_RUNTIME_DIR"), ::getuid());
    if (dir.privateFallback) {
        const std::string refusal = preparePrivateDirectory(dir.path, ::geteuid());
        if (!refusal.empty()) {
            return {{}, "its folder " + dir.path + " is refused: " + refusal, EACCES};
        }
    }
    std::string path = dir.path;
    if (path.empty() || path.back() != '/') {
        path += '/';
    }
    path += base;
    if (path.size() >= sizeof(sockaddr_un::sun_path)) {
        return {{}, "its socket path " + path + " is too long", ENAMETOOLONG};
    }
    return {path, {}, 0, dir.named};
}

} // namespace unixpipe

namespace {

// Like GetLastError: one value per thread, so each worker reads its own.
thread_local std::uint32_t t_lastError = 0;

void setLastError(int code) {
    t_lastError = static_cast<std::uint32_t>(code);
}

int toFd(PipeApi::Handle handle) {
    return static_cast<int>(handle);
}

// The socket file at `path` opened as a path only (no I/O, no following of a final symbolic
// link), or the errno-style reason why it cannot be used.
struct LookedAt {
    int fd = -1;
    int error = 0;
};
LookedAt lookWithoutFollowing(const std::string& path, const QString& qname, const QString& qpath) {
    const int fd = ::open(path.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) {
        const int code = errno;
        logger().debug(QStringLiteral("Pipe %1: no service at %2 (%3)")
                           .arg(qname, qpath, QString::fromLocal8Bit(std::strerror(code))));
        return {-1, code};
    }
    struct stat info {};
    if (::fstat(fd, &info) != 0) {
        const int code = errno;
        ::close(fd);
        return {-1, code};
    }
    if (S_ISLNK(info.st_mode)) {
        logger().error(QStringLiteral("Refusing pipe %1 at %2: it is a symbolic link, and in the "
                                      "folder VELTRANE_PIPE_DIR names only the service's socket "
                                      "itself is used")
                           .arg(qname, qpath));
        ::close(fd);
        return {-1, ELOOP};
    }
    if (!S_ISSOCK(info.st_mode)) {
        logger().debug(QStringLiteral("Pipe %1: %2 is no socket").arg(qname, qpath));
        ::close(fd);
        return {-1, ECONNREFUSED};
    }
    return {fd, 0};
}

class UnixPipeApi final : public PipeApi {
public:
    Handle openExisting(const std::string& name) override {
        const QString qname = QString::fromStdString(name);
        const unixpipe::SocketPath socketPath = unixpipe::socketPathForPipe(name);
        if (!socketPath.error.empty()) {
            logger().error(QStringLiteral("Refusing pipe %1: %2")
                               .arg(qname, QString::fromStdString(socketPath.error)));
            setLastError(socketPath.errorCode);
            return kInvalidHandle;
        }
        const QString qpath = QString::fromStdString(socketPath.path);

        // Non-blocking for the connect only: a service whose backlog is full fails at once
        // (as a busy pipe does) instead of holding the worker in connect().
        const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
        if (fd < 0) {
            const int code = errno;
            logger().error(QStringLiteral("Pipe %1: cannot make a socket: %2")
                               .arg(qname, QString::fromLocal8Bit(std::strerror(code))));
            setLastError(code);
            return kInvalidHandle;
        }
        // connect() follows a symbolic link at the socket's path, so in a folder others may
        // share, a link planted there would lead us to whatever socket it names (another
        // service of root's, say, which the peer check lets through). There the path is opened
        // without following it (O_PATH | O_NOFOLLOW): a link is refused, anything but a socket
        // counts as no service, and the socket is then reached through /proc/self/fd/N, which
        // names exactly the file we looked at. A link or another socket swapped in after the
        // look cannot redirect the connect: there is no second lookup of the path to race.
        std::string target = socketPath.path;
        int pathFd = -1;
        if (socketPath.refuseLinks) {
            const LookedAt looked = lookWithoutFollowing(socketPath.path, qname, qpath);
            if (looked.fd < 0) {
                ::close(fd);
                setLastError(looked.error);
                return kInvalidHandle;
            }
            pathFd = looked.fd;
            target = "/proc/self/fd/" + std::to_string(pathFd);
        }
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        std::memcpy(address.sun_path, target.c_str(), target.size() + 1);
        const int connected =
            ::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address);
        const int connectError = errno;
        if (pathFd >= 0) {
            ::close(pathFd);
        }
        if (connected != 0) {
            if (pathFd >= 0 && connectError == ENOENT && ::access("/proc/self/fd", F_OK) != 0) {
                logger().error(QStringLiteral("Pipe %1: cannot reach %2 without following "
                                              "links, as /proc is not mounted")
                                   .arg(qname, qpath));
            } else {
                logger().debug(
                    QStringLiteral("Pipe %1: no service at %2 (%3)")
                        .arg(qname, qpath, QString::fromLocal8Bit(std::strerror(connectError))));
            }
            ::close(fd);
            setLastError(connectError);
            return kInvalidHandle;
        }

        ucred peer{};
        socklen_t peerSize = sizeof peer;
        if (::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &peer, &peerSize) != 0) {
            const int code = errno;
            logger().error(QStringLiteral("Refusing pipe %1 at %2: its service cannot be "
                                          "identified (%3)")
                               .arg(qname, qpath, QString::fromLocal8Bit(std::strerror(code))));
            ::close(fd);
            setLastError(code);
            return kInvalidHandle;
        }
        const std::string refusal = unixpipe::peerRefusal(peer.uid, ::geteuid());
        if (!refusal.empty()) {
            // Told apart from a missing pipe only by this line: the caller treats both alike.
            logger().error(QStringLiteral("Refusing pipe %1 at %2: %3")
                               .arg(qname, qpath, QString::fromStdString(refusal)));
            ::close(fd);
            setLastError(ENOENT);
            return kInvalidHandle;
        }

        const int flags = ::fcntl(fd, F_GETFL);
        if (flags < 0 || ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != 0) {
            const int code = errno;
            ::close(fd);
            setLastError(code);
            return kInvalidHandle;
        }
        return fd;
    }

    bool isValid(Handle handle) const override { return handle >= 0; }

    bool read(Handle handle, void* buffer, std::uint32_t capacity,
              std::uint32_t* bytesRead) override {
        *bytesRead = 0;
        if (capacity == 0) {
            setLastError(EINVAL);
            return false;
        }
        ssize_t n = 0;
        do {
            n = ::recv(toFd(handle), buffer, capacity, 0);
        } while (n < 0 && errno == EINTR);
        if (n > 0) {
            *bytesRead = static_cast<std::uint32_t>(n);
            return true;
        }
        // End of stream: the service closed its end, or cancelIo() shut the socket down. Both
        // mean the pipe is broken for us.
        setLastError(n == 0 ? EPIPE : errno);
        return false;
    }

    bool write(Handle handle, const void* data, std::uint32_t size,
               std::uint32_t* bytesWritten) override {
        const char* next = static_cast<const char*>(data);
        std::uint32_t left = size;
        *bytesWritten = 0;
        while (left > 0) {
            // MSG_NOSIGNAL: a service that went away must fail the write, not kill us by SIGPIPE.
            const ssize_t n = ::send(toFd(handle), next, left, MSG_NOSIGNAL);
            if (n < 0) {
                if (errno == EINTR) {
                    continue;
                }
                setLastError(errno);
                return false;
            }
            next += n;
            left -= static_cast<std::uint32_t>(n);
            *bytesWritten += static_cast<std::uint32_t>(n);
        }
        return true;
    }

    bool cancelIo(Handle handle) override {
        // Wakes a recv() blocked in another thread (it returns 0) and fails every later call,
        // while the descriptor number stays ours until close().
        if (::shutdown(toFd(handle), SHUT_RDWR) != 0) {
            setLastError(errno);
            return false;
        }
        return true;
    }

    bool disconnect(Handle handle) override {
        if (::shutdown(toFd(handle), SHUT_RDWR) != 0 && errno != ENOTCONN) {
            setLastError(errno);
            return false;
        }
        return true;
    }

    bool close(Handle handle) override {
        // No retry on EINTR: Linux has released the descriptor either way.
        if (::close(toFd(handle)) != 0) {
            setLastError(errno);
            return false;
        }
        return true;
    }

    std::uint32_t lastError() const override { return t_lastError; }
};

} // namespace

PipeApi& PipeApi::platform() {
    static UnixPipeApi api;
    return api;
}

} // namespace veltrane
