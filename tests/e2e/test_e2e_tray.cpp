// The panel icon, seen from a panel: a private session bus with a StatusNotifierWatcher stand-in,
// the real window offscreen against veltraned-sim. Everything the test learns of the icon it
// learns over the bus (properties, the dbusmenu layout, clicks), as a panel would; what the
// menu makes the program do is read in the sim's transcript and in the window.
//
// The icon is made once per process, after the first window's first frame, so the functions
// run in order on the one icon: first without a panel, then with one.

#include "e2e_support.h"
#include "veltrane_app/providers/app_router_provider.h"
#include "veltrane_app/providers/global_provider.h"
#include "veltrane_app/screens/app_shell.h"
#include "veltrane_app/screens/tray_icon.h"

#include <QDBusConnection>
#include <QDBusContext>
#include <QDBusMessage>
#include <QDBusPendingCall>
#include <QDBusVariant>
#include <QProcess>
#include <QRegularExpression>

using namespace veltrane;
using namespace veltrane::e2e;
using veltrane::sim::testing::SimProcess;

namespace {

const QString kWatcherName = QStringLiteral("org.kde.StatusNotifierWatcher");
const QString kItemInterface = QStringLiteral("org.kde.StatusNotifierItem");
const QString kMenuInterface = QStringLiteral("com.canonical.dbusmenu");

// The panel's side of the protocol: it only takes registrations.
class WatcherStandIn : public QObject, protected QDBusContext {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.kde.StatusNotifierWatcher")
public:
    QStringList registered; // the service named in each call
    QStringList senders;    // the connection that made it
public slots:
    void RegisterStatusNotifierItem(const QString& service) {
        registered << service;
        senders << message().service();
    }
};

struct MenuNode {
    int id = 0;
    QVariantMap properties;
    QList<MenuNode> children;
};

// Reads a dbusmenu layout node, (ia{sv}av), by hand rather than through the program's own types.
MenuNode readNode(const QDBusArgument& arg) {
    MenuNode node;
    arg.beginStructure();
    arg >> node.id >> node.properties;
    arg.beginArray();
    while (!arg.atEnd()) {
        QDBusVariant child;
        arg >> child;
        node.children << readNode(child.variant().value<QDBusArgument>());
    }
    arg.endArray();
    arg.endStructure();
    return node;
}

struct ToolTip {
    QString signature;
    QString title;
    QString text;
};

} // namespace

class TestE2eTray : public QObject {
    Q_OBJECT

    QProcess _bus;
    QString _address;
    WatcherStandIn _watcher;

    static QDBusConnection panel() { return QDBusConnection(QStringLiteral("panel")); }
    static QString item() { return TrayIcon::instance().item().serviceName(); }

