#include "veltrane_runtime/status_notifier_item.h"

#include "veltrane_log/logger.h"
#include "veltrane_runtime/session_bus.h"

#include <QCoreApplication>
#include <QDBusAbstractAdaptor>
#include <QDBusConnectionInterface>
#include <QDBusContext>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDBusServiceWatcher>
#include <algorithm>

namespace veltrane {

namespace {
const QString kWatcherService = QStringLiteral("org.kde.StatusNotifierWatcher");
const QString kWatcherPath = QStringLiteral("/StatusNotifierWatcher");
// The D-Bus daemon's flag: fail rather than wait in line for a name somebody else holds.
constexpr uint kNameDoNotQueue = 4;
constexpr uint kNamePrimaryOwner = 1;

QString prefixed(const QString& text) {
    return QStringLiteral("Panel icon: ") + text;
}
} // namespace

const QString StatusNotifierItem::itemPath = QStringLiteral("/StatusNotifierItem");
const QString StatusNotifierItem::menuPath = QStringLiteral("/MenuBar");

// ---- wire types ------------------------------------------------------------------------------

QDBusArgument& operator<<(QDBusArgument& arg, const StatusNotifierItem::Pixmap& pixmap) {
    arg.beginStructure();
    arg << pixmap.width << pixmap.height << pixmap.argb;
    arg.endStructure();
    return arg;
}
const QDBusArgument& operator>>(const QDBusArgument& arg, StatusNotifierItem::Pixmap& pixmap) {
    arg.beginStructure();
    arg >> pixmap.width >> pixmap.height >> pixmap.argb;
    arg.endStructure();
    return arg;
}
QDBusArgument& operator<<(QDBusArgument& arg, const SniToolTip& tip) {
    arg.beginStructure();
    arg << tip.iconName << tip.pixmaps << tip.title << tip.text;
    arg.endStructure();
    return arg;
}
const QDBusArgument& operator>>(const QDBusArgument& arg, SniToolTip& tip) {
    arg.beginStructure();
    arg >> tip.iconName >> tip.pixmaps >> tip.title >> tip.text;
    arg.endStructure();
    return arg;
}
// A layout node is (ia{sv}av): its children travel as variants holding nodes of the same kind.
QDBusArgument& operator<<(QDBusArgument& arg, const DBusMenuLayoutItem& item) {
    arg.beginStructure();
    arg << item.id << item.properties;
    arg.beginArray(qMetaTypeId<QDBusVariant>());
    for (const DBusMenuLayoutItem& child : item.children) {
        arg << QDBusVariant(QVariant::fromValue(child));
    }
    arg.endArray();
    arg.endStructure();
    return arg;
}
const QDBusArgument& operator>>(const QDBusArgument& arg, DBusMenuLayoutItem& item) {
    arg.beginStructure();
    arg >> item.id >> item.properties;
    item.children.clear();
    arg.beginArray();
    while (!arg.atEnd()) {
        QDBusVariant variant;
        arg >> variant;
        const QVariant value = variant.variant();
        DBusMenuLayoutItem child;
        if (value.canConvert<QDBusArgument>()) {
            value.value<QDBusArgument>() >> child;
        } else {
            child = value.value<DBusMenuLayoutItem>();
        }
        item.children << child;
    }
    arg.endArray();
    arg.endStructure();
    return arg;
}
QDBusArgument& operator<<(QDBusArgument& arg, const DBusMenuItem& item) {
    arg.beginStructure();
    arg << item.id << item.properties;
    arg.endStructure();
    return arg;
}
const QDBusArgument& operator>>(const QDBusArgument& arg, DBusMenuItem& item) {
    arg.beginStructure();
    arg >> item.id >> item.properties;
    arg.endStructure();
    return arg;
}
QDBusArgument& operator<<(QDBusArgument& arg, const DBusMenuItemKeys& item) {
    arg.beginStructure();
    arg << item.id << item.properties;
    arg.endStructure();
    return arg;
}
const QDBusArgument& operator>>(const QDBusArgument& arg, DBusMenuItemKeys& item) {
    arg.beginStructure();
    arg >> item.id >> item.properties;
    arg.endStructure();
    return arg;
}
QDBusArgument& operator<<(QDBusArgument& arg, const DBusMenuEvent& event) {
    arg.beginStructure();
    arg << event.id << event.eventId << event.data << event.timestamp;
    arg.endStructure();
    return arg;
}
const QDBusArgument& operator>>(const QDBusArgument& arg, DBusMenuEvent& event) {
    arg.beginStructure();
    arg >> event.id >> event.eventId >> event.data >> event.timestamp;
    arg.endStructure();
    return arg;
}

void registerStatusNotifierTypes() {
    // Once per process, from whichever thread comes first (a function's static is made once).
    static const bool registered = [] {
        qDBusRegisterMetaType<StatusNotifierItem::Pixmap>();
        qDBusRegisterMetaType<SniPixmapList>();
        qDBusRegisterMetaType<SniToolTip>();
        qDBusRegisterMetaType<DBusMenuLayoutItem>();
        qDBusRegisterMetaType<DBusMenuItem>();
        qDBusRegisterMetaType<DBusMenuItemList>();
        qDBusRegisterMetaType<DBusMenuItemKeys>();
        qDBusRegisterMetaType<DBusMenuItemKeysList>();
        qDBusRegisterMetaType<DBusMenuEvent>();
        qDBusRegisterMetaType<DBusMenuEventList>();
        // Qt D-Bus finds a slot's or signal's argument types by the names moc wrote, and moc
        // writes the aliases: each needs its own name, or the method is left out of the object
        // ("Skipped method") and a panel calling it gets UnknownMethod.
        qRegisterMetaType<SniPixmapList>("veltrane::SniPixmapList");
        qRegisterMetaType<DBusMenuItemList>("veltrane::DBusMenuItemList");
        qRegisterMetaType<DBusMenuItemKeysList>("veltrane::DBusMenuItemKeysList");
        qRegisterMetaType<DBusMenuEventList>("veltrane::DBusMenuEventList");
        return true;
    }();
    Q_UNUSED(registered);
}

// ---- the item's interface --------------------------------------------------------------------

class StatusNotifierItemAdaptor : public QDBusAbstractAdaptor {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.kde.StatusNotifierItem")
    Q_PROPERTY(QString Category READ category)
    Q_PROPERTY(QString Id READ id)
    Q_PROPERTY(QString Title READ title)
    Q_PROPERTY(QString Status READ status)
    Q_PROPERTY(int WindowId READ windowId)
    Q_PROPERTY(QString IconThemePath READ iconThemePath)
    Q_PROPERTY(QString IconName READ iconName)
    Q_PROPERTY(veltrane::SniPixmapList IconPixmap READ iconPixmap)
    Q_PROPERTY(QString OverlayIconName READ empty)
    Q_PROPERTY(veltrane::SniPixmapList OverlayIconPixmap READ noPixmaps)
    Q_PROPERTY(QString AttentionIconName READ iconName)
    Q_PROPERTY(veltrane::SniPixmapList AttentionIconPixmap READ iconPixmap)
    Q_PROPERTY(QString AttentionMovieName READ empty)
    Q_PROPERTY(veltrane::SniToolTip ToolTip READ toolTip)
    Q_PROPERTY(bool ItemIsMenu READ itemIsMenu)
    Q_PROPERTY(QDBusObjectPath Menu READ menu)

public:
    StatusNotifierItemAdaptor(QObject* object, StatusNotifierItem* item)
        : QDBusAbstractAdaptor(object)
        , _item(item) {}

