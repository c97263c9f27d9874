#include "notification_id_store.h"

#include <QFile>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

NotificationIdStore::NotificationIdStore() {
    const QByteArray runtime = qgetenv("XDG_RUNTIME_DIR");
    // The runtime folder must be an absolute path; a relative one would put the file wherever
    // the program happened to be started.
    if (runtime.startsWith('/')) {
        _path = QFile::decodeName(runtime) + QStringLiteral("/veltrane-ilvex.notification-id");
    }
}

unsigned NotificationIdStore::read() const {
    if (_path.isEmpty()) {
        return 0;
    }
    const QByteArray name = QFile::encodeName(_path);
    const int fd = ::open(name.constData(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) {
        return 0;
    }
    struct stat info {};
    char text[24] = {};
    ssize_t got = -1;
    // Only a small regular file of our own is believed: another user's file in a shared folder
    // must not steer which notification we replace.
    if (::fstat(fd, &info) == 0 && S_ISREG(info.st_mode) && info.st_uid == ::getuid() &&
        info.st_size < static_cast<off_t>(sizeof text)) {
        got = ::read(fd, text, sizeof text - 1);
    }
    ::close(fd);
    if (got <= 0) {
        return 0;
    }
    const QByteArray digits = QByteArray(text, static_cast<int>(got)).trimmed();
    bool ok = false;
    const unsigned id = digits.toUInt(&ok);
    return ok ? id : 0;
}

QString NotificationIdStore::write(unsigned id) const {
    if (_path.isEmpty()) {
        return {};
    }
    const QByteArray name = QFile::encodeName(_path);
    if (id == 0) {
        ::unlink(name.constData());
        return {};
    }
    QByteArray temporary = name + ".XXXXXX";
    // mkstemp makes the file 0600 whatever the umask.
    const int fd = ::mkstemp(temporary.data());
    if (fd < 0) {
        return QStringLiteral("cannot keep the notification id in %1: %2")
            .arg(_path, QString::fromLocal8Bit(std::strerror(errno)));
    }
    const QByteArray text = QByteArray::number(id) + '\n';
    const bool written = ::write(fd, text.constData(), size_t(text.size())) == text.size();
    const int writeError = errno;
    ::close(fd);
    if (!written || ::rename(temporary.constData(), name.constData()) != 0) {
        const int error = written ? errno : writeError;
        ::unlink(temporary.constData());
        return QStringLiteral("cannot keep the notification id in %1: %2")
            .arg(_path, QString::fromLocal8Bit(std::strerror(error)));
    }
    return {};
}
