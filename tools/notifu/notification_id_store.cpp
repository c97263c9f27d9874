#include "notification_id_store.h"

#include <QFile>
#include <algorithm>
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

NotificationIdStore::Kept NotificationIdStore::read() const {
    if (_path.isEmpty()) {
        return {};
    }
    const QByteArray name = QFile::encodeName(_path);
    const int fd = ::open(name.constData(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) {
        return {};
    }
    struct stat info {};
    char text[128] = {};
    ssize_t got = -1;
    // Only a small regular file of our own is believed: another user's file in a shared folder
    // must not steer which notification we replace.
    if (::fstat(fd, &info) == 0 && S_ISREG(info.st_mode) && info.st_uid == ::getuid() &&
        info.st_size < static_cast<off_t>(sizeof text)) {
        got = ::read(fd, text, sizeof text - 1);
    }
    ::close(fd);
    if (got <= 0) {
        return {};
    }
    const QList<QByteArray> fields =
        QByteArray(text, static_cast<int>(got)).simplified().split(' ');
    bool ok = false;
    const unsigned id = fields.value(0).toUInt(&ok);
    // A unique name starts with ':'; a file of an older notifu (the id alone) names no server.
    if (!ok || id == 0 || fields.size() != 3 || !fields.at(1).startsWith(':') ||
        fields.at(2).isEmpty()) {
        return {};
    }
    return {id, QString::fromLatin1(fields.at(1)), QString::fromLatin1(fields.at(2))};
}

unsigned NotificationIdStore::idFor(const QString& server, const QString& bus) const {
    if (server.isEmpty() || bus.isEmpty()) {
        return 0;
    }
    const Kept kept = read();
    return kept.server == server && kept.bus == bus ? kept.id : 0;
}

QString NotificationIdStore::write(const Kept& kept) const {
    if (_path.isEmpty()) {
        return {};
    }
    const QByteArray name = QFile::encodeName(_path);
    // Names with blanks or line breaks cannot be read back: keep nothing rather than a puzzle.
    const auto plain = [](const QString& text) {
        return !text.isEmpty() && text.size() < 48 &&
               std::none_of(text.begin(), text.end(), [](QChar c) { return c.isSpace(); });
    };
    if (kept.id == 0 || !plain(kept.server) || !plain(kept.bus)) {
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
    // Well under the reader's limit: a 10-digit id, a unique name and a 32-digit bus id.
    const QByteArray text = QByteArray::number(kept.id) + ' ' + kept.server.toLatin1() + ' ' +
                            kept.bus.toLatin1() + '\n';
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