    QString category() const { return QStringLiteral("ApplicationStatus"); }
    QString id() const { return _item->_itemId; }
    QString title() const { return _item->_title; }
    QString status() const { return _item->statusName(); }
    int windowId() const { return 0; }
    QString iconThemePath() const { return {}; }
    QString iconName() const { return _item->_iconName; }
    SniPixmapList iconPixmap() const { return _item->_pixmaps; }
    QString empty() const { return {}; }
    SniPixmapList noPixmaps() const { return {}; }
    SniToolTip toolTip() const {
        return {QString(), {}, _item->_toolTipTitle, _item->_toolTipText};
    }
    bool itemIsMenu() const { return false; }
    QDBusObjectPath menu() const { return QDBusObjectPath(StatusNotifierItem::menuPath); }

public slots:
    // The panel calls these from its own event handling: act later, answer now.
    void Activate(int, int) {
        QMetaObject::invokeMethod(_item, &StatusNotifierItem::activated, Qt::QueuedConnection);
    }
    void SecondaryActivate(int, int) {}
    // The menu is ours to draw only where the panel does not read it over dbusmenu.
    void ContextMenu(int, int) {}
    void Scroll(int, const QString&) {}

signals:
    void NewTitle();
    void NewIcon();
    void NewAttentionIcon();
    void NewOverlayIcon();
    void NewToolTip();
    void NewStatus(const QString& status);

private:
    StatusNotifierItem* _item;
};

// ---- the menu's interface --------------------------------------------------------------------

// The object the menu is served on. Qt D-Bus hands an adaptor's calls their context (the
// message, the way to answer with an error) through the object the adaptor belongs to.
class DBusMenuObject : public QObject, public QDBusContext {
    Q_OBJECT

public:
    using QObject::QObject;
    // Answers the call in progress with an error; the slot's own return value is then dropped.
    void refuse(const QString& what) {
        if (calledFromDBus()) {
            sendErrorReply(QDBusError::InvalidArgs, what);
        }
    }
};

// com.canonical.dbusmenu as libdbusmenu's client (Xfce, MATE, Unity panels and the GNOME
// extension) and Qt's own hosts (KDE, LXQt) speak it: the grouped calls EventGroup and
// AboutToShowGroup beside the single ones, and the two signals. An id that is not in the menu is
// refused with an error rather than passed over in silence, as the protocol has it.
class DBusMenuAdaptor : public QDBusAbstractAdaptor {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "com.canonical.dbusmenu")
    Q_PROPERTY(uint Version READ version)
    Q_PROPERTY(QString TextDirection READ textDirection)
    Q_PROPERTY(QString Status READ status)
    Q_PROPERTY(QStringList IconThemePath READ iconThemePath)

public:
    DBusMenuAdaptor(DBusMenuObject* object, StatusNotifierItem* item)
        : QDBusAbstractAdaptor(object)
        , _object(object)
        , _item(item) {}

