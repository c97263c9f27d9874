#pragma once

// Runs the built command line `veltrane` (VELTRANE_CLI) as a separate process against a
// development service, in a private configuration folder, in English unless told otherwise.

#include <QByteArray>
#include <QProcess>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

namespace veltrane::testing {

struct CliResult {
    int exitCode = -1;
    QString out;
    QString err;
    bool finished = false;

    QString describe() const {
        return QStringLiteral("exit %1\n--- stdout:\n%2--- stderr:\n%3").arg(exitCode).arg(out, err);
    }
};

class CliRunner {
public:
    explicit CliRunner(QString pipeDir, QString configHome = {})
        : _pipeDir(std::move(pipeDir)),
          _configHome(configHome.isEmpty() ? _ownConfig.path() : std::move(configHome)) {}

    QString configHome() const { return _configHome; }
    QString preferenceFile() const { return _configHome + QStringLiteral("/veltrane/veltrane-ilvex.ini"); }

    QProcessEnvironment environment() const {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("VELTRANE_PIPE_DIR"), _pipeDir);
        env.insert(QStringLiteral("XDG_CONFIG_HOME"), _configHome);
        env.insert(QStringLiteral("LC_ALL"), QStringLiteral("C.UTF-8"));
        env.insert(QStringLiteral("LANG"), QStringLiteral("C.UTF-8"));
        // No browser is opened for single sign-on without a display.
        env.remove(QStringLiteral("DISPLAY"));
        env.remove(QStringLiteral("WAYLAND_DISPLAY"));
        return env;
    }

    // Runs to the end; standard input gets `input` and is then closed.
    CliResult run(const QStringList& arguments, const QByteArray& input = {},
                  int timeoutMs = 30000) const {
        QProcess process;
        start(process, arguments);
        if (!input.isEmpty()) {
            process.write(input);
        }
        process.closeWriteChannel();
        CliResult result;
        result.finished = process.waitForFinished(timeoutMs);
        if (!result.finished) {
            process.kill();
            process.waitForFinished();
        }
        result.exitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
        result.out = QString::fromUtf8(process.readAllStandardOutput());
        result.err = QString::fromUtf8(process.readAllStandardError());
        return result;
    }

    // Starts it and leaves it running (watch).
    void start(QProcess& process, const QStringList& arguments) const {
        process.setProcessEnvironment(environment());
        process.start(QStringLiteral(VELTRANE_CLI), arguments);
        process.waitForStarted();
    }

private:
    QTemporaryDir _ownConfig;
    QString _pipeDir;
    QString _configHome;
};

} // namespace veltrane::testing
