/*
 * Plays the service side of a two-socket line protocol and bends its replies by the configured
 * faults. An accepted connection waits in a queue until its other half arrives; then both become a
 * link, known from there on by its id. Request bytes pass through the link's reader to onLine,
 * which checks them, gets a reply from the service or from a fault, and sends it through answer,
 * sendNow and sendLine into the link's queue, which pump empties in order. Delayed steps keep the
 * id and look the link up again, since it can be gone by the time they run.
 */
#include "tools/veltraned_sim/sim_server.h"

#include "veltrane_log/logger.h"

#include <QTimer>
#include <QUuid>
#include <unistd.h>

namespace veltrane::sim {

namespace {
constexpr int kPieceGapMs = 15; // longer than the client's pause between reads
constexpr int kReorderWindowMs = 50;
constexpr qsizetype kMaxEarlyBytes = 1024 * 1024;
// A client opens both pipes within milliseconds. A half pair older than this, when the same
// process opens that side again, is left over from an attempt whose other open failed.
constexpr qint64 kStaleHalfPairMs = 1000;
// The endless line goes out in pieces of this many code units, each written only when the
// socket has taken the last: the client's reading sets the pace, and our queue stays small.
constexpr qsizetype kEndlessPieceUnits = 16 * 1024;
// Bounds one turn of feedEndless: eight pieces of 16384 code units are 256 KiB of UTF-16 text,
// after which the event loop gets its turn.
constexpr int kEndlessPiecesPerTurn = 8;

// An event's beginning, then filler: a line that looks like the start of a valid one.
const QByteArray& endlessHead() {
    static const QByteArray bytes =
        encodeUtf16Line(u"{\"reqId\":\"endless\",\"type\":\"event\",\"data\":{\"filler\":\"", u"");
    return bytes;
}
// Encoded once and kept, since the same bytes are written over and over. The text holds no quote
// or backslash, so repeating it never ends the JSON string that endlessHead opened.
const QByteArray& endlessPiece() {
    static const QByteArray bytes = [] {
        QString text;
        while (text.size() < kEndlessPieceUnits) {
            text += QStringLiteral("endless line, ");
        }
        // The loop overshoots: 1171 copies of the 14-character phrase make 16394 units, and the
        // cut brings that back to exactly 16384.
        text.truncate(kEndlessPieceUnits);
        return encodeUtf16Line(text, u"");
    }();
    return bytes;
}

// Indent -1 puts the whole value on one line, and JSON escapes line breaks inside strings, so the
// result can be framed as a single line. Invalid UTF-8 is replaced, where the default handler
// would throw.
QString dumpLine(const Json& value) {
    return QString::fromStdString(value.dump(-1, ' ', false, Json::error_handler_t::replace));
}
} // namespace

// The service, faults and transcript are kept by reference and must outlive the server. The clock
// starts here because onAccepted measures the age of waiting connections with it.
SimServer::SimServer(SimService& service, Faults& faults, Transcript& transcript, QString pipeDir,
                     QObject* parent)
    : QObject(parent)
    , _service(service)
    , _faults(faults)
    , _transcript(transcript)
    , _dir(std::move(pipeDir))
    , _chaosRng(faults.chaosSeed) {
    connect(&_service, &SimService::routeEvent, this, &SimServer::pushEvent);
    connect(&_service, &SimService::restartRequested, this, &SimServer::restart);
    _clock.start();
}

SimServer::~SimServer() {
    dropLinks(QStringLiteral("service stopping"));
    stopListening();
}

// Asking one listener is enough: listen leaves both open or neither, and stopListening clears
// both.
bool SimServer::isListening() const {
    return _txListener && _txListener->isListening();
}

// Can be called again at any time, as it first closes what was open. If either socket fails, both
// are taken down, so a client never finds half of the pair; error is filled by the listener that
// failed.
bool SimServer::listen(QString* error) {
    stopListening();
    _txListener = new UnixListener(_dir + QStringLiteral("/veltraned_tx"), this);
    _rxListener = new UnixListener(_dir + QStringLiteral("/veltraned_rx"), this);
    if (!_txListener->listen(error) || !_rxListener->listen(error)) {
        stopListening();
        return false;
    }
    connect(_txListener, &UnixListener::accepted, this,
            [this](int fd, PeerCred peer) { onAccepted(Side::Tx, fd, peer); });
    connect(_rxListener, &UnixListener::accepted, this,
            [this](int fd, PeerCred peer) { onAccepted(Side::Rx, fd, peer); });
    logger().info(
        QStringLiteral("[sim] listening on %1/veltraned_tx and %1/veltraned_rx").arg(_dir));
    return true;
}

// Works through pointers to the two members so that each is also set to null, which isListening
// and a later call rely on. Deletion is deferred, so a listener may still be on the call stack
// here.
void SimServer::stopListening() {
    for (UnixListener** listener : {&_txListener, &_rxListener}) {
        if (*listener) {
            (*listener)->close();
            (*listener)->deleteLater();
            *listener = nullptr;
        }
    }
}

// --- connections and links -------------------------------------------------------------------

void SimServer::onAccepted(Side side, int fd, PeerCred peer) {
    // The connection belongs to the server and not to the queue entry, which holds a bare pointer.
    // Whoever removes an entry must therefore pass the connection on to a link or delete it.
    auto* connection = new UnixConnection(fd, peer, this);
    auto& queue = side == Side::Tx ? _waitingTx : _waitingRx;
    const qint64 now = _clock.elapsed();
    // Clears leftovers on the same side before the new connection is queued. For one pid, a
    // connection accepted at 5000 ms is dropped when the next comes at 6200 ms (1200 > 1000), but
    // kept when it comes at 5800 ms. An unknown pid (0 or less) matches nothing here, since two
    // such peers may be different clients.
    std::erase_if(queue, [&](const Waiting& old) {
        if (old.connection->peer().pid != peer.pid || peer.pid <= 0 ||
            now - old.sinceMs <= kStaleHalfPairMs) {
            return false;
        }
        logger().info(
            QStringLiteral("[sim] closing a connection of pid %1 that never got its other half")
                .arg(peer.pid));
        disconnect(old.connection, nullptr, this, nullptr);
        old.connection->abort();
        old.connection->deleteLater();
        return true;
    });
    queue.push_back(Waiting{connection, {}, now});
    logger().debug(
        QStringLiteral("[sim] connection on %1 from pid %2")
            .arg(side == Side::Tx ? QStringLiteral("veltraned_tx") : QStringLiteral("veltraned_rx"))
            .arg(peer.pid));
    // A client may write before its second socket is accepted, so its bytes are kept until tryPair
    // replays them. The size is tested before adding: the chunk that crosses the limit is still
    // kept whole, and later ones are dropped.
    connect(
        connection, &UnixConnection::received, this, [this, connection](const QByteArray& bytes) {
            for (auto* waitingQueue : {&_waitingTx, &_waitingRx}) {
                for (auto& waiting : *waitingQueue) {
                    if (waiting.connection == connection && waiting.early.size() < kMaxEarlyBytes) {
                        waiting.early += bytes;
                    }
                }
            }
        });
    // The queue entry has to go before the connection is deleted, or tryPair would later read a
    // dangling pointer.
    connect(connection, &UnixConnection::closed, this, [this, connection] {
        forgetWaiting(connection);
        connection->deleteLater();
    });
    tryPair();
}

void SimServer::forgetWaiting(UnixConnection* connection) {
    for (auto* queue : {&_waitingTx, &_waitingRx}) {
        std::erase_if(*queue,
                      [connection](const Waiting& w) { return w.connection == connection; });
    }
}

// Joins as many waiting halves as it can and leaves the rest for the next accept. An unknown pid
// on either side matches whatever stands first in the queue.
void SimServer::tryPair() {
    // The two connections of one client come from one process: pair by process first, and in
    // arrival order where the process is unknown (a peer in another pid namespace shows 0).
    for (auto tx = _waitingTx.begin(); tx != _waitingTx.end();) {
        const pid_t pid = tx->connection->peer().pid;
        auto rx = std::find_if(_waitingRx.begin(), _waitingRx.end(), [pid](const Waiting& w) {
            return w.connection->peer().pid == pid || pid <= 0 || w.connection->peer().pid <= 0;
        });
        if (rx == _waitingRx.end()) {
            ++tx;
            continue;
        }
        auto link = std::make_unique<Link>();
        link->id = _nextLinkId++;
        link->pid = pid;
        link->tx = tx->connection;
        link->rx = rx->connection;
        // Copied before the erase, which destroys the entry holding it.
        const QByteArray early = rx->early;
        _waitingRx.erase(rx);
        tx = _waitingTx.erase(tx);
        const int id = link->id;
        // Takes off the handlers of the waiting stage. Otherwise a close would run forgetWaiting
        // and delete a connection that the link still points to.
        disconnect(link->tx, nullptr, this, nullptr);
        disconnect(link->rx, nullptr, this, nullptr);
        // The client never writes on _tx; whatever comes there is read and dropped.
        connect(link->rx, &UnixConnection::received, this,
                [this, id](const QByteArray& bytes) { onBytes(id, bytes); });
        // Losing either socket ends the whole link, as requests and replies need both.
        for (auto* connection : {link->tx, link->rx}) {
            connect(connection, &UnixConnection::closed, this,
                    [this, id](const QString& reason) { closeLink(id, reason); });
        }
        connect(link->tx, &UnixConnection::drained, this, [this, id] { feedEndless(id); });
        _links[id] = std::move(link);
        logger().info(QStringLiteral("[sim] link %1 up (client pid %2)").arg(id).arg(pid));
        emit linksChanged();
        // A link that comes up while the endless-line fault is on has to join in, so the faults
        // are applied before its early requests are served.
        syncFaults();
        if (!early.isEmpty()) {
            onBytes(id, early);
        }
    }
}

// The single way out for a link. An unknown id is ignored, so late or repeated calls do no harm.
// With flushFirst the bytes already handed to the tx socket are still delivered.
void SimServer::closeLink(int linkId, const QString& reason, bool flushFirst) {
    auto it = _links.find(linkId);
    if (it == _links.end()) {
        return;
    }
    // Taken out of the map before anything else happens, so code that runs during the teardown no
    // longer finds the link.
    std::unique_ptr<Link> link = std::move(it->second);
    _links.erase(it);
    // Signals come off before abort, so that closing the sockets cannot call back into closeLink.
    disconnect(link->tx, nullptr, this, nullptr);
    disconnect(link->rx, nullptr, this, nullptr);
    link->rx->abort();
    link->rx->deleteLater();
    // Flushing is tried when no piece is left in the link's own queue. Pieces still there could
    // not follow, because pump finds links through the map and this one has left it.
    if (flushFirst && link->out.empty()) {
        // Let what is already queued (the reply to a restart) reach the client first.
        UnixConnection* tx = link->tx;
        connect(tx, &UnixConnection::closed, tx, &QObject::deleteLater);
        tx->closeAfterWrites();
    } else {
        link->tx->abort();
        link->tx->deleteLater();
    }
    if (link->endless) {
        logger().info(QStringLiteral("[sim] link %1 ended during the endless line (%2 bytes of it)")
                          .arg(linkId)
                          .arg(link->endlessBytes));
    }
    if (link->reader.hasPartialLine()) {
        logger().info(
            QStringLiteral(
                "[sim] link %1 ended in the middle of a line; the partial line is dropped")
                .arg(linkId));
    }
    logger().info(QStringLiteral("[sim] link %1 down: %2").arg(linkId).arg(reason));
    emit linksChanged();
}

// Ids are collected first because closeLink erases from the map being walked. Connections still
// waiting for their other half are closed too.
void SimServer::dropLinks(const QString& reason) {
    std::vector<int> ids;
    for (const auto& [id, link] : _links) {
        ids.push_back(id);
    }
    for (int id : ids) {
        closeLink(id, reason);
    }
    for (auto* queue : {&_waitingTx, &_waitingRx}) {
        for (auto& waiting : *queue) {
            disconnect(waiting.connection, nullptr, this, nullptr);
            waiting.connection->abort();
            waiting.connection->deleteLater();
        }
        queue->clear();
    }
}

// A second request during the pause is ignored; the flag stays set until relisten succeeds. The
// listeners close first, so no client can connect while the links are being taken down.
void SimServer::restart() {
    if (_restarting) {
        return;
    }
    _restarting = true;
    logger().info(
        QStringLiteral("[sim] restarting: back in %1 ms").arg(_service.timing().restartMs));
    stopListening();
    std::vector<int> ids;
    for (const auto& [id, link] : _links) {
        ids.push_back(id);
    }
    for (int id : ids) {
        closeLink(id, QStringLiteral("service restarting"), true);
    }
    // The links are gone by now, so this call is left with the half pairs in the waiting queues.
    dropLinks(QStringLiteral("service restarting"));
    _service.dropAllRoutes();
    QTimer::singleShot(_service.timing().restartMs, this, &SimServer::relisten);
}

// Keeps trying once a second for as long as the sockets cannot be opened, and logs each failure.
// The restart counts as over when listen succeeds.
void SimServer::relisten() {
    QString error;
    if (listen(&error)) {
        _restarting = false;
        _service.appendLog(QStringLiteral("INFO"), QStringLiteral("service started"));
        return;
    }
    logger().error(
        QStringLiteral("[sim] cannot listen again after the restart: %1; trying again in 1 s")
            .arg(error));
    QTimer::singleShot(1000, this, &SimServer::relisten);
}

// --- requests --------------------------------------------------------------------------------

void SimServer::onBytes(int linkId, const QByteArray& bytes) {
    auto it = _links.find(linkId);
    if (it == _links.end()) {
        return;
    }
    Link& link = *it->second;
    // The reader reports dropped lines through a counter, so a change across feed shows that this
    // chunk completed or hit one. Several in the same chunk give one transcript entry.
    const int overlongBefore = link.reader.overlongLines();
    const QList<ReadLine> lines = link.reader.feed(bytes);
    if (link.reader.overlongLines() != overlongBefore) {
        logger().error(
            QStringLiteral("[sim] link %1: a request line longer than the limit was dropped")
                .arg(linkId));
        _transcript.malformed(linkId, QStringLiteral("line too long"));
    }
    for (const ReadLine& line : lines) {
        if (!_links.count(linkId)) {
            return; // a drop fault ended the link in the middle of this chunk
        }
        onLine(linkId, line);
    }
}

// The line itself is never logged nor written to the transcript: a broken request may still
// carry a password. A line that breaks the framing or the envelope the client promises is a
// contract violation: refused like a malformed one, without an answer even when it has an id,
// so a client that sends it waits in vain and its tests fail where the fault is.
void SimServer::refuseLine(int linkId, qsizetype length, const QString& reason, bool contract) {
    const QString what = contract ? QStringLiteral("contract violation, not answered")
                                  : QStringLiteral("malformed request line");
    logger().error(QStringLiteral("[sim] link %1: %2 (%3 characters): %4")
                       .arg(linkId)
                       .arg(what)
                       .arg(length)
                       .arg(reason));
    _transcript.malformed(linkId,
                          contract ? QStringLiteral("contract violation: ") + reason : reason);
}

// Checks run from framing to envelope to content. Before the id is known a bad line is refused
// without an answer; after that, faults may swallow the request or end the link, and what remains
// gets exactly one reply.
void SimServer::onLine(int linkId, const ReadLine& read) {
    const QString& line = read.text;
    if (line.isEmpty()) {
        return; // blank lines between requests are harmless
    }
    Link& link = *_links.at(linkId);
    if (!_lenient && read.end != LineEnd::CrLf) {
        refuseLine(linkId, line.size(),
                   read.end == LineEnd::Lf ? QStringLiteral("line ended by LF alone, not CR LF")
                                           : QStringLiteral("line ended by a lone CR, not CR LF"),
                   true);
        return;
    }
    const QByteArray utf8 = line.toUtf8();
    // With exceptions turned off, a parse error yields a discarded value, which is not an object
    // and so falls into the next check.
    const Json request = Json::parse(utf8.constBegin(), utf8.constEnd(), nullptr, false);
    if (!request.is_object()) {
        refuseLine(linkId, line.size(), QStringLiteral("not a JSON object"), false);
        return;
    }
    if (!request.contains("reqId") || !request["reqId"].is_string()) {
        refuseLine(linkId, line.size(), QStringLiteral("no text \"reqId\""), false);
        return;
    }
    if (!_lenient && !request.contains("data")) {
        refuseLine(linkId, line.size(), QStringLiteral("request without \"data\""), true);
        return;
    }
    const QString reqId = QString::fromStdString(request["reqId"].get<std::string>());
    // From here on the request has an id, so it gets an answer, if only an error.
    const std::string type = request.contains("type") && request["type"].is_string()
                                 ? request["type"].get<std::string>()
                                 : std::string();
    const QString procedure = request.contains("procedure") && request["procedure"].is_string()
                                  ? QString::fromStdString(request["procedure"].get<std::string>())
                                  : QString();
    // A lenient request without data is served as if it had sent an empty object. Data of another
    // type is kept as it is and answered with ERR_VALIDATION below.
    const Json data = request.contains("data") ? request["data"] : Json::object();
    const Json loggedData = data.is_object() ? Transcript::masked(data) : Json();
    ++link.requests;

    logger().debug(
        QStringLiteral("[sim] link %1 <- %2 %3").arg(linkId).arg(procedure, dumpLine(loggedData)));
    if (_faults.silent) {
        // A hung service: the request is read and then nothing at all happens, not even later.
        _transcript.request(linkId, reqId, procedure, data, QStringLiteral("unanswered"));
        return;
    }
    // Fires once and switches itself off. With dropAfter at 3 and the counter at 0, two requests
    // are served and the third ends its link unanswered. The counter lives in the faults, so
    // requests on all links add up, and silent ones above are not counted.
    if (_faults.dropAfter > 0 && ++_faults.requestsCounted >= _faults.dropAfter) {
        _faults.dropAfter = 0;
        _transcript.request(linkId, reqId, procedure, data, QStringLiteral("dropped"));
        closeLink(linkId, QStringLiteral("drop-after fault"));
        return;
    }
    // At a chaos rate of 0.2 this ends the link for about 1 request in 100, while the random
    // failure further down hits about 1 in 20 of those that reach it. The flag is tested first so
    // that no random number is used up while chaos is off.
    if (_faults.chaos && chance(_faults.chaosRate / 20)) {
        _transcript.request(linkId, reqId, procedure, data, QStringLiteral("dropped"));
        closeLink(linkId, QStringLiteral("chaos"));
        return;
    }

    Reply reply;
    if (type != "procedure") {
        reply = Reply::generic(QStringLiteral("Not a request: \"type\" must be \"procedure\""));
    } else if (!procedureNames().contains(procedure)) {
        reply = Reply::generic(QStringLiteral("Unknown procedure: %1").arg(procedure));
    } else if (!data.is_object()) {
        reply = Reply::platform("ERR_VALIDATION", QStringLiteral("\"data\" must be an object"));
    } else if (auto it = _faults.refusals.find(procedure); it != _faults.refusals.end()) {
        reply = Reply::fromRefusal(it->second);
    } else if (auto all = _faults.refusals.find(QStringLiteral("*"));
               all != _faults.refusals.end()) {
        reply = Reply::fromRefusal(all->second);
    } else if (_faults.chaos && chance(_faults.chaosRate / 4)) {
        reply = randomFailure();
    } else {
        reply = _service.handle(procedure, data);
    }
    _transcript.request(linkId, reqId, procedure, data, QString::fromLatin1(reply.className()));
    answer(linkId, reqId, procedure, std::move(reply));
}

// Wraps the reply in an envelope with the request's id and picks its delay. Delays add up: slowMs
// of 200 and a chaos draw of 120 hold the line for 320 ms. Since replies wait separately, a later
// one may overtake an earlier one.
void SimServer::answer(int linkId, const QString& reqId, const QString& procedure, Reply reply) {
    Json envelope{{"reqId", reqId.toStdString()}, {"type", "procedure"}, {"data", reply.data}};
    if (reply.kind != Reply::Kind::Ok) {
        envelope["errorClass"] = reply.className();
    }
    const QString line = dumpLine(envelope);
    // The reply's data may hold a session token: the log shows it masked.
    logger().debug(QStringLiteral("[sim] link %1 -> %2 %3: %4")
                       .arg(linkId)
                       .arg(procedure, QString::fromLatin1(reply.className()),
                            dumpLine(Transcript::masked(reply.data)).left(500)));
    int delay = 0;
    if (_faults.slowMs > 0 &&
        (_faults.slowProcedure.isEmpty() || _faults.slowProcedure == procedure)) {
        delay += _faults.slowMs;
    }
    if (_faults.chaos && chance(_faults.chaosRate)) {
        delay += static_cast<int>(_chaosRng.bounded(300));
    }
    if (delay > 0) {
        QTimer::singleShot(delay, this, [this, linkId, line] { sendNow(linkId, line); });
    } else {
        sendNow(linkId, line);
    }
}

void SimServer::sendNow(int linkId, const QString& envelopeLine) {
    auto it = _links.find(linkId);
    if (it == _links.end()) {
        return; // the link went away while the reply waited; nobody is left to hear it
    }
    Link& link = *it->second;
    if (!_faults.reorder) {
        sendLine(link, envelopeLine);
        return;
    }
    // Hold replies for a moment and let the newest go first.
    link.reorderBuffer.push_back(envelopeLine);
    // The first held reply starts the window and later ones join it without extending it. Replies
    // A, B and C arriving within 50 ms leave as C, B, A. Events go straight to sendLine and are
    // not held.
    if (!link.reorderTimer) {
        link.reorderTimer = true;
        QTimer::singleShot(kReorderWindowMs, this, [this, linkId] {
            auto found = _links.find(linkId);
            if (found == _links.end()) {
                return;
            }
            Link& held = *found->second;
            held.reorderTimer = false;
            auto lines = std::move(held.reorderBuffer);
            held.reorderBuffer.clear();
            for (auto line = lines.rbegin(); line != lines.rend(); ++line) {
                sendLine(held, *line);
            }
        });
    }
}

// Turns a line into one or more pieces and queues them. Clearing allowChaos keeps out garbage and
// random cuts, which also stops the recursion for the garbage line after one level; the halfLines
// fault still applies.
void SimServer::sendLine(Link& link, const QString& line, bool allowChaos) {
    if (_faults.silent) {
        return; // replies held back by another fault, events and raw lines alike
    }
    const bool chaotic = allowChaos && _faults.chaos;
    if (allowChaos && (_faults.garbage || (chaotic && chance(_faults.chaosRate)))) {
        sendLine(link, nextGarbage(), false);
    }
    const QByteArray bytes = encodeUtf16Line(line, _eol);
    if (_faults.halfLines || (chaotic && chance(_faults.chaosRate))) {
        // Pieces with odd sizes, the line end cut in two, each piece its own read for the client.
        std::vector<qsizetype> cuts;
        if (_faults.halfLines) {
            // A line of 20 bytes is cut at 1, 10 and 18, giving pieces of 1, 9, 8 and 2 bytes. The
            // first cut splits a UTF-16 code unit, the last parts CR from LF.
            cuts = {1, bytes.size() / 2, bytes.size() - 2};
        } else {
            for (int i = 0; i < 3; ++i) {
                cuts.push_back(1 + static_cast<qsizetype>(
                                       _chaosRng.bounded(static_cast<quint32>(bytes.size() - 1))));
            }
            std::sort(cuts.begin(), cuts.end());
        }
        qsizetype start = 0;
        for (qsizetype cut : cuts) {
            // Skips cuts that would make an empty piece, as when two random cuts coincide or a
            // very short line puts two of the fixed ones in the same place.
            if (cut > start && cut < bytes.size()) {
                link.out.push_back(
                    Piece{bytes.mid(start, cut - start), start == 0 ? 0 : kPieceGapMs});
                start = cut;
            }
        }
        link.out.push_back(Piece{bytes.mid(start), start == 0 ? 0 : kPieceGapMs});
    } else {
        link.out.push_back(Piece{bytes, 0});
    }
    pump(link.id);
}

// Writes queued pieces in order until the queue is empty, a piece has to wait, or an endless line
// holds the link. The waiting flag keeps a newly queued line from overtaking a delayed piece or
// starting a second timer.
void SimServer::pump(int linkId) {
    auto it = _links.find(linkId);
    if (it == _links.end()) {
        return;
    }
    Link& link = *it->second;
    while (!link.waiting && !link.endless && !link.out.empty()) {
        Piece& piece = link.out.front();
        if (piece.delayBeforeMs > 0) {
            link.waiting = true;
            QTimer::singleShot(piece.delayBeforeMs, this, [this, linkId] {
                auto found = _links.find(linkId);
                if (found == _links.end()) {
                    return;
                }
                found->second->waiting = false;
                // The front is still the piece that was waited for, since others join at the back
                // and nothing is taken out meanwhile. Its delay is cleared so that pump writes it
                // now and does not wait again.
                found->second->out.front().delayBeforeMs = 0;
                pump(linkId);
            });
            return;
        }
        link.tx->write(piece.bytes);
        link.out.pop_front();
    }
}

void SimServer::syncFaults() {
    for (auto& [id, link] : _links) {
        if (_faults.endlessLine && !link->endless) {
            logger().info(QStringLiteral("[sim] link %1: an endless line begins").arg(id));
            // Set before the first write, so pump holds other lines back from here on. The endless
            // line itself goes directly to the socket, past the queue.
            link->endless = true;
            link->endlessBytes = 0;
            link->tx->write(endlessHead());
            link->endlessBytes += endlessHead().size();
            QTimer::singleShot(0, this, [this, linkId = id] { feedEndless(linkId); });
        } else if (!_faults.endlessLine && link->endless) {
            endEndless(*link);
        }
    }
}

// Called from its own timer and from drained, which may also fire when no endless line is running;
// the check below ends such calls. It writes while the socket has nothing pending, so the backlog
// stays at about one piece.
void SimServer::feedEndless(int linkId) {
    auto it = _links.find(linkId);
    if (it == _links.end() || !it->second->endless) {
        return;
    }
    Link& link = *it->second;
    for (int i = 0; i < kEndlessPiecesPerTurn && link.tx->pendingBytes() == 0; ++i) {
        link.tx->write(endlessPiece());
        link.endlessBytes += endlessPiece().size();
    }
    if (link.tx->pendingBytes() == 0) {
        // The client keeps up: go on in the next turn, letting commands and other links in.
        QTimer::singleShot(0, this, [this, linkId] { feedEndless(linkId); });
    }
    // Otherwise the socket is full, and drained() calls again when it has room.
}

void SimServer::endEndless(Link& link) {
    // The line ends after all, as the rest of an event object, so the link can be used again;
    // what waited behind it follows.
    link.endless = false;
    // Closes the filler string, the data object and the envelope. It must be written before pump
    // lets the held lines out, or they would land inside the string.
    link.tx->write(encodeUtf16Line(u"\"}}", _eol));
    logger().info(QStringLiteral("[sim] link %1: the endless line ends after %2 bytes")
                      .arg(link.id)
                      .arg(link.endlessBytes));
    pump(link.id);
}

// Returns the number of links there are, whatever the faults let through to them.
int SimServer::pushRawLine(const QString& line) {
    for (auto& [id, link] : _links) {
        sendLine(*link, line, false);
    }
    return linkCount();
}

// One event gets one id, the same on every link. The counter is shared with pushEvents, so ids do
// not repeat between the two.
void SimServer::pushEvent(const Json& body) {
    const Json envelope{{"reqId", QStringLiteral("event-%1").arg(_nextEvent++).toStdString()},
                        {"type", "event"},
                        {"data", body}};
    const QString line = dumpLine(envelope);
    logger().info(
        QStringLiteral("[sim] event to %1 link(s): %2").arg(linkCount()).arg(dumpLine(body)));
    for (auto& [id, link] : _links) {
        sendLine(*link, line);
    }
}

void SimServer::pushEvents(const std::vector<Json>& bodies) {
    logger().info(QStringLiteral("[sim] %1 events to %2 link(s) at once")
                      .arg(bodies.size())
                      .arg(linkCount()));
    for (const Json& body : bodies) {
        const Json envelope{{"reqId", QStringLiteral("event-%1").arg(_nextEvent++).toStdString()},
                            {"type", "event"},
                            {"data", body}};
        const QString line = dumpLine(envelope);
        for (auto& [id, link] : _links) {
            sendLine(*link, line);
        }
    }
}

// --- faults ----------------------------------------------------------------------------------

bool SimServer::chance(double p) {
    // The draw lies from 0 up to but not including 1, so 0 never hits and 1 always does. Every
    // call uses up a number, so adding or moving a call changes what a given seed produces.
    return _chaosRng.generateDouble() < p;
}

// The three kinds of failure are equally likely. The bounds 5 and 13 are the lengths of the two
// tables and must change with them.
Reply SimServer::randomFailure() {
    static const char* const platformCodes[] = {"ERR_UNKNOWN", "ERR_NETWORK", "ERR_AUTH_REQUIRED",
                                                "ERR_NOT_ENOUGH_NODES", "ERR_VALIDATION"};
    static const int sdkCodes[] = {1000, 1010, 1020, 1021, 1030, 1031, 2000,
                                   2010, 2020, 3000, 3010, 3020, 3030};
    switch (_chaosRng.bounded(3)) {
    case 0:
        return Reply::platform(platformCodes[_chaosRng.bounded(5)]);
    case 1:
        return Reply::sdk(sdkCodes[_chaosRng.bounded(13)]);
    default:
        return Reply{Reply::Kind::Generic, Json::object()};
    }
}

QString SimServer::nextGarbage() {
    static const QStringList lines{
        QStringLiteral("this is not JSON"),
        QStringLiteral("{\"reqId\":\"cut-off"),
        QStringLiteral("[1,2,3]"),
        QStringLiteral("{\"type\":\"procedure\",\"data\":{}}"),
        QStringLiteral("{\"reqId\":\"garbage\",\"type\":\"mystery\",\"data\":{}}"),
        QStringLiteral("{\"reqId\":\"00000000-0000-4000-8000-000000000000\",\"type\":\"procedure\","
                       "\"data\":{}}"),
        QStringLiteral(
            "{\"reqId\":\"garbage\",\"type\":\"procedure\",\"data\":{},\"errorClass\":\"cosmic\"}"),
        QString(),
        QStringLiteral("{\"reqId\":\"garbage\",\"type\":\"event\",\"data\":{\"type\":\"Other\"}}"),
        QStringLiteral("{\"reqId\":\"garbage\",\"type\":\"event\",\"data\":{\"type\":"
                       "\"UserRouteStatus\",\"routeId\":1,\"status\":\"ACTIVE\"}}"),
        QStringLiteral("Gr\u00fc\u00dfe \U0001F30D \u2728 garbage"),
    };
    // Takes the lines in turn rather than at random, starting over after the eleventh. The index
    // is shared by the links, so one event sent to two links puts different garbage in front of
    // each.
    return lines[_garbageIndex++ % lines.size()];
}

// A snapshot of the links that are up; half pairs still waiting are not listed. The endlessBytes
// key appears just while an endless line is running on that link.
Json SimServer::stateJson() const {
    Json links = Json::array();
    for (const auto& [id, link] : _links) {
        Json entry{{"id", id}, {"pid", link->pid}, {"requests", link->requests}};
        if (link->endless) {
            entry["endlessBytes"] = link->endlessBytes;
        }
        links.push_back(std::move(entry));
    }
    return Json{{"listening", isListening()},
                {"pipeDir", _dir.toStdString()},
                {"lenient", _lenient},
                {"links", std::move(links)}};
}

} // namespace veltrane::sim