    uint version() const { return 3; }
    // All five languages of the program run left to right.
    QString textDirection() const { return QStringLiteral("ltr"); }
    QString status() const { return QStringLiteral("normal"); }
    QStringList iconThemePath() const { return {}; }

    // Entry i of the menu has the id i + 1; 0 is the root.
    static QVariantMap properties(const QList<StatusNotifierItem::MenuEntry>& menu, int id) {
        QVariantMap map;
        if (id == 0) {
            map.insert(QStringLiteral("children-display"), QStringLiteral("submenu"));
            return map;
        }
        const auto& entry = menu.at(id - 1);
        if (entry.label.isEmpty()) {
            map.insert(QStringLiteral("type"), QStringLiteral("separator"));
        } else {
            map.insert(QStringLiteral("label"), entry.label);
            map.insert(QStringLiteral("enabled"), entry.enabled);
        }
        map.insert(QStringLiteral("visible"), true);
        return map;
    }
    QVariantMap properties(int id) const { return properties(_item->_menu, id); }
    bool exists(int id) const { return id >= 0 && id <= _item->_menu.size(); }
    static QVariantMap filtered(QVariantMap map, const QStringList& names) {
        if (names.isEmpty()) {
            return map;
        }
        for (auto it = map.begin(); it != map.end();) {
            it = names.contains(it.key()) ? std::next(it) : map.erase(it);
        }
        return map;
    }
    void refuse(const QString& what) { _object->refuse(what); }
    static QString noEntry(int id) { return QStringLiteral("The menu has no entry %1").arg(id); }

