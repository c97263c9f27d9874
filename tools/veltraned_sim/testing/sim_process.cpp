/*
 * Runs the sim as a child process and talks to it from the test's thread. start launches it and
 * pumps the Qt event loop until "ready " shows up in the collected standard output; stop
 * terminates it and judges its exit. Between the two, command opens a fresh control connection for
 * each line, and state builds on it, while transcript and refusedLines read the file the sim
 * writes. The child's pipes are collected through signals, so output gathers while the event loop
 * runs, not during the blocking command.
 */
#include "tools/veltraned_sim/testing/sim_process.h"

#include <QDeadlineTimer>
#include <QFile>
#include <QTest>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace veltrane::sim::testing {

SimProcess::SimProcess(QString scenarioPath, QStringList extraArgs)
    : _scenario(std::move(scenarioPath))
    , _extraArgs(std::move(extraArgs)) {}

SimProcess::~SimProcess() {
    // A sim that ignores the terminate request for five seconds is killed, so that it does not
    // outlive the temporary folder, which is removed when the members are destroyed.
    if (isRunning()) {
        stop(5000);
        if (isRunning()) {
            _process.kill();
            _process.waitForFinished(2000);
        }
    }
}

QString SimProcess::binary() {
    const QString fromEnv = qEnvironmentVariable("VELTRANED_SIM");
    // A variable that is set but empty counts as unset, so the path built in at compile time is
    // used.
    return fromEnv.isEmpty() ? QStringLiteral(VELTRANED_SIM_BINARY) : fromEnv;
}

QString SimProcess::scenario(const QString& fileName) {
    return QStringLiteral(VELTRANED_SIM_SCENARIOS) + u'/' + fileName;
}

QString SimProcess::signedInScenario(const QString& fileName, const QString& user,
                                     const QString& folder) {
    std::ifstream in(scenario(fileName).toStdString());
    // This parse throws on a missing or broken scenario file, so such a mistake surfaces here and
    // not later in the sim.
    nlohmann::ordered_json json = nlohmann::ordered_json::parse(in);
    json["startingUser"] = user.toStdString();
    const QString path = folder + QStringLiteral("/signed-in-") + fileName;
    // The temporary stream is destroyed at the end of this statement, which flushes and closes the
    // file before its path is handed out.
    std::ofstream(path.toStdString()) << json.dump();
    return path;
}

bool SimProcess::start(int timeoutMs) {
    if (!_dir.isValid()) {
        _stderr += "cannot make a temporary folder\n";
        return false;
    }
    QStringList args{
        QStringLiteral("--pipe-dir"),   pipeDir(),        QStringLiteral("--scenario"), _scenario,
        QStringLiteral("--transcript"), transcriptPath(), QStringLiteral("--no-stdin")};
    args += _extraArgs;
    // The same QProcess serves each later start and keeps its connections, so connecting again
    // would pile up handlers.
    if (!_readersConnected) {
        _readersConnected = true;
        QObject::connect(&_process, &QProcess::readyReadStandardOutput,
                         [this] { _stdout += _process.readAllStandardOutput(); });
        QObject::connect(&_process, &QProcess::readyReadStandardError,
                         [this] { _stderr += _process.readAllStandardError(); });
    }
    // A start after a stop waits for this run's "ready", not the last one's.
    _stdout.clear();
    _process.start(binary(), args);
    if (!_process.waitForStarted(timeoutMs)) {
        _stderr +=
            "cannot start " + binary().toUtf8() + ": " + _process.errorString().toUtf8() + '\n';
        return false;
    }
    // The wait also ends when the process exits, hence the second look for "ready ". The timeout
    // applies to launching and to this wait separately, so start can take about twice `timeoutMs`.
    return QTest::qWaitFor([this] { return _stdout.contains("ready ") || !isRunning(); },
                           timeoutMs) &&
           _stdout.contains("ready ");
}

