/*
 * Turns one line of text into one action on the simulated service, its server or the fault
 * settings, and gives back the answer as text. Bytes come in through a Unix socket or standard
 * input; each reader collects them until a newline is there and hands the finished line to
 * Control::execute, which picks a branch by the first word. The calls it makes report a problem as
 * a string, where empty means success. A fault command works in two stages: Faults checks and
 * stores the setting, then the server and the service are told to sync with it.
 */
#include "tools/veltraned_sim/control.h"

#include "veltrane_log/logger.h"

#include <QRegularExpression>
#include <QTimer>
#include <cerrno>
#include <unistd.h>

namespace veltrane::sim {

namespace {
// The limit on text still waiting for its newline, 1048576 bytes. Both readers test it after
// taking out the finished lines, so a burst of many short commands does not count against it.
constexpr qsizetype kMaxCommandBytes = 1024 * 1024;

// Cuts at the first whitespace of any kind: "route 7 remove" gives "route" with "7 remove" in
// rest, and a second call on that gives "7" and "remove". A single word leaves rest empty, and
// blank text returns an empty word.
QString firstWord(const QString& text, QString* rest) {
    const QString trimmed = text.trimmed();
    const qsizetype space = trimmed.indexOf(QRegularExpression(QStringLiteral("\\s")));
    if (space < 0) {
        *rest = QString();
        return trimmed;
    }
    *rest = trimmed.mid(space + 1).trimmed();
    return trimmed.left(space);
}

QString ok(const QString& detail = {}) {
    return detail.isEmpty() ? QStringLiteral("ok") : QStringLiteral("ok ") + detail;
}

QString error(const QString& detail) {
    return QStringLiteral("error ") + detail;
}
} // namespace

// Keeps references, not copies, so the service, the server and the faults must outlive this
// object.
Control::Control(SimService& service, SimServer& server, Faults& faults, QObject* parent)
    : QObject(parent)
    , _service(service)
    , _server(server)
    , _faults(faults) {}

// One long line without breaks, because execute returns it as an answer and a newline would end
// that answer early.
QString Control::help() {
    return QStringLiteral(
        "commands: help | status | quit | drop | restart | event JSON | line TEXT | "
        "route ID STATUS|remove|reconnect|recover | signin EMAIL | signout | timing NAME VALUE | "
        "fault pre-boot-error TEXT | fault build-mismatch [SHA] | fault drop-after N | "
        "fault refuse PROCEDURE|* platform|sdk|generic [DATA] | fault garbage | fault half-lines | "
        "fault slow MS [PROCEDURE] | fault reorder | fault huge [CHARS] | fault route-fail | "
        "fault chaos [SEED [RATE]] | fault silent | fault endless-line | "
        "fault unreadable-route [status|service] | fault scheme [ADDRESS] | "
        "flood N [ROUTE [STATUS,STATUS...]] | clear FAULT|refuse [PROCEDURE]|all");
}

QString Control::execute(const QString& line) {
    QString rest;
    const QString command = firstWord(line, &rest);
    if (command.isEmpty()) {
        return error(QStringLiteral("empty command; try help"));
    }
    // The log gets at most 200 characters, since an event body or a raw line can be very long.
    logger().info(QStringLiteral("[sim] command: %1").arg(line.left(200)));
    if (command == u"help") {
        return ok(help());
    }
    if (command == u"status") {
        Json state = _service.stateJson();
        // update overwrites equal keys, so a server value wins over a service value of the same
        // name.
        state.update(_server.stateJson());
        state["faults"] = _faults.toJson();
        // Indent -1 keeps the dump on one line, as an answer must be, and the replace handler
        // substitutes invalid UTF-8 instead of throwing.
        return ok(
            QString::fromStdString(state.dump(-1, ' ', false, Json::error_handler_t::replace)));
    }
    if (command == u"quit") {
        // The zero timer emits the signal from the event loop, after this call has returned, so
        // the caller has its answer in hand before anything reacts to the quit.
        QTimer::singleShot(0, this, &Control::quitRequested);
        return ok(QStringLiteral("bye"));
    }
    if (command == u"drop") {
        // Counted before the drop, because afterwards the links to report may be gone.
        const int n = _server.linkCount();
        _server.dropLinks(QStringLiteral("drop command"));
        return ok(QStringLiteral("dropped %1 link(s)").arg(n));
    }
    if (command == u"restart") {
        _server.restart();
        return ok(QStringLiteral("restarting"));
    }
    if (command == u"event") {
        // With exceptions turned off, bad or empty text comes back as a discarded value. Any valid
        // JSON passes, not just objects.
        const Json body = Json::parse(rest.toStdString(), nullptr, false);
        if (body.is_discarded()) {
            return error(QStringLiteral("the event body must be JSON"));
        }
        _server.pushEvent(body);
        return ok(QStringLiteral("sent to %1 link(s)").arg(_server.linkCount()));
    }
    if (command == u"line") {
        // Unlike event, nothing checks the text, so malformed lines can be sent on purpose. Spaces
        // at its ends are already trimmed off.
        return ok(QStringLiteral("sent to %1 link(s)").arg(_server.pushRawLine(rest)));
    }
    if (command == u"route") {
        QString action;
        const QString idText = firstWord(rest, &action);
        bool isNumber = false;
        const int id = idText.toInt(&isNumber);
        if (!isNumber || action.isEmpty()) {
            return error(QStringLiteral("usage: route ID STATUS|remove|reconnect|recover"));
        }
        // Three words are reserved; any other text is passed on as a status. The action is the
        // whole remainder, so "remove now" would be taken as a status, not as a removal.
        const QString problem = action == u"remove"      ? _service.removeRoute(id)
                                : action == u"reconnect" ? _service.reconnectRoute(id)
                                : action == u"recover"   ? _service.recoverRoute(id)
                                                         : _service.setRouteStatus(id, action);
        return problem.isEmpty() ? ok() : error(problem);
    }
    if (command == u"signin") {
        const QString problem = _service.signIn(rest);
        return problem.isEmpty() ? ok() : error(problem);
    }
    if (command == u"signout") {
        _service.signOut();
        return ok();
    }
    if (command == u"timing") {
        QString valueText;
        const QString name = firstWord(rest, &valueText);
        bool isNumber = false;
        const int value = valueText.toInt(&isNumber);
        if (!isNumber || !_service.timing().set(name, value)) {
            return error(
                QStringLiteral("usage: timing NAME VALUE with NAME one of %1 and VALUE >= 0")
                    .arg(Timing::names().join(QStringLiteral(", "))));
        }
        return ok();
    }
    if (command == u"fault") {
        const QString problem = _faults.apply(rest);
        if (!problem.isEmpty()) {
            return error(problem);
        }
        // Only a chaos command reseeds, so setting another fault leaves a running chaos sequence
        // where it is. Names are matched whole in apply, so an accepted text with this prefix is
        // the chaos fault.
        if (rest.startsWith(QStringLiteral("chaos"))) {
            _server.reseedChaos();
        }
        _server.syncFaults();
        // The new unreadable route's id, so that a test knows which one it is.
        const int routeId = _service.syncFaults();
        return routeId > 0 ? ok(QStringLiteral("route %1").arg(routeId)) : ok();
    }
    if (command == u"clear") {
        const QString problem = _faults.clear(rest);
        if (!problem.isEmpty()) {
            return error(problem);
        }
        _server.syncFaults();
        _service.syncFaults();
        return ok();
    }
    if (command == u"flood") {
        // flood N [ROUTE [STATUS,STATUS...]]
        const QStringList words = rest.split(u' ', Qt::SkipEmptyParts);
        bool countOk = false;
        // value(0) yields an empty string when no word was given, which fails the conversion and
        // ends in the usage error.
        const int count = words.value(0).toInt(&countOk);
        std::optional<int> routeId;
        if (words.size() > 1) {
            bool idOk = false;
            routeId = words[1].toInt(&idOk);
            if (!idOk) {
                // A bad route id shares the flag of the count, so both end in the same usage error
                // below.
                countOk = false;
            }
        }
        // The statuses must be one word: "flood 50 3 A,B" has three words and passes, while "flood
        // 50 3 A, B" has four and is refused.
        if (!countOk || count < 1 || words.size() > 3) {
            return error(QStringLiteral("usage: flood N [ROUTE [STATUS,STATUS...]]"));
        }
        // A route that keeps flapping between up and reconnecting, unless told otherwise.
        const QStringList statuses = words.size() > 2 ? words[2].split(u',', Qt::SkipEmptyParts)
                                                      : QStringList{QStringLiteral("RECONNECTING"),
                                                                    QStringLiteral("ROUTE_ACTIVE")};
        std::vector<Json> events;
        // Without a route id the choice is left to the service, which is why the answer reads the
        // id from the first event. That needs at least one event whenever no problem is reported.
        const QString problem = _service.flood(count, routeId, statuses, &events);
        if (!problem.isEmpty()) {
            return error(problem);
        }
        _server.pushEvents(events);
        return ok(QStringLiteral("%1 events of route %2 to %3 link(s)")
                      .arg(count)
                      .arg(events.front()["routeId"].get<int>())
                      .arg(_server.linkCount()));
    }
    return error(QStringLiteral("unknown command %1; try help").arg(command));
}

ControlSocket::ControlSocket(Control& control, QString path, QObject* parent)
    : QObject(parent)
    , _control(control)
    , _listener(std::move(path)) {
    connect(&_listener, &UnixListener::accepted, this, &ControlSocket::onAccepted);
}

void ControlSocket::onAccepted(int fd, PeerCred peer) {
    auto* connection = new UnixConnection(fd, peer, this);
    // Each connection has its own buffer, since a read may end in the middle of a command and
    // clients must not mix: "sta" followed by "tus\nhelp\n" runs status, then help.
    _buffers[connection] = {};
    connect(connection, &UnixConnection::received, this,
            [this, connection](const QByteArray& bytes) {
                QByteArray& buffer = _buffers[connection];
                buffer += bytes;
                qsizetype end;
                while ((end = buffer.indexOf('\n')) >= 0) {
                    // Splitting on the raw bytes before decoding keeps a UTF-8 character that was
                    // cut between two reads whole. Trimming also removes a carriage return, and
                    // blank lines get no answer.
                    const QString line = QString::fromUtf8(buffer.left(end)).trimmed();
                    buffer.remove(0, end + 1);
                    if (!line.isEmpty()) {
                        connection->write(_control.execute(line).toUtf8() + '\n');
                    }
                }
                if (buffer.size() > kMaxCommandBytes) {
                    connection->write("error command too long\n");
                    connection->closeAfterWrites();
                }
            });
    connect(connection, &UnixConnection::closed, this, [this, connection] {
        // The map entry goes first, as its key is this pointer. deleteLater is needed because the
        // connection is still emitting the signal that led here.
        _buffers.erase(connection);
        connection->deleteLater();
    });
}

StdinCommands::StdinCommands(Control& control, QObject* parent)
    : QObject(parent)
    , _control(control)
    , _notifier(new QSocketNotifier(STDIN_FILENO, QSocketNotifier::Read, this)) {
    connect(_notifier, &QSocketNotifier::activated, this, &StdinCommands::onReadable);
}

void StdinCommands::onReadable() {
    char chunk[4096];
    // One read per activation; input beyond 4096 bytes stays in the descriptor and activates the
    // notifier again.
    const ssize_t n = ::read(STDIN_FILENO, chunk, sizeof(chunk));
    if (n <= 0) {
        // These two errors are temporary, so the notifier stays on. In the other cases it must be
        // turned off, or a descriptor at its end would stay readable and activate it endlessly.
        if (n < 0 && (errno == EINTR || errno == EAGAIN)) {
            return;
        }
        // End of input, or a terminal that belongs to the foreground job: stop listening.
        _notifier->setEnabled(false);
        return;
    }
    _buffer.append(chunk, n);
    qsizetype end;
    while ((end = _buffer.indexOf('\n')) >= 0) {
        const QString line = QString::fromUtf8(_buffer.left(end)).trimmed();
        _buffer.remove(0, end + 1);
        if (!line.isEmpty()) {
            const QByteArray answer = _control.execute(line).toUtf8() + '\n';
            qsizetype done = 0;
            // write may take only part of a long answer, so the loop goes on from the first byte
            // not yet written.
            while (done < answer.size()) {
                const ssize_t written = ::write(STDOUT_FILENO, answer.constData() + done,
                                                static_cast<size_t>(answer.size() - done));
                if (written <= 0) {
                    break; // nobody reads our output any more; the command still took effect
                }
                done += written;
            }
        }
    }
    if (_buffer.size() > kMaxCommandBytes) {
        _buffer.clear();
    }
}

} // namespace veltrane::sim