    // Acts on one event; false when the id is not in the menu.
    bool handleEvent(int id, const QString& eventId) {
        if (!exists(id)) {
            return false;
        }
        if (eventId != QLatin1String("clicked") || id == 0) {
            return true; // hovered, opened, closed: nothing to do
        }
        const auto& entry = _item->_menu.at(id - 1);
        if (entry.label.isEmpty() || !entry.enabled) {
            return true;
        }
        // After the answer: the action may show the window or end the program.
        QMetaObject::invokeMethod(
            _item, [item = _item, index = id - 1] { Q_EMIT item->menuTriggered(index); },
            Qt::QueuedConnection);
        return true;
    }

public slots:
    uint GetLayout(int parentId, int recursionDepth, const QStringList& propertyNames,
                   veltrane::DBusMenuLayoutItem& layout) {
        layout = {};
        if (!exists(parentId)) {
            refuse(noEntry(parentId));
            return _item->_menuRevision;
        }
        layout.id = parentId;
        layout.properties = filtered(properties(parentId), propertyNames);
        // The menu is flat: only the root has children, and a depth of 0 asks for none.
        if (parentId == 0 && recursionDepth != 0) {
            for (int id = 1; id <= _item->_menu.size(); ++id) {
                layout.children << DBusMenuLayoutItem{
                    id, filtered(properties(id), propertyNames), {}};
            }
        }
        return _item->_menuRevision;
    }
    veltrane::DBusMenuItemList GetGroupProperties(const QList<int>& ids,
                                                  const QStringList& propertyNames) {
        // Ids the menu does not have are left out of the answer, as libdbusmenu's own server
        // does; an empty list asks for every entry.
        DBusMenuItemList items;
        if (ids.isEmpty()) {
            for (int id = 0; id <= _item->_menu.size(); ++id) {
                items << DBusMenuItem{id, filtered(properties(id), propertyNames)};
            }
            return items;
        }
        for (int id : ids) {
            if (exists(id)) {
                items << DBusMenuItem{id, filtered(properties(id), propertyNames)};
            }
        }
        return items;
    }
    QDBusVariant GetProperty(int id, const QString& name) {
        if (!exists(id)) {
            refuse(noEntry(id));
            return QDBusVariant(QString());
        }
        const QVariantMap map = properties(id);
        if (!map.contains(name)) {
            refuse(QStringLiteral("Menu entry %1 has no property '%2'").arg(id).arg(name));
            return QDBusVariant(QString());
        }
        return QDBusVariant(map.value(name));
    }
    void Event(int id, const QString& eventId, const QDBusVariant&, uint) {
        if (!handleEvent(id, eventId)) {
            refuse(noEntry(id));
        }
    }
    // Answers the ids that are not in the menu; an error when none of them is.
    QList<int> EventGroup(const QList<veltrane::DBusMenuEvent>& events) {
        QList<int> idErrors;
        for (const DBusMenuEvent& event : events) {
            if (!handleEvent(event.id, event.eventId)) {
                idErrors << event.id;
            }
        }
        if (!events.isEmpty() && idErrors.size() == events.size()) {
            refuse(QStringLiteral("The menu has none of the entries the events name"));
        }
        return idErrors;
    }
    // The menu is always up to date: nothing needs an update before it is shown.
    bool AboutToShow(int id) {
        if (!exists(id)) {
            refuse(noEntry(id));
        }
        return false;
    }
    QList<int> AboutToShowGroup(const QList<int>& ids, QList<int>& idErrors) {
        idErrors.clear();
        for (int id : ids) {
            if (!exists(id)) {
                idErrors << id;
            }
        }
        if (!ids.isEmpty() && idErrors.size() == ids.size()) {
            refuse(QStringLiteral("The menu has none of the entries asked for"));
        }
        return {};
    }

signals:
    void ItemsPropertiesUpdated(const veltrane::DBusMenuItemList& updatedProps,
                                const veltrane::DBusMenuItemKeysList& removedProps);
    void LayoutUpdated(uint revision, int parent);
    void ItemActivationRequested(int id, uint timestamp);

private:
    DBusMenuObject* _object;
    StatusNotifierItem* _item;
};

