#pragma once

#include "veltrane_models/route_model.h"
#include "veltrane_runtime/status_notifier_item.h"

#include <QHash>
#include <QObject>
#include <QPointer>
#include <QQuickWindow>

namespace veltrane {

// The program's icon in the desktop's panel: the privacy route's state at a glance (one icon for
// disconnected, one for on the way up, down or back, one for connected), the Access page's
// status text as its tooltip, and a menu with "Show window", the Access page's Connect or
// Disconnect, and Quit.
//
// It is made once per process, after the window has drawn its first frame, so that it costs
// the start-up nothing; without a panel that shows such icons it shows nothing and changes
// nothing. The menu's entries do exactly what the window's own controls do: the Access page's
// main button (with its rules and its alerts in the window) and the window's close sequence.
class TrayIcon : public QObject {
    Q_OBJECT

public:
    enum class Look { disconnected, connecting, connected };
    // The menu's entries by position.
    enum Entry { showWindow = 0, connectOrDisconnect = 2, quit = 4 };

    static TrayIcon& instance();

    // Starts the icon once `window` has put its first frame on the screen (at once if it has
    // started already).
    void startAfterFirstFrame(QQuickWindow* window);
    // Starts the icon now: a window that starts hidden draws no first frame.
    void startNow() { start(); }
    bool isStarted() const { return _started; }
    StatusNotifierItem& item() { return _item; }

    static Look lookFor(UserRouteStatus status);
    static QString iconName(Look look);
    // The decisions, read from the state holders.
    Look look() const;
    QString toolTip() const;
    bool connectEnabled() const;
    QList<StatusNotifierItem::MenuEntry> menu() const;

    // A menu entry chosen in the panel.
    void trigger(int index);

signals:
    // The icon has been made (after the first frame).
    void started();

private:
    TrayIcon();
    void start();
    void update();
    QList<StatusNotifierItem::Pixmap> pixmaps(Look look);

    StatusNotifierItem _item;
    bool _started = false;
    QMetaObject::Connection _firstFrame;
    QHash<int, QList<StatusNotifierItem::Pixmap>> _pixmaps;
};

} // namespace veltrane
