#pragma once

// Helpers for the pipe and transport suites: a service side made of real listening Unix
// sockets, a pipe layer that counts what the main loop does to handles, log capture, and
// counts of the process's threads and descriptors.

#include "veltrane_log/logger.h"
#include "veltrane_runtime/rpc_pipe.h"

#include <QByteArray>
#include <QCoreApplication>
#include <QString>
#include <QStringList>
#include <QThread>
#include <atomic>
#include <cerrno>
#include <filesystem>
#include <functional>
#include <map>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace veltrane::testing {

// UTF-16 little-endian bytes of `text`, as the service writes them.
inline QByteArray utf16le(const QString& text) {
    QByteArray bytes;
    for (const QChar c : text) {
        bytes.append(static_cast<char>(c.unicode() & 0xff));
        bytes.append(static_cast<char>(c.unicode() >> 8));
    }
    return bytes;
}

inline int countEntries(const char* folder) {
    int count = 0;
    for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator(folder)) {
        ++count;
    }
    return count;
}
inline int threadCount() {
    return countEntries("/proc/self/task");
}
inline int descriptorCount() {
    return countEntries("/proc/self/fd");
}

// One pipe of the service: a listening socket at DIR/NAME and the connection it accepted.
// Everything is non-blocking; pump() accepts and reads whatever is there.
class ServicePipe {
public:
    ServicePipe(const QString& folder, const QString& name)
        : _path((folder + QLatin1Char('/') + name).toStdString()) {
        _listenFd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        _path.copy(address.sun_path, sizeof address.sun_path - 1);
        _listening =
            _listenFd >= 0 &&
            ::bind(_listenFd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
            ::listen(_listenFd, 16) == 0;
    }
    ~ServicePipe() {
        closeConnection();
        if (_listenFd >= 0) {
            ::close(_listenFd);
            ::unlink(_path.c_str());
        }
    }
    ServicePipe(const ServicePipe&) = delete;
    ServicePipe& operator=(const ServicePipe&) = delete;

    bool listening() const { return _listening; }

    void pump() {
        if (_connFd < 0) {
            _connFd = ::accept4(_listenFd, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
            _peerClosed = false;
        }
        if (_connFd < 0 || _peerClosed) {
            return;
        }
        char buffer[4096];
        for (;;) {
            const ssize_t n = ::recv(_connFd, buffer, sizeof buffer, 0);
            if (n > 0) {
                _received.append(buffer, n);
                continue;
            }
            if (n == 0 || (errno != EAGAIN && errno != EINTR)) {
                _peerClosed = true;
            }
            return;
        }
    }
    bool connected() {
        pump();
        return _connFd >= 0;
    }
    // The client's end is gone (closed or shut down).
    bool peerClosed() {
        pump();
        return _connFd >= 0 && _peerClosed;
    }
    QByteArray received() {
        pump();
        return _received;
    }
    // One send() call, as the service would write one piece.
    bool write(const QByteArray& bytes) {
        return ::send(_connFd, bytes.constData(), static_cast<size_t>(bytes.size()),
                      MSG_NOSIGNAL) == bytes.size();
    }
    void closeConnection() {
        if (_connFd >= 0) {
            ::close(_connFd);
        }
        _connFd = -1;
        _peerClosed = false;
        _received.clear();
    }

private:
    std::string _path;
    int _listenFd = -1;
    int _connFd = -1;
    bool _listening = false;
    bool _peerClosed = false;
    QByteArray _received;
};

// The platform's pipe layer, counting what is done to each handle. Cancels and closes are
// counted on the main thread (which is the only one that may do them); writes atomically.
class CountingPipes final : public PipeApi {
public:
    bool isValid(Handle handle) const override { return platform().isValid(handle); }
    Handle openExisting(const std::string& name) override {
        const Handle handle = open ? open(name) : platform().openExisting(name);
        if (handle != kInvalidHandle) {
            ++opened;
        }
        return handle;
    }
    bool read(Handle handle, void* buffer, std::uint32_t capacity,
              std::uint32_t* bytesRead) override {
        return platform().read(handle, buffer, capacity, bytesRead);
    }
    bool write(Handle handle, const void* data, std::uint32_t size,
               std::uint32_t* bytesWritten) override {
        ++writes;
        lastWriteSize = size;
        return platform().write(handle, data, size, bytesWritten);
    }
    bool cancelIo(Handle handle) override {
        noteMainThread();
        ++cancels[handle];
        return platform().cancelIo(handle);
    }
    bool disconnect(Handle handle) override {
        noteMainThread();
        return platform().disconnect(handle);
    }
    bool close(Handle handle) override {
        noteMainThread();
        ++closes[handle];
        return platform().close(handle);
    }
    std::uint32_t lastError() const override { return platform().lastError(); }

    int closeCount() const {
        int count = 0;
        for (const auto& entry : closes) {
            count += entry.second;
        }
        return count;
    }

    // Opens in place of the platform's openExisting when set; runs on the worker threads.
    std::function<Handle(const std::string& name)> open;
    std::atomic<int> opened{0};
    std::map<Handle, int> cancels;
    std::map<Handle, int> closes;
    std::atomic<int> writes{0};
    std::atomic<std::uint32_t> lastWriteSize{0};
    std::atomic<bool> handledOffMainThread{false};

private:
    void noteMainThread() {
        if (QThread::currentThread() != QCoreApplication::instance()->thread()) {
            handledOffMainThread = true;
        }
    }
};

// Log lines as "[LEVEL] message". The sink runs on whichever thread logs; each line is handed
// to the main loop as a queued event, so the list is only touched there.
class LogCapture {
public:
    static QStringList& lines() {
        static QStringList captured;
        return captured;
    }
    static void install() {
        Logger::instance().setSink([](LogLevel level, const QString& message) {
            const QString line = Logger::formatLine(level, message);
            QMetaObject::invokeMethod(
                QCoreApplication::instance(), [line] { lines().append(line); },
                Qt::QueuedConnection);
        });
    }
    static void uninstall() { Logger::instance().setSink({}); }
    static bool has(const QString& line) { return lines().contains(line); }
    // True when `expected` occur in this order (other lines may come between).
    static bool hasInOrder(const QStringList& expected) {
        qsizetype next = 0;
        for (const QString& line : lines()) {
            if (next < expected.size() && line == expected.at(next)) {
                ++next;
            }
        }
        return next == expected.size();
    }
};

} // namespace veltrane::testing