// ---- the item --------------------------------------------------------------------------------

StatusNotifierItem::StatusNotifierItem(QString id, QObject* parent)
    : QObject(parent)
    , _itemId(std::move(id)) {}

StatusNotifierItem::~StatusNotifierItem() {
    if (_bus) {
        _bus->unregisterObject(itemPath);
        _bus->unregisterObject(menuPath);
        if (!_serviceName.isEmpty()) {
            // Without waiting: the name goes with the connection at the latest.
            _bus->asyncCall(QDBusMessage::createMethodCall(QStringLiteral("org.freedesktop.DBus"),
                                                           QStringLiteral("/org/freedesktop/DBus"),
                                                           QStringLiteral("org.freedesktop.DBus"),
                                                           QStringLiteral("ReleaseName"))
                            << _serviceName);
        }
    }
}

bool StatusNotifierItem::connectionPending() {
    return session_bus::connectionPending();
}

void StatusNotifierItem::start() {
    if (_started) {
        return;
    }
    _started = true;
    registerStatusNotifierTypes();
    session_bus::connectWithoutWaiting(this, [this](bool connected) { busReady(connected); });
}

void StatusNotifierItem::busReady(bool connected) {
    if (!connected) {
        logger().debug(prefixed(QStringLiteral("no session bus, so no icon in the panel")));
        Q_EMIT sessionBusMissing();
        return;
    }
    _bus = std::make_unique<QDBusConnection>(QDBusConnection::sessionBus());
    _itemObject = new QObject(this);
    auto* menuObject = new DBusMenuObject(this);
    _menuObject = menuObject;
    _itemAdaptor = new StatusNotifierItemAdaptor(_itemObject, this);
    _menuAdaptor = new DBusMenuAdaptor(menuObject, this);
    if (!_bus->registerObject(itemPath, _itemObject, QDBusConnection::ExportAdaptors) ||
        !_bus->registerObject(menuPath, _menuObject, QDBusConnection::ExportAdaptors)) {
        logger().error(prefixed(QStringLiteral("cannot serve the icon on the session bus")));
        return;
    }
    // A panel started later (or restarted) announces itself by taking the watcher's name.
    _watcher = new QDBusServiceWatcher(kWatcherService, *_bus,
                                       QDBusServiceWatcher::WatchForOwnerChange, this);
    connect(_watcher, &QDBusServiceWatcher::serviceOwnerChanged, this,
            [this](const QString&, const QString&, const QString& newOwner) {
                setRegistered(false);
                if (!newOwner.isEmpty()) {
                    registerWithWatcher();
                }
            });

    // The name the protocol asks for: org.kde.StatusNotifierItem-<pid>-<n>. Asked without
    // waiting, like every call here, so a slow bus never holds the window.
    const QString name =
        QStringLiteral("org.kde.StatusNotifierItem-%1-1").arg(QCoreApplication::applicationPid());
    QDBusMessage request = QDBusMessage::createMethodCall(
        QStringLiteral("org.freedesktop.DBus"), QStringLiteral("/org/freedesktop/DBus"),
        QStringLiteral("org.freedesktop.DBus"), QStringLiteral("RequestName"));
    request << name << kNameDoNotQueue;
    auto* call = new QDBusPendingCallWatcher(_bus->asyncCall(request), this);
    connect(call, &QDBusPendingCallWatcher::finished, this, [this, call, name] {
        call->deleteLater();
        const QDBusPendingReply<uint> reply = *call;
        // Without the name the unique name serves; watchers take either.
        _serviceName =
            !reply.isError() && reply.value() == kNamePrimaryOwner ? name : _bus->baseService();
        registerWithWatcher();
    });
}

