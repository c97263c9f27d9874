#pragma once

#include <QByteArray>
#include <QObject>
#include <QString>
#include <deque>
#include <sys/types.h>

class QSocketNotifier;

namespace veltrane::sim {

struct PeerCred {
    pid_t pid = -1;
    uid_t uid = static_cast<uid_t>(-1);
};

// A listening Unix stream socket at an absolute path, reachable by its owner only (mode 0600
// inside a private folder). Peers of another user (other than root) are refused on accept.
class UnixListener : public QObject {
    Q_OBJECT
public:
    explicit UnixListener(QString path, QObject* parent = nullptr);
    ~UnixListener() override;

    // Binds and listens. A stale socket file left by a dead process is replaced; a socket where
    // some process still listens, or a file that is not a socket, is refused.
    bool listen(QString* error);
    // Stops listening and removes the socket file if it is still the one we made.
    void close();
    bool isListening() const { return _fd >= 0; }
    const QString& path() const { return _path; }

signals:
    // A new connection: a non-blocking descriptor that the receiver now owns.
    void accepted(int fd, veltrane::sim::PeerCred peer);

private:
    void onReadable();

    QString _path;
    int _fd = -1;
    dev_t _dev = 0;
    ino_t _ino = 0;
    QSocketNotifier* _notifier = nullptr;
};

// One accepted connection. Reads whatever arrives, writes queued chunks with one write call
// each (as far as the socket takes them), and reports once when the link has ended.
class UnixConnection : public QObject {
    Q_OBJECT
public:
    UnixConnection(int fd, PeerCred peer, QObject* parent = nullptr);
    ~UnixConnection() override;

    void write(const QByteArray& chunk);
    // Closes once everything queued has been written.
    void closeAfterWrites();
    // Closes now: shutdown, so that a peer blocked in a read sees the end at once, then close.
    void abort();
    bool isOpen() const { return _fd >= 0; }
    const PeerCred& peer() const { return _peer; }
    qsizetype pendingBytes() const;

signals:
    void received(const QByteArray& bytes);
    // Everything queued has left after the socket was full for a while (never from write()).
    void drained();
    // Emitted once, from the event loop, when the peer closed, an I/O error happened, or
    // abort/closeAfterWrites finished.
    void closed(const QString& reason);

private:
    void onReadable();
    void onWritable();
    void flush();
    void finish(const QString& reason);

    int _fd;
    PeerCred _peer;
    QSocketNotifier* _readNotifier = nullptr;
    QSocketNotifier* _writeNotifier = nullptr;
    std::deque<QByteArray> _out;
    qsizetype _outOffset = 0;
    bool _closeWhenFlushed = false;
    bool _finished = false;
};

} // namespace veltrane::sim
