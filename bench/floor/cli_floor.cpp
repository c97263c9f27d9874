// The floor of `veltrane status`: the smallest Qt Core program that opens the service's two
// pipes and makes the same requests (service info, user, routes, the Holonode list, the
// services), with none of the client's code: plain sockets, envelopes written by hand, replies
// matched by their request id and counted. With --bare it only makes its QCoreApplication and
// ends (the floor of resident memory); with --idle it then waits until it is killed.
//
//   bench_cli_floor [--bare] [--idle]        sockets in $VELTRANE_PIPE_DIR

#include <QByteArray>
#include <QCoreApplication>
#include <QString>
#include <QStringList>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace {

int openPipe(const QByteArray& path) {
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strncpy(address.sun_path, path.constData(), sizeof(address.sun_path) - 1);
    if (fd < 0 || ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0) {
        return -1;
    }
    return fd;
}

QByteArray utf16Line(const QString& text) {
    const QString line = text + QStringLiteral("\r\n");
    return QByteArray(reinterpret_cast<const char*>(line.utf16()), line.size() * 2);
}

} // namespace

int main(int argc, char* argv[]) {
    QCoreApplication app(argc, argv);
    const QStringList args = QCoreApplication::arguments();
    if (args.contains(QStringLiteral("--bare"))) {
        if (args.contains(QStringLiteral("--idle"))) {
            ::pause();
        }
        return 0;
    }
    const QByteArray dir = qgetenv("VELTRANE_PIPE_DIR");
    const int tx = openPipe(dir + "/veltraned_tx");
    const int rx = openPipe(dir + "/veltraned_rx");
    if (tx < 0 || rx < 0) {
        std::fprintf(stderr, "bench_cli_floor: cannot open the pipes in %s\n", dir.constData());
        return 3;
    }
    const char* requests[][2] = {
        {"get_service_info", "{}"},
        {"get_platform_user_info", "{}"},
        {"get_all_routes", "{}"},
        {"get_nodes_list", "{\"type\":\"holonode\"}"},
        {"get_user_services_accesses", "{}"},
    };
    QByteArray out;
    int id = 0;
    for (const auto& [name, payload] : requests) {
        out += utf16Line(QStringLiteral("{\"reqId\":\"floor-%1\",\"type\":\"procedure\","
                                        "\"procedure\":\"%2\",\"data\":%3}")
                             .arg(++id)
                             .arg(QLatin1String(name), QLatin1String(payload)));
    }
    if (::write(rx, out.constData(), static_cast<size_t>(out.size())) != out.size()) {
        return 1;
    }
    // Replies are UTF-16 lines; each of ours carries "floor-N" once.
    QByteArray in;
    int answered = 0;
    char buffer[65536];
    while (answered < id) {
        const ssize_t n = ::read(tx, buffer, sizeof(buffer));
        if (n <= 0) {
            return 1;
        }
        in.append(buffer, n);
        const qsizetype whole = in.size() & ~qsizetype(1);
        const QString text = QString::fromUtf16(reinterpret_cast<const char16_t*>(in.constData()),
                                                whole / 2);
        answered = static_cast<int>(text.count(QStringLiteral("\"reqId\":\"floor-")));
    }
    std::printf("%d replies\n", answered);
    return 0;
}
