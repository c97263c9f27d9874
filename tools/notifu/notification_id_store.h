#pragma once

#include <QString>
#include <utility>

// The id the notification server gave our last notification, kept between runs of notifu so
// that the next one replaces it. It lives in a file of the user's private runtime folder
// ($XDG_RUNTIME_DIR/veltrane-ilvex.notification-id, mode 0600), written whole by a rename so
// a reader never sees half of it.
//
// Anything odd reads as "no last notification" (0): no runtime folder, no file, a file that is
// not ours, a symbolic link, text that is not a number. The worst that can happen then is one
// popup more, never a lost notification.
class NotificationIdStore {
public:
    // The file under $XDG_RUNTIME_DIR; empty when that is not set (nothing is kept then).
    NotificationIdStore();
    explicit NotificationIdStore(QString path)
        : _path(std::move(path)) {}

    const QString& path() const { return _path; }
    // The kept id, or 0.
    unsigned read() const;
    // Keeps `id` (0 forgets it). Empty when done, else what went wrong.
    QString write(unsigned id) const;

private:
    QString _path;
};