    // Every call from the panel's side is made without blocking: the icon answers on this
    // same thread, from the event loop the wait keeps turning.
    static QDBusMessage call(const QString& path, const QString& interface, const QString& method,
                             const QVariantList& arguments) {
        QDBusMessage message = QDBusMessage::createMethodCall(item(), path, interface, method);
        message.setArguments(arguments);
        QDBusPendingCall pending = panel().asyncCall(message);
        if (!QTest::qWaitFor([&] { return pending.isFinished(); }, kWait)) {
            return {};
        }
        return pending.reply();
    }
    static QVariant property(const QString& name, const QString& interface = kItemInterface,
                             const QString& path = QStringLiteral("/StatusNotifierItem")) {
        const QDBusMessage reply = call(path, QStringLiteral("org.freedesktop.DBus.Properties"),
                                        QStringLiteral("Get"), {interface, name});
        return reply.type() == QDBusMessage::ReplyMessage
                   ? reply.arguments().value(0).value<QDBusVariant>().variant()
                   : QVariant();
    }
    static QString text(const QString& name) { return property(name).toString(); }
    static ToolTip toolTip() {
        const auto arg = property(QStringLiteral("ToolTip")).value<QDBusArgument>();
        ToolTip tip;
        tip.signature = arg.currentSignature();
        QString icon;
        arg.beginStructure();
        arg >> icon;
        arg.beginArray();
        while (!arg.atEnd()) {
            int width = 0;
            int height = 0;
            QByteArray bytes;
            arg.beginStructure();
            arg >> width >> height >> bytes;
            arg.endStructure();
        }
        arg.endArray();
        arg >> tip.title >> tip.text;
        arg.endStructure();
        return tip;
    }
    static MenuNode layout(QString* signature = nullptr) {
        const QDBusMessage reply = call(QStringLiteral("/MenuBar"), kMenuInterface,
                                        QStringLiteral("GetLayout"), {0, -1, QStringList()});
        if (signature) {
            *signature = reply.signature();
        }
        return reply.arguments().size() == 2
                   ? readNode(reply.arguments().at(1).value<QDBusArgument>())
                   : MenuNode();
    }
    // The menu's entries as "label" or "label (disabled)", separators as "-".
    static QStringList menu() {
        QStringList out;
        for (const MenuNode& entry : layout().children) {
            if (entry.properties.value(QStringLiteral("type")) == QLatin1String("separator")) {
                out << QStringLiteral("-");
                continue;
            }
            const bool enabled = entry.properties.value(QStringLiteral("enabled"), true).toBool();
            out << entry.properties.value(QStringLiteral("label")).toString() +
                       (enabled ? QString() : QStringLiteral(" (disabled)"));
        }
        return out;
    }
    // A click on the entry with this label, as the panel sends it.
    static bool click(const QString& label) {
        for (const MenuNode& entry : layout().children) {
            if (entry.properties.value(QStringLiteral("label")).toString() == label) {
                const QDBusMessage reply =
                    call(QStringLiteral("/MenuBar"), kMenuInterface, QStringLiteral("Event"),
                         {entry.id, QStringLiteral("clicked"),
                          QVariant::fromValue(QDBusVariant(QString())), 0u});
                return reply.type() == QDBusMessage::ReplyMessage;
            }
        }
        return false;
    }

    // The state-changing requests the service received from `from` on: procedure and payload,
    // with route ids made alike, since each cycle makes a route of its own.
    static QStringList actions(AppHarness& app, size_t from) {
        static const QRegularExpression routeId(QStringLiteral("\"routeId\":\\d+"));
        QStringList out;
        const auto lines = app.sim().transcript();
        for (size_t i = from; i < lines.size(); ++i) {
            const std::string procedure = lines[i].value("procedure", std::string());
            if (procedure.rfind("do_", 0) == 0) {
                out << QString::fromStdString(procedure + " " +
                                              lines[i].value("payload", Json()).dump())
                           .replace(routeId, QStringLiteral("\"routeId\":N"));
            }
        }
        return out;
    }

    // A signed-in window on the Access page.
    static bool signedIn(AppHarness& app) {
        return app.sim().start() &&
               app.sim().command(QStringLiteral("signin pat@example.com")).startsWith("ok") &&
               app.openWindow() && app.waitForRoute(AppRouterProvider::invisibleAccess) &&
               app.waitForItem(QStringLiteral("accessConnectButton"));
    }

private slots:
    void initTestCase() {
        _bus.start(QStringLiteral("dbus-daemon"),
                   {QStringLiteral("--session"), QStringLiteral("--nofork"),
                    QStringLiteral("--print-address")});
        QVERIFY2(_bus.waitForStarted(10000), "dbus-daemon did not start");
        QTRY_VERIFY_WITH_TIMEOUT(_bus.canReadLine(), kWait);
        _address = QString::fromUtf8(_bus.readLine()).trimmed();
        // Before anything in this process touches the session bus: the program's icon uses it.
        qputenv("DBUS_SESSION_BUS_ADDRESS", _address.toUtf8());
        QDBusConnection connection = QDBusConnection::connectToBus(_address, "panel");
        QVERIFY(connection.isConnected());
        QVERIFY(connection.registerObject(QStringLiteral("/StatusNotifierWatcher"), &_watcher,
                                          QDBusConnection::ExportAllSlots));
    }
    void cleanupTestCase() {
        QDBusConnection::disconnectFromBus(QStringLiteral("panel"));
        _bus.kill();
        _bus.waitForFinished();
    }