bool SimProcess::stop(int timeoutMs) {
    if (!isRunning()) {
        return _process.exitStatus() == QProcess::NormalExit && _process.exitCode() == 0;
    }
    _process.terminate();
    // On a timeout the process is left running; the caller may call stop again, and the destructor
    // kills it in the end.
    if (!QTest::qWaitFor([this] { return !isRunning(); }, timeoutMs)) {
        return false;
    }
    _stderr += _process.readAllStandardError();
    return _process.exitStatus() == QProcess::NormalExit && _process.exitCode() == 0;
}

QString SimProcess::command(const QString& line, int timeoutMs) const {
    const QByteArray path = QFile::encodeName(controlPath());
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    if (path.size() >= static_cast<qsizetype>(sizeof(address.sun_path))) {
        return {};
    }
    std::memcpy(address.sun_path, path.constData(), static_cast<size_t>(path.size()));
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        return {};
    }
    QByteArray answer;
    const QByteArray request = line.toUtf8() + '\n';
    // A request that was not taken whole in one send is treated like a failed connection: nothing
    // is read and the answer is empty.
    if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof(address)) == 0 &&
        ::send(fd, request.constData(), static_cast<size_t>(request.size()), MSG_NOSIGNAL) ==
            request.size()) {
        QDeadlineTimer deadline(timeoutMs);
        while (!answer.contains('\n') && !deadline.hasExpired()) {
            pollfd p{fd, POLLIN, 0};
            // The remaining time can reach 0 after the loop's check, so poll gets at least 1 ms. A
            // timeout or an error goes back to the deadline check.
            if (::poll(&p, 1, static_cast<int>(qMax<qint64>(1, deadline.remainingTime()))) <= 0) {
                continue;
            }
            char buffer[65536];
            const ssize_t n = ::read(fd, buffer, sizeof(buffer));
            if (n <= 0) {
                break;
            }
            answer.append(buffer, n);
        }
    }
    ::close(fd);
    // Text without a line feed counts as no answer, so a reply cut off by the deadline or a closed
    // link is never returned in part.
    const qsizetype end = answer.indexOf('\n');
    return end < 0 ? QString() : QString::fromUtf8(answer.left(end));
}

nlohmann::ordered_json SimProcess::state() const {
    const QString answer = command(QStringLiteral("status"));
    if (!answer.startsWith(QStringLiteral("ok "))) {
        return nullptr;
    }
    // mid(3) skips "ok ". A discarded parse result is turned into null below, so callers have one
    // failure value to test for.
    auto parsed = nlohmann::ordered_json::parse(answer.mid(3).toStdString(), nullptr, false);
    return parsed.is_discarded() ? nlohmann::ordered_json() : parsed;
}

std::vector<nlohmann::ordered_json> SimProcess::transcript() const {
    std::vector<nlohmann::ordered_json> lines;
    QFile file(transcriptPath());
    if (!file.open(QIODevice::ReadOnly)) {
        return lines;
    }
    // The sim may be in the middle of writing a line: only the lines it has ended are read.
    QByteArray text = file.readAll();
    // With no line feed at all, lastIndexOf gives -1 and the text becomes empty. For "a\nb" it
    // gives 1, and the two bytes "a\n" stay.
    text.truncate(text.lastIndexOf('\n') + 1);
    for (const QByteArray& line : text.split('\n')) {
        if (!line.isEmpty()) {
            // An ended line that is not JSON is kept as a discarded value, which is why
            // refusedLines tests is_object first.
            lines.push_back(nlohmann::ordered_json::parse(line.toStdString(), nullptr, false));
        }
    }
    return lines;
}

QStringList SimProcess::refusedLines() const {
    QStringList reasons;
    for (const auto& line : transcript()) {
        if (line.is_object() && line.value("reply", std::string()) == "malformed") {
            reasons << QString::fromStdString(line.value("reason", std::string()));
        }
    }
    return reasons;
}

QString SimProcess::log() {
    // start clears the standard output but not _stderr, so the log runs on across restarts of the
    // same object.
    _stderr += _process.readAllStandardError();
    return QString::fromUtf8(_stderr);
}

} // namespace veltrane::sim::testing
