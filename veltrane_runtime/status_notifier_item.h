#pragma once

#include <QByteArray>
#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusObjectPath>
#include <QDBusVariant>
#include <QList>
#include <QMetaType>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QVariantMap>
#include <memory>

class QDBusServiceWatcher;

namespace veltrane {

class StatusNotifierItemAdaptor;
class DBusMenuAdaptor;

// An icon in the desktop's panel (system tray), spoken over D-Bus as a StatusNotifierItem with
// its menu as a com.canonical.dbusmenu object, so the program needs no widget toolkit for it.
//
//   StatusNotifierItem item(QStringLiteral("veltrane-ilvex"));
//   item.setIcon(QStringLiteral("veltrane-ilvex-connected"), pixmaps);
//   item.setMenu({{tr("Show window")}, {}, {tr("Quit")}});
//   connect(&item, &StatusNotifierItem::menuTriggered, ...);
//   item.start();
//
// start() connects to the session bus on a thread of its own, since the bus's handshake blocks
// and a session bus that takes the connection but never answers would hold the window for
// libdbus's 25 s. Once connected the item serves its object, takes a bus name of its own and
// registers with the panel's StatusNotifierWatcher, now and whenever a watcher (re)appears.
// Without a session bus or without a watcher nothing shows and nothing fails; every call to a
// setter just keeps the state for the moment it does show.
class StatusNotifierItem : public QObject {
    Q_OBJECT

public:
    // One size of an icon: ARGB32 pixels in network byte order, as the protocol has them.
    struct Pixmap {
        int width = 0;
        int height = 0;
        QByteArray argb;
    };
    struct MenuEntry {
        QString label; // empty: a separator
        bool enabled = true;
    };
    enum class Status { Passive, Active, NeedsAttention };

    explicit StatusNotifierItem(QString id, QObject* parent = nullptr);
    ~StatusNotifierItem() override;

    void start();

    void setTitle(const QString& title);
    void setStatus(Status status);
    // `name` is looked up in the icon theme; the pixmaps serve where it is not installed.
    // Also the attention icon, shown instead while the status is NeedsAttention.
    void setIcon(const QString& name, const QList<Pixmap>& pixmaps);
    void setToolTip(const QString& title, const QString& text);
    // Replaces the menu; menuTriggered names an entry by its position here.
    void setMenu(const QList<MenuEntry>& entries);

    // True once the watcher took the registration (until it goes away).
    bool isRegistered() const { return _registered; }
    // The bus name the item is served under, empty before it is connected.
    QString serviceName() const { return _serviceName; }

    // True while a connection attempt to the session bus has not come back. The program's exit
    // must then not wait for Qt's D-Bus thread, which is stuck in that handshake.
    static bool connectionPending();

    static const QString itemPath;
    static const QString menuPath;

signals:
    // The icon's primary click.
    void activated();
    void menuTriggered(int index);
    void registeredChanged(bool registered);
    // There is no session bus: no panel can ever show the icon.
    void sessionBusMissing();

private:
    friend class StatusNotifierItemAdaptor;
    friend class DBusMenuAdaptor;

    void busReady(bool connected);
    void registerWithWatcher();
    void setRegistered(bool registered);
    QString statusName() const;

    QString _itemId;
    QString _title;
    Status _status = Status::Active;
    QString _iconName;
    QList<Pixmap> _pixmaps;
    QString _toolTipTitle;
    QString _toolTipText;
    QList<MenuEntry> _menu;
    uint _menuRevision = 1;

    bool _started = false;
    bool _registered = false;
    QString _serviceName;
    std::unique_ptr<QDBusConnection> _bus;
    QObject* _itemObject = nullptr;
    QObject* _menuObject = nullptr;
    StatusNotifierItemAdaptor* _itemAdaptor = nullptr;
    DBusMenuAdaptor* _menuAdaptor = nullptr;
    QDBusServiceWatcher* _watcher = nullptr;
};

// The wire types of the two interfaces, with their D-Bus marshalling.
struct SniToolTip {
    QString iconName;
    QList<StatusNotifierItem::Pixmap> pixmaps;
    QString title;
    QString text;
};
struct DBusMenuLayoutItem {
    int id = 0;
    QVariantMap properties;
    QList<DBusMenuLayoutItem> children;
};
struct DBusMenuItem {
    int id = 0;
    QVariantMap properties;
};
struct DBusMenuItemKeys {
    int id = 0;
    QStringList properties;
};
struct DBusMenuEvent {
    int id = 0;
    QString eventId;
    QDBusVariant data;
    uint timestamp = 0;
};
using SniPixmapList = QList<StatusNotifierItem::Pixmap>;
using DBusMenuItemList = QList<DBusMenuItem>;
using DBusMenuItemKeysList = QList<DBusMenuItemKeys>;
using DBusMenuEventList = QList<DBusMenuEvent>;

QDBusArgument& operator<<(QDBusArgument& arg, const StatusNotifierItem::Pixmap& pixmap);
const QDBusArgument& operator>>(const QDBusArgument& arg, StatusNotifierItem::Pixmap& pixmap);
QDBusArgument& operator<<(QDBusArgument& arg, const SniToolTip& tip);
const QDBusArgument& operator>>(const QDBusArgument& arg, SniToolTip& tip);
QDBusArgument& operator<<(QDBusArgument& arg, const DBusMenuLayoutItem& item);
const QDBusArgument& operator>>(const QDBusArgument& arg, DBusMenuLayoutItem& item);
QDBusArgument& operator<<(QDBusArgument& arg, const DBusMenuItem& item);
const QDBusArgument& operator>>(const QDBusArgument& arg, DBusMenuItem& item);
QDBusArgument& operator<<(QDBusArgument& arg, const DBusMenuItemKeys& item);
const QDBusArgument& operator>>(const QDBusArgument& arg, DBusMenuItemKeys& item);
QDBusArgument& operator<<(QDBusArgument& arg, const DBusMenuEvent& event);
const QDBusArgument& operator>>(const QDBusArgument& arg, DBusMenuEvent& event);

// Registers the types above with Qt's D-Bus type system (once; any thread).
void registerStatusNotifierTypes();

} // namespace veltrane

Q_DECLARE_METATYPE(veltrane::StatusNotifierItem::Pixmap)
Q_DECLARE_METATYPE(veltrane::SniToolTip)
Q_DECLARE_METATYPE(veltrane::DBusMenuLayoutItem)
Q_DECLARE_METATYPE(veltrane::DBusMenuItem)
Q_DECLARE_METATYPE(veltrane::DBusMenuItemKeys)
Q_DECLARE_METATYPE(veltrane::DBusMenuEvent)
