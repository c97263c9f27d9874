#pragma once

#include "tools/veltraned_sim/faults.h"
#include "tools/veltraned_sim/sim_server.h"
#include "tools/veltraned_sim/sim_service.h"
#include "tools/veltraned_sim/unix_socket.h"

#include <QObject>
#include <QSocketNotifier>
#include <map>

namespace veltrane::sim {

// The command language of tests and people (README: "Control commands"). One command per
// line; every command gets exactly one answer line, "ok ..." or "error ...".
class Control : public QObject {
    Q_OBJECT
public:
    Control(SimService& service, SimServer& server, Faults& faults, QObject* parent = nullptr);

    QString execute(const QString& line);
    static QString help();

signals:
    void quitRequested();

private:
    SimService& _service;
    SimServer& _server;
    Faults& _faults;
};

// Commands from a Unix socket (owner-only, like the service's), one UTF-8 line each.
class ControlSocket : public QObject {
    Q_OBJECT
public:
    ControlSocket(Control& control, QString path, QObject* parent = nullptr);
    bool listen(QString* error) { return _listener.listen(error); }
    void close() { _listener.close(); }
    const QString& path() const { return _listener.path(); }

private:
    void onAccepted(int fd, PeerCred peer);

    Control& _control;
    UnixListener _listener;
    std::map<UnixConnection*, QByteArray> _buffers;
};

// Commands typed on standard input; answers on standard output. End of input (or input that
// is a terminal we may not read in the background) just stops the reading.
class StdinCommands : public QObject {
    Q_OBJECT
public:
    explicit StdinCommands(Control& control, QObject* parent = nullptr);

private:
    void onReadable();

    Control& _control;
    QSocketNotifier* _notifier;
    QByteArray _buffer;
};

} // namespace veltrane::sim