    // No panel yet: the window works as ever and the icon waits; a panel that comes later gets
    // the registration at once.
    void registersWhenAPanelComes() {
        AppHarness app;
        QVERIFY2(app.start(), qPrintable(app.lastError()));
        QVERIFY(app.waitForRoute(AppRouterProvider::signin));
        QTRY_VERIFY_WITH_TIMEOUT(!item().isEmpty(), kWait);
        QVERIFY(TrayIcon::instance().isStarted());
        QCOMPARE(text(QStringLiteral("IconName")), "veltrane-ilvex-disconnected");
        QVERIFY(!TrayIcon::instance().item().isRegistered());
        QVERIFY(_watcher.registered.isEmpty());

        QVERIFY(panel().registerService(kWatcherName));
        QTRY_COMPARE_WITH_TIMEOUT(_watcher.registered, QStringList{item()}, kWait);
        QVERIFY(item().startsWith(QLatin1String("org.kde.StatusNotifierItem-")));
        QTRY_VERIFY_WITH_TIMEOUT(TrayIcon::instance().item().isRegistered(), kWait);
        QCOMPARE(text(QStringLiteral("Id")), "veltrane-ilvex");
        QCOMPARE(text(QStringLiteral("Title")), "Veltrane Ilvex");
        QCOMPARE(property(QStringLiteral("Menu")).value<QDBusObjectPath>().path(), "/MenuBar");

        // The pixels for panels without the installed theme: 16 and 22 px among them, whole.
        const auto pixmaps = property(QStringLiteral("IconPixmap")).value<QDBusArgument>();
        QCOMPARE(pixmaps.currentSignature(), "a(iiay)");
        QList<int> sizes;
        pixmaps.beginArray();
        while (!pixmaps.atEnd()) {
            int width = 0;
            int height = 0;
            QByteArray bytes;
            pixmaps.beginStructure();
            pixmaps >> width >> height >> bytes;
            pixmaps.endStructure();
            QCOMPARE(width, height);
            QCOMPARE(bytes.size(), qsizetype(width) * height * 4);
            sizes << width;
        }
        pixmaps.endArray();
        QVERIFY2(sizes.contains(16) && sizes.contains(22), QTest::toString(sizes));

        // A panel that restarts takes the registration again.
        QVERIFY(panel().unregisterService(kWatcherName));
        QTRY_VERIFY_WITH_TIMEOUT(!TrayIcon::instance().item().isRegistered(), kWait);
        QVERIFY(panel().registerService(kWatcherName));
        QTRY_COMPARE_WITH_TIMEOUT(_watcher.registered.size(), 2, kWait);
        QTRY_VERIFY_WITH_TIMEOUT(TrayIcon::instance().item().isRegistered(), kWait);
    }