void StatusNotifierItem::registerWithWatcher() {
    if (!_bus || _serviceName.isEmpty()) {
        return;
    }
    QDBusMessage call =
        QDBusMessage::createMethodCall(kWatcherService, kWatcherPath, kWatcherService,
                                       QStringLiteral("RegisterStatusNotifierItem"));
    call << _serviceName;
    auto* pending = new QDBusPendingCallWatcher(_bus->asyncCall(call), this);
    connect(pending, &QDBusPendingCallWatcher::finished, this, [this, pending] {
        pending->deleteLater();
        if (pending->isError()) {
            // No panel with a tray: the window is all there is, as before.
            logger().debug(prefixed(QStringLiteral("no panel took it (") +
                                    pending->error().message() + QLatin1Char(')')));
            setRegistered(false);
            return;
        }
        setRegistered(true);
    });
}

void StatusNotifierItem::setRegistered(bool registered) {
    if (_registered == registered) {
        return;
    }
    _registered = registered;
    Q_EMIT registeredChanged(registered);
}

QString StatusNotifierItem::statusName() const {
    switch (_status) {
    case Status::Passive:
        return QStringLiteral("Passive");
    case Status::NeedsAttention:
        return QStringLiteral("NeedsAttention");
    case Status::Active:
        break;
    }
    return QStringLiteral("Active");
}

void StatusNotifierItem::setTitle(const QString& title) {
    if (title == _title) {
        return;
    }
    _title = title;
    if (_itemAdaptor) {
        Q_EMIT _itemAdaptor->NewTitle();
    }
}

void StatusNotifierItem::setStatus(Status status) {
    if (status == _status) {
        return;
    }
    _status = status;
    if (_itemAdaptor) {
        Q_EMIT _itemAdaptor->NewStatus(statusName());
    }
}

void StatusNotifierItem::setIcon(const QString& name, const QList<Pixmap>& pixmaps) {
    if (name == _iconName) {
        return;
    }
    _iconName = name;
    _pixmaps = pixmaps;
    if (_itemAdaptor) {
        Q_EMIT _itemAdaptor->NewIcon();
        Q_EMIT _itemAdaptor->NewAttentionIcon();
    }
}

void StatusNotifierItem::setToolTip(const QString& title, const QString& text) {
    if (title == _toolTipTitle && text == _toolTipText) {
        return;
    }
    _toolTipTitle = title;
    _toolTipText = text;
    if (_itemAdaptor) {
        Q_EMIT _itemAdaptor->NewToolTip();
    }
}

void StatusNotifierItem::setMenu(const QList<MenuEntry>& entries) {
    const auto sameEntry = [](const MenuEntry& a, const MenuEntry& b) {
        return a.label == b.label && a.enabled == b.enabled;
    };
    if (entries.size() == _menu.size() &&
        std::equal(entries.begin(), entries.end(), _menu.begin(), sameEntry)) {
        return;
    }
    // Entries that keep their places and only change their text or state are told as changed
    // properties: the panel updates an open menu in place. Anything else is a new layout, which
    // the panel reads again.
    const auto isSeparator = [](const MenuEntry& entry) {
        return entry.label.isEmpty();
    };
    const bool sameShape =
        entries.size() == _menu.size() && std::equal(entries.begin(), entries.end(), _menu.begin(),
                                                     [&](const MenuEntry& a, const MenuEntry& b) {
                                                         return isSeparator(a) == isSeparator(b);
                                                     });
    const QList<MenuEntry> before = std::exchange(_menu, entries);
    if (!sameShape) {
        ++_menuRevision;
        if (_menuAdaptor) {
            Q_EMIT _menuAdaptor->LayoutUpdated(_menuRevision, 0);
        }
        return;
    }
    if (!_menuAdaptor) {
        return;
    }
    DBusMenuItemList updated;
    for (int i = 0; i < _menu.size(); ++i) {
        if (!sameEntry(_menu.at(i), before.at(i))) {
            updated << DBusMenuItem{i + 1, DBusMenuAdaptor::properties(_menu, i + 1)};
        }
    }
    Q_EMIT _menuAdaptor->ItemsPropertiesUpdated(updated, {});
}

} // namespace veltrane

#include "status_notifier_item.moc"
// The header's meta-object code here rather than in the library's shared moc unit, so that a
// program of this library that never makes a panel icon (the command line) links no D-Bus.
#include "moc_status_notifier_item.cpp"
