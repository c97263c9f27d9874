#pragma once

#include <QProcess>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <nlohmann/json.hpp>
#include <vector>

namespace veltrane::sim::testing {

// Starts the built veltraned-sim for a test: a private temporary pipe folder, a transcript
// file in it, the control socket, and the given scenario and extra options. Commands go over
// the control socket and come back as the sim's one-line answers ("ok ...", "error ...").
//
//   SimProcess sim(SimProcess::scenario("small.json"), {"--timing", "routeStartMs=50"});
//   QVERIFY(sim.start());
//   qputenv("VELTRANE_PIPE_DIR", sim.pipeDir().toUtf8());  // for a client under test
//   QCOMPARE(sim.command("fault slow 200"), QString("ok"));
class SimProcess {
public:
    explicit SimProcess(QString scenarioPath = scenario(QStringLiteral("small.json")),
                        QStringList extraArgs = {});
    ~SimProcess();
    SimProcess(const SimProcess&) = delete;
    SimProcess& operator=(const SimProcess&) = delete;

    // Launches and waits until the sim says it is ready. False (with log() telling why) when
    // it exited or did not get ready in time.
    bool start(int timeoutMs = 10000);
    // SIGTERM and wait; true when it ended by itself with status 0.
    bool stop(int timeoutMs = 10000);
    bool isRunning() const { return _process.state() != QProcess::NotRunning; }

    // One command over the control socket; the answer line, or "" when none came in time.
    QString command(const QString& line, int timeoutMs = 5000) const;
    // The "status" answer as JSON (null when the command failed).
    nlohmann::ordered_json state() const;

    QString pipeDir() const { return _dir.path(); }
    QString controlPath() const { return _dir.path() + QStringLiteral("/veltraned_sim.control"); }
    QString transcriptPath() const { return _dir.path() + QStringLiteral("/transcript.jsonl"); }
    // The transcript lines written so far.
    std::vector<nlohmann::ordered_json> transcript() const;
    // The reasons of the transcript's "malformed" lines: lines the sim refused as no request at
    // all or as a breach of what the client promises (a line not ended by CR LF, a request
    // without "data"). A client that keeps its promises leaves none.
    QStringList refusedLines() const;
    // Everything the sim logged (standard error) so far.
    QString log();
    QProcess& process() { return _process; }

    static QString binary();
    // A scenario of tools/veltraned_sim/scenarios by file name.
    static QString scenario(const QString& fileName);
    // That scenario with `user` (an e-mail) signed in whenever the sim starts, written to
    // `folder`; returns the new file's path.
    static QString signedInScenario(const QString& fileName, const QString& user,
                                    const QString& folder);

private:
    QTemporaryDir _dir;
    QString _scenario;
    QStringList _extraArgs;
    QProcess _process;
    QByteArray _stdout;
    bool _readersConnected = false;
    QByteArray _stderr;
};

} // namespace veltrane::sim::testing