    // Icon, tooltip and status follow the route's events, and the texts the language.
    void iconFollowsTheRoute() {
        // A slow start, so the way up can be seen.
        AppHarness app(SimProcess::scenario(QStringLiteral("small.json")),
                       {QStringLiteral("--timing"), QStringLiteral("routeStartMs=1500")});
        QVERIFY2(signedIn(app), qPrintable(app.lastError()));
        QTRY_COMPARE_WITH_TIMEOUT(toolTip().text, "Status: Disconnected", kWait);
        QCOMPARE(toolTip().signature, "(sa(iiay)ss)");
        QCOMPARE(toolTip().title, "Veltrane Ilvex");
        QCOMPARE(text(QStringLiteral("Status")), "Active");

        QVERIFY(clickInView(app, QStringLiteral("accessConnectButton")));
        QTRY_COMPARE_WITH_TIMEOUT(text(QStringLiteral("IconName")), "veltrane-ilvex-connecting",
                                  kWait);
        QCOMPARE(toolTip().text, "Status: Connecting...");
        QTRY_COMPARE_WITH_TIMEOUT(text(QStringLiteral("IconName")), "veltrane-ilvex-connected",
                                  kWait);
        QCOMPARE(toolTip().text, "Status: Connected");
        QCOMPARE(toolTip().text, app.text(QStringLiteral("accessStatusText")));

        const auto route = GlobalProvider::instance().getPrivacyRoute();
        QVERIFY(route);
        QVERIFY(app.sim()
                    .command(QStringLiteral("route %1 reconnect").arg(route->id))
                    .startsWith("ok"));
        QTRY_COMPARE_WITH_TIMEOUT(text(QStringLiteral("Status")), "NeedsAttention", kWait);
        QCOMPARE(text(QStringLiteral("IconName")), "veltrane-ilvex-connecting");
        QCOMPARE(toolTip().text, "Status: Reconnecting...");
        QVERIFY(
            app.sim().command(QStringLiteral("route %1 recover").arg(route->id)).startsWith("ok"));
        QTRY_COMPARE_WITH_TIMEOUT(text(QStringLiteral("Status")), "Active", kWait);
        QCOMPARE(text(QStringLiteral("IconName")), "veltrane-ilvex-connected");

        LocaleSettings::instance().setLocaleRaw(QStringLiteral("de"));
        auto english = qScopeGuard([] { LocaleSettings::instance().setLocaleRaw("en"); });
        QTRY_COMPARE_WITH_TIMEOUT(toolTip().text, "Status: Verbunden", kWait);
        QCOMPARE(menu(), (QStringList{"Fenster anzeigen", "-", "Trennen", "-", "Beenden"}));
    }

    // The menu's Connect and Disconnect send the service exactly what the Access page's button
    // sends.
    void menuConnectIsTheAccessButton() {
        AppHarness app;
        QVERIFY2(signedIn(app), qPrintable(app.lastError()));
        QString signature;
        layout(&signature);
        QCOMPARE(signature, "u(ia{sv}av)");
        QTRY_COMPARE_WITH_TIMEOUT(menu(), (QStringList{"Show window", "-", "Connect", "-", "Quit"}),
                                  kWait);

        size_t mark = app.sim().transcript().size();
        QVERIFY(click(QStringLiteral("Connect")));
        QTRY_COMPARE_WITH_TIMEOUT(app.text(QStringLiteral("accessStatusText")), "Status: Connected",
                                  kWait);
        const QStringList trayConnect = actions(app, mark);
        QTRY_COMPARE_WITH_TIMEOUT(menu().value(2), "Disconnect", kWait);
        mark = app.sim().transcript().size();
        QVERIFY(click(QStringLiteral("Disconnect")));
        QTRY_COMPARE_WITH_TIMEOUT(app.text(QStringLiteral("accessStatusText")),
                                  "Status: Disconnected", kWait);
        const QStringList trayDisconnect = actions(app, mark);

        QTRY_COMPARE_WITH_TIMEOUT(menu().value(2), "Connect", kWait);
        mark = app.sim().transcript().size();
        QVERIFY(clickInView(app, QStringLiteral("accessConnectButton")));
        QTRY_COMPARE_WITH_TIMEOUT(app.text(QStringLiteral("accessStatusText")), "Status: Connected",
                                  kWait);
        const QStringList pageConnect = actions(app, mark);
        mark = app.sim().transcript().size();
        QVERIFY(clickInView(app, QStringLiteral("accessConnectButton")));
        QTRY_COMPARE_WITH_TIMEOUT(app.text(QStringLiteral("accessStatusText")),
                                  "Status: Disconnected", kWait);
        const QStringList pageDisconnect = actions(app, mark);

        QVERIFY2(trayConnect.size() >= 2, qPrintable(trayConnect.join('\n')));
        QVERIFY(trayConnect.last().startsWith(QLatin1String("do_route_start ")));
        QCOMPARE(trayConnect, pageConnect);
        QVERIFY2(!trayDisconnect.isEmpty(), "the menu's Disconnect sent nothing");
        QCOMPARE(trayDisconnect, pageDisconnect);
    }

