#include "veltrane_runtime/notification_desktop.h"

#include <QFile>
#include <QSocketNotifier>
#include <QTimer>
#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace veltrane {

namespace {

// Reaps the child once; true when it has ended.
bool reaped(pid_t pid) {
    int status = 0;
    pid_t result;
    do {
        result = ::waitpid(pid, &status, WNOHANG);
    } while (result < 0 && errno == EINTR);
    // ECHILD: somebody else reaped it; it has ended all the same.
    return result == pid || (result < 0 && errno == ECHILD);
}

int openPidfd(pid_t pid) {
#ifdef SYS_pidfd_open
    return static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
#else
    Q_UNUSED(pid);
    errno = ENOSYS;
    return -1;
#endif
}

} // namespace

qint64 startNotifierProcess(const QString& program, const QStringList& arguments, QObject* context,
                            std::function<void()> onEnded) {
    const QByteArray path = QFile::encodeName(program);
    std::vector<QByteArray> encoded;
    encoded.reserve(size_t(arguments.size()) + 1);
    encoded.push_back(path);
    for (const QString& argument : arguments) {
        encoded.push_back(argument.toLocal8Bit());
    }
    std::vector<char*> argv;
    for (QByteArray& argument : encoded) {
        argv.push_back(argument.data());
    }
    argv.push_back(nullptr);

    // posix_spawn creates the child without copying our address space and holds us only until
    // it has replaced itself with the notifier, unlike a fork (or QProcess::startDetached's
    // double fork, which also waits for the grandchild's exec).
    posix_spawn_file_actions_t files;
    posix_spawnattr_t attributes;
    if (posix_spawn_file_actions_init(&files) != 0) {
        return -1;
    }
    if (posix_spawnattr_init(&attributes) != 0) {
        posix_spawn_file_actions_destroy(&files);
        return -1;
    }
    // Its own session: a Ctrl+C or a hang-up meant for the program does not cut a notification
    // short. Standard error stays ours, for the notifier's own complaints.
    sigset_t noSignals;
    sigemptyset(&noSignals);
    sigset_t defaults;
    sigemptyset(&defaults);
    sigaddset(&defaults, SIGPIPE);
    bool ready =
        posix_spawn_file_actions_addopen(&files, STDIN_FILENO, "/dev/null", O_RDONLY, 0) == 0 &&
        posix_spawn_file_actions_addopen(&files, STDOUT_FILENO, "/dev/null", O_WRONLY, 0) == 0 &&
        posix_spawnattr_setsigmask(&attributes, &noSignals) == 0 &&
        posix_spawnattr_setsigdefault(&attributes, &defaults) == 0 &&
        posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSID | POSIX_SPAWN_SETSIGMASK |
                                                  POSIX_SPAWN_SETSIGDEF) == 0;
    pid_t pid = -1;
    if (ready) {
        ready =
            ::posix_spawn(&pid, path.constData(), &files, &attributes, argv.data(), environ) == 0;
    }
    posix_spawnattr_destroy(&attributes);
    posix_spawn_file_actions_destroy(&files);
    if (!ready) {
        return -1;
    }

    // Waiting for the end is left to the main loop: a descriptor that becomes readable when the
    // child ends, or, on kernels without one, a look every 100 ms.
    const int pidfd = openPidfd(pid);
    if (pidfd >= 0) {
        auto* watch = new QSocketNotifier(pidfd, QSocketNotifier::Read, context);
        QObject::connect(watch, &QSocketNotifier::activated, watch,
                         [watch, pid, pidfd, onEnded = std::move(onEnded)] {
                             if (!reaped(pid)) {
                                 return;
                             }
                             watch->setEnabled(false);
                             watch->deleteLater();
                             ::close(pidfd);
                             onEnded();
                         });
        return pid;
    }
    auto* poll = new QTimer(context);
    QObject::connect(poll, &QTimer::timeout, poll, [poll, pid, onEnded = std::move(onEnded)] {
        if (!reaped(pid)) {
            return;
        }
        poll->stop();
        poll->deleteLater();
        onEnded();
    });
    poll->start(100);
    return pid;
}

} // namespace veltrane
