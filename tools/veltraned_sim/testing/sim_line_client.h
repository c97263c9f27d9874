#pragma once

#include <QByteArray>
#include <QObject>
#include <QString>
#include <QStringList>
#include <map>
#include <nlohmann/json.hpp>
#include <optional>
#include <vector>

class QSocketNotifier;

namespace veltrane::sim::testing {

// A small client of the service's two sockets, written apart from the sim's own code so that
// tests check the wire itself: it connects to DIR/veltraned_tx (to read) and DIR/veltraned_rx
// (to write), writes each request as one UTF-16 LE line ended by CR LF, and cuts what comes
// back into lines (odd bytes carried over, LF or CR LF), sorting them into replies by request
// id, events, and lines that are no envelope at all.
class SimLineClient : public QObject {
    Q_OBJECT
public:
    using Json = nlohmann::ordered_json;

    explicit SimLineClient(QObject* parent = nullptr);
    ~SimLineClient() override;

    bool connectTo(const QString& pipeDir);
    void close();
    bool isConnected() const { return _txFd >= 0 && !_eof; }
    // The service ended the link (end of file on _tx).
    bool sawEof() const { return _eof; }

    // Sends a request envelope; returns its request id.
    QString send(const QString& procedure, const Json& data = Json::object());
    // Writes a line as it is (CR LF appended), or raw bytes.
    void sendLine(const QString& line);
    void sendBytes(const QByteArray& bytes);

    // The reply envelope to `reqId`, waiting up to `timeoutMs` for it.
    std::optional<Json> waitForReply(const QString& reqId, int timeoutMs = 5000);
    // send + waitForReply; a null Json when no reply came.
    Json call(const QString& procedure, const Json& data = Json::object(), int timeoutMs = 5000);
    // Waits until an event body with this route id and status has arrived (since the start).
    bool waitForRouteEvent(int routeId, const QString& status, int timeoutMs = 5000);
    bool waitForEof(int timeoutMs = 5000);

    const std::vector<Json>& events() const { return _events; }
    const QStringList& unreadable() const { return _unreadable; }
    // Every reply with this id (more than one would break the contract).
    int replyCount(const QString& reqId) const;
    // The request ids of the replies, in arrival order.
    const QStringList& replyOrder() const { return _replyOrder; }
    // Bytes read from _tx so far.
    qint64 receivedBytes() const { return _receivedBytes; }
    // Lines longer than a mebi code units: dropped (not kept in unreadable()), so a service
    // that never ends its line cannot fill the test's memory.
    int overlongLines() const { return _overlong; }
    // Code units of the line under way (not counting a dropped overlong line's).
    qsizetype partialLength() const { return _partial.size(); }

private:
    void onReadable();
    void onLine(const QString& line);

    int _txFd = -1;
    int _rxFd = -1;
    QSocketNotifier* _notifier = nullptr;
    QByteArray _odd;
    QString _partial;
    bool _eof = false;
    std::map<QString, std::vector<Json>> _replies;
    QStringList _replyOrder;
    std::vector<Json> _events;
    QStringList _unreadable;
    qint64 _receivedBytes = 0;
    bool _discarding = false; // inside an overlong line, until its end
    int _overlong = 0;
};

} // namespace veltrane::sim::testing
