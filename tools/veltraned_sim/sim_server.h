#pragma once

#include "tools/veltraned_sim/faults.h"
#include "tools/veltraned_sim/line_codec.h"
#include "tools/veltraned_sim/sim_service.h"
#include "tools/veltraned_sim/transcript.h"
#include "tools/veltraned_sim/unix_socket.h"

#include <QElapsedTimer>
#include <QObject>
#include <QRandomGenerator>
#include <deque>
#include <map>
#include <memory>

namespace veltrane::sim {

// Serves the two sockets of the client's pipes. The client reads DIR/veltraned_tx and writes
// DIR/veltraned_rx; each pair of connections (matched by the peer's process, else in arrival
// order) is one link. Requests are read as UTF-16 lines from _rx, answered on _tx of the same
// link, and route events go to every link. The faults decide how (and whether) replies leave.
class SimServer : public QObject {
    Q_OBJECT
public:
    SimServer(SimService& service, Faults& faults, Transcript& transcript, QString pipeDir,
              QObject* parent = nullptr);
    ~SimServer() override;

    bool listen(QString* error);
    void stopListening();
    // Cuts every link at once: the client's read ends, as when the service goes away.
    void dropLinks(const QString& reason);
    // What do_restart_service does: links dropped, sockets gone for Timing::restartMs, then back.
    void restart();
    void pushEvent(const Json& body);
    // Many events as one burst (logged once): every line is queued before any is sent.
    void pushEvents(const std::vector<Json>& bodies);
    // Writes a line as it is (no checks) to every link; for hand-made garbage.
    int pushRawLine(const QString& line);
    void setLineEnd(const QString& eol) { _eol = eol; }
    // Lenient: also serve request lines ended by LF alone or a lone CR, and requests without
    // "data". Strict (the default) refuses both without an answer, as nothing promises that the
    // real service takes them.
    void setLenient(bool lenient) { _lenient = lenient; }
    // Call after the chaos fault is set so a seed gives the same run again.
    void reseedChaos() { _chaosRng.seed(_faults.chaosSeed); }
    // Brings every link in line with the faults: starts or ends the endless line.
    void syncFaults();
    int linkCount() const { return static_cast<int>(_links.size()); }
    bool isListening() const;
    const QString& pipeDir() const { return _dir; }
    Json stateJson() const;

signals:
    void linksChanged();

private:
    struct Piece {
        QByteArray bytes;
        int delayBeforeMs = 0;
    };
    struct Link {
        int id = 0;
        pid_t pid = -1;
        UnixConnection* tx = nullptr;
        UnixConnection* rx = nullptr;
        Utf16LineReader reader;
        std::deque<Piece> out;
        bool waiting = false; // a piece's delay is running
        std::vector<QString> reorderBuffer;
        bool reorderTimer = false;
        int requests = 0;
        bool endless = false; // an endless line is being written; other lines wait
        qint64 endlessBytes = 0;
    };
    struct Waiting {
        UnixConnection* connection = nullptr;
        QByteArray early; // bytes that came before the pair was complete
        qint64 sinceMs = 0;
    };
    enum class Side { Tx, Rx };

    void onAccepted(Side side, int fd, PeerCred peer);
    void tryPair();
    void forgetWaiting(UnixConnection* connection);
    void closeLink(int linkId, const QString& reason, bool flushFirst = false);
    void onBytes(int linkId, const QByteArray& bytes);
    void onLine(int linkId, const ReadLine& read);
    void refuseLine(int linkId, qsizetype length, const QString& reason, bool contract);
    void answer(int linkId, const QString& reqId, const QString& procedure, Reply reply);
    void sendNow(int linkId, const QString& envelopeLine);
    void sendLine(Link& link, const QString& line, bool allowChaos = true);
    void pump(int linkId);
    void feedEndless(int linkId);
    void endEndless(Link& link);
    void relisten();
    bool chance(double p);
    Reply randomFailure();
    QString nextGarbage();

    SimService& _service;
    Faults& _faults;
    Transcript& _transcript;
    QString _dir;
    QString _eol = QStringLiteral("\r\n");
    bool _lenient = false;
    UnixListener* _txListener = nullptr;
    UnixListener* _rxListener = nullptr;
    std::deque<Waiting> _waitingTx;
    std::deque<Waiting> _waitingRx;
    std::map<int, std::unique_ptr<Link>> _links;
    int _nextLinkId = 1;
    int _nextEvent = 1;
    int _garbageIndex = 0;
    bool _restarting = false;
    QRandomGenerator _chaosRng;
    QElapsedTimer _clock;
};

} // namespace veltrane::sim
