/*
 * Turns a Unix signal into a callback on the Qt event loop. The signal handler writes the signal
 * number as one byte into a socket pair; a notifier on the other end reads it and runs the
 * callback, where ordinary code is allowed again.
 */
#include "veltrane_client/termination_signals.h"

#include "veltrane_log/logger.h"

#include <QCoreApplication>
#include <QSocketNotifier>

#ifdef Q_OS_UNIX
#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>
#endif

namespace veltrane {

#ifdef Q_OS_UNIX
namespace {

int g_signalSocket[2] = {-1, -1};

// Runs in the middle of whatever was interrupted, so it keeps to async-signal-safe calls and puts
// errno back for that code.
extern "C" void onTerminationSignal(int signal) {
    const int saved = errno;
    const char byte = static_cast<char>(signal);
    // Nothing to do when the socket is full: a close is already on its way.
    [[maybe_unused]] const auto written = ::write(g_signalSocket[0], &byte, 1);
    errno = saved;
}

} // namespace

bool handleTerminationSignals(std::function<void()> onSignal) {
    if (g_signalSocket[0] >= 0) {
        return false;
    }
    // Non-blocking, so that a full buffer makes the write fail at once instead of hanging the
    // handler.
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0, g_signalSocket) != 0) {
        logger().error(QStringLiteral("Cannot watch for termination signals: ") +
                       QString::fromLocal8Bit(std::strerror(errno)));
        return false;
    }
    auto* notifier =
        new QSocketNotifier(g_signalSocket[1], QSocketNotifier::Read, QCoreApplication::instance());
    QObject::connect(
        notifier, &QSocketNotifier::activated, notifier, [onSignal = std::move(onSignal)] {
            char bytes[16];
            const auto count = ::read(g_signalSocket[1], bytes, sizeof bytes);
            // A failed read gives -1 and skips the loop. SIGINT followed by SIGTERM may arrive as
            // bytes 2 and 15 in one read, which calls onSignal twice.
            for (ssize_t i = 0; i < count; ++i) {
                logger().info(QStringLiteral("Signal %1: closing").arg(static_cast<int>(bytes[i])));
                onSignal();
            }
        });
    // Installed last, once the socket pair and its reader exist.
    struct sigaction action {};
    action.sa_handler = onTerminationSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (const int signal : {SIGTERM, SIGINT, SIGHUP}) {
        if (::sigaction(signal, &action, nullptr) != 0) {
            logger().error(QStringLiteral("Cannot handle signal %1").arg(signal));
            return false;
        }
    }
    return true;
}
#else
bool handleTerminationSignals(std::function<void()>) {
    return false;
}
#endif

} // namespace veltrane
