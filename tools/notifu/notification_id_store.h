#pragma once

#include <QString>
#include <utility>

// The id the notification server gave our last notification, kept between runs of notifu so
// that the next one replaces it. It lives in a file of the user's private runtime folder
// ($XDG_RUNTIME_DIR/veltrane-ilvex.notification-id, mode 0600), written whole by a rename so
// a reader never sees half of it.
//
// An id means something only to the server that gave it: a server that restarts hands the same
// numbers out again, to other programs. So the id is kept with the unique bus name of the server
// that gave it and the id of the bus itself ("7 :1.42 1b5e..."), and is used only while that
// same server holds the notification name on that same bus.
//
// Anything odd reads as "no last notification": no runtime folder, no file, a file that is not
// ours, a symbolic link, text that is not an id and two names. The worst that can happen then is
// one popup more, never a lost notification or someone else's replaced.
class NotificationIdStore {
public:
    struct Kept {
        unsigned id = 0;
        QString server; // the unique name of the server that gave it (":1.42")
        QString bus;    // the bus's own id (org.freedesktop.DBus.GetId)
    };

    // The file under $XDG_RUNTIME_DIR; empty when that is not set (nothing is kept then).
    NotificationIdStore();
    explicit NotificationIdStore(QString path)
        : _path(std::move(path)) {}

    const QString& path() const { return _path; }
    // What is kept, or an empty Kept (id 0).
    Kept read() const;
    // The kept id if `server` on `bus` gave it, else 0.
    unsigned idFor(const QString& server, const QString& bus) const;
    // Keeps `kept` (an id of 0 forgets it). Empty when done, else what went wrong.
    QString write(const Kept& kept) const;

private:
    QString _path;
};