    // The Access button's rules hold in the menu, the alerts show in the window, and the other
    // two entries are the window's own: raise it, close it.
    void menuFollowsTheWindowsRules() {
        AppHarness app;
        QVERIFY2(signedIn(app), qPrintable(app.lastError()));
        QVERIFY(clickInView(app, QStringLiteral("accessConnectButton")));
        QTRY_COMPARE_WITH_TIMEOUT(app.text(QStringLiteral("accessStatusText")), "Status: Connected",
                                  kWait);
        const auto route = GlobalProvider::instance().getPrivacyRoute();
        QVERIFY(route);

        // Going down: no way to press it, and a click from a stale menu does nothing.
        QVERIFY(app.sim()
                    .command(QStringLiteral("route %1 PENDING_STOP").arg(route->id))
                    .startsWith("ok"));
        QTRY_COMPARE_WITH_TIMEOUT(menu().value(2), "Disconnect (disabled)", kWait);
        size_t mark = app.sim().transcript().size();
        QVERIFY(click(QStringLiteral("Disconnect")));
        TrayIcon::instance().trigger(TrayIcon::connectOrDisconnect);
        QTest::qWait(300); // a request sent by mistake would be in the transcript by now
        QCOMPARE(actions(app, mark), QStringList());
        QVERIFY(
            app.sim().command(QStringLiteral("route %1 remove").arg(route->id)).startsWith("ok"));
        QTRY_COMPARE_WITH_TIMEOUT(menu().value(2), "Connect", kWait);

        // A refusal shows as the page's alert in the window.
        QVERIFY(app.sim()
                    .command(QStringLiteral("fault refuse do_route_start platform ERR_NETWORK"))
                    .startsWith("ok"));
        QVERIFY(click(QStringLiteral("Connect")));
        QTRY_VERIFY_WITH_TIMEOUT(!alertText(app).isEmpty(), kWait);
        QVERIFY(app.sim().command(QStringLiteral("clear all")).startsWith("ok"));

        // The primary click and "Show window" bring back a hidden window.
        app.window()->hide();
        QVERIFY(call(QStringLiteral("/StatusNotifierItem"), kItemInterface,
                     QStringLiteral("Activate"), {0, 0})
                    .type() == QDBusMessage::ReplyMessage);
        QTRY_VERIFY_WITH_TIMEOUT(app.window()->isVisible(), kWait);
        app.window()->hide();
        QVERIFY(click(QStringLiteral("Show window")));
        QTRY_VERIFY_WITH_TIMEOUT(app.window()->isVisible(), kWait);

        // Signed out: the menu offers no route.
        AppShell::instance().signOut();
        QVERIFY(app.waitForRoute(AppRouterProvider::signin));
        QTRY_COMPARE_WITH_TIMEOUT(menu().value(2), "Connect (disabled)", kWait);
        mark = app.sim().transcript().size();
        QVERIFY(click(QStringLiteral("Connect")));
        TrayIcon::instance().trigger(TrayIcon::connectOrDisconnect);
        QTest::qWait(300);
        QCOMPARE(actions(app, mark), QStringList());

        // Quit is the close button: the window goes and the program ends with 0.
        QVERIFY(click(QStringLiteral("Quit")));
        QTRY_COMPARE_WITH_TIMEOUT(app.exitCode(), 0, kWait);
        QVERIFY(!app.window() || !app.window()->isVisible());
    }
};

QTEST_MAIN(TestE2eTray)
#include "test_e2e_tray.moc"
