/*
 * Reads answers a line at a time, either from standard input or from the controlling terminal,
 * which is opened afresh for each question and closed afterwards. For a secret, echo is switched
 * off around the read, and the old settings are also kept in two globals so that a signal handler
 * can put them back. Those globals hold one prompt's state, so secret prompts must not overlap.
 */
#include "veltrane_cli/cli_terminal.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <fcntl.h>
#include <string>
#include <termios.h>
#include <unistd.h>

namespace veltrane::cli {

namespace {

// The terminal's settings while echo is off, for the signal handler: a Ctrl+C at the password
// prompt must not leave the terminal silent.
int gEchoFd = -1;
termios gSaved{};

void restoreEchoAndDie(int signal) {
    if (gEchoFd >= 0) {
        ::tcsetattr(gEchoFd, TCSAFLUSH, &gSaved);
    }
    // The signal is blocked while its own handler runs, so the raised one takes the default
    // action, ending the program, only after this function returns.
    std::signal(signal, SIG_DFL);
    std::raise(signal);
}

// One line from `fd`, without its line end; nothing at the end of the input before any byte.
std::optional<std::string> readLine(int fd) {
    std::string line;
    char c = 0;
    for (;;) {
        // Reading single bytes leaves whatever follows the newline for the next call.
        const ssize_t n = ::read(fd, &c, 1);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            if (line.empty()) {
                return std::nullopt;
            }
            break;
        }
        if (c == '\n') {
            break;
        }
        line.push_back(c);
    }
    // "ab\r\n" gives "ab", and a bare "\n" gives an empty string, not nullopt.
    if (!line.empty() && line.back() == '\r') {
        line.pop_back();
    }
    return line;
}

class Terminal {
public:
    Terminal()
        : _fd(::open("/dev/tty", O_RDWR | O_CLOEXEC | O_NOCTTY)) {}
    ~Terminal() {
        if (_fd >= 0) {
            ::close(_fd);
        }
    }
    int fd() const { return _fd; }

private:
    int _fd;
};

} // namespace

bool Prompter::hasTerminal() {
    return Terminal().fd() >= 0;
}

bool stdoutIsTerminal() {
    return ::isatty(STDOUT_FILENO) == 1;
}

std::optional<QString> Prompter::ask(const QString& prompt, bool secret) const {
    if (_fromStdin) {
        const auto line = readLine(STDIN_FILENO);
        return line ? std::optional<QString>(QString::fromStdString(*line)) : std::nullopt;
    }
    const Terminal terminal;
    if (terminal.fd() < 0) {
        return std::nullopt;
    }
    const QByteArray shown = prompt.toLocal8Bit();
    (void)!::write(terminal.fd(), shown.constData(), static_cast<size_t>(shown.size()));

    termios saved{};
    const bool hide = secret && ::tcgetattr(terminal.fd(), &saved) == 0;
    struct sigaction previous[3];
    const int kSignals[3] = {SIGINT, SIGTERM, SIGHUP};
    if (hide) {
        gSaved = saved;
        gEchoFd = terminal.fd();
        struct sigaction action {};
        action.sa_handler = restoreEchoAndDie;
        sigemptyset(&action.sa_mask);
        // The handlers go in before echo is turned off, so that a signal from then on finds
        // settings to restore.
        for (int i = 0; i < 3; ++i) {
            ::sigaction(kSignals[i], &action, &previous[i]);
        }
        termios quiet = saved;
        quiet.c_lflag &= ~static_cast<tcflag_t>(ECHO);
        // ECHONL still shows the user's Enter, so later output starts on a new line.
        quiet.c_lflag |= ECHONL;
        ::tcsetattr(terminal.fd(), TCSAFLUSH, &quiet);
    }
    const auto line = readLine(terminal.fd());
    if (hide) {
        ::tcsetattr(terminal.fd(), TCSAFLUSH, &saved);
        gEchoFd = -1;
        for (int i = 0; i < 3; ++i) {
            ::sigaction(kSignals[i], &previous[i], nullptr);
        }
    }
    if (!line) {
        return std::nullopt;
    }
    return QString::fromLocal8Bit(QByteArray::fromStdString(*line));
}

} // namespace veltrane::cli
