// The panel icon's menu as panels read and click it: libdbusmenu's own GLib client (through
// python3-gi, as Xfce's panel and the other libdbusmenu hosts use it) on a private session bus,
// and the interface's calls made by hand where a host could make them and libdbusmenu does not.
// Qt D-Bus leaves out, with a "Skipped method" warning, any method whose types it does not know:
// such a warning fails the suite.

#include "tests/support/desktop_session.h"
#include "veltrane_runtime/status_notifier_item.h"

#include <QDBusArgument>
#include <QDBusMetaType>
#include <QDBusVariant>
#include <QSignalSpy>
#include <QXmlStreamReader>
#include <memory>

using namespace veltrane;
using veltrane::testing::DesktopSession;

namespace {
// Debian's python3-gi belongs to the system's Python, whatever else PATH may find first.
const QString kPython = QStringLiteral("/usr/bin/python3");
const QString kMenuInterface = QStringLiteral("com.canonical.dbusmenu");

QStringList& qtWarnings() {
    static QStringList warnings;
    return warnings;
}
QtMessageHandler g_previousHandler = nullptr;
void keepWarnings(QtMsgType type, const QMessageLogContext& context, const QString& message) {
    if (type == QtWarningMsg || type == QtCriticalMsg) {
        qtWarnings() << message;
    }
    g_previousHandler(type, context, message);
}

const QList<StatusNotifierItem::MenuEntry> kMenu{{QStringLiteral("Show window"), true},
                                                 {},
                                                 {QStringLiteral("Connect"), true},
                                                 {},
                                                 {QStringLiteral("Quit"), true}};

struct HandEvent {
    int id;
    QString name;
};
} // namespace

// libdbusmenu's client in a process of its own, driven line by line (dbusmenu_panel.py).
class LibDbusmenuPanel {
public:
    LibDbusmenuPanel(const DesktopSession& session, const QString& service) {
        _process.setProcessEnvironment(session.environment());
        QObject::connect(&_process, &QProcess::readyReadStandardOutput,
                         [this] { _said += QString::fromUtf8(_process.readAllStandardOutput()); });
        _process.start(kPython, {QStringLiteral(VELTRANE_DBUSMENU_PANEL), service,
                                 StatusNotifierItem::menuPath});
    }
    ~LibDbusmenuPanel() {
        _process.closeWriteChannel();
        if (!_process.waitForFinished(5000)) {
            _process.kill();
            _process.waitForFinished();
        }
    }
    bool started() { return _process.waitForStarted(DesktopSession::kWait); }
    void tell(const QString& line) { _process.write((line + QLatin1Char('\n')).toUtf8()); }
    QStringList lines() const { return _said.split(QLatin1Char('\n'), Qt::SkipEmptyParts); }
    QString lastMenu() const {
        const QStringList all = lines();
        for (auto it = all.crbegin(); it != all.crend(); ++it) {
            if (it->startsWith(QLatin1String("menu "))) {
                return it->mid(5);
            }
        }
        return {};
    }
    // What libdbusmenu complained of (a refused or unknown call, a signal it could not read).
    QString complaints() { return QString::fromUtf8(_process.readAllStandardError()); }

private:
    QProcess _process;
    QString _said;
};

class TestPanelMenu : public QObject {
    Q_OBJECT

    DesktopSession _session;
    std::unique_ptr<StatusNotifierItem> _item;

    QDBusMessage call(const QString& method, const QVariantList& arguments) {
        QDBusMessage message = QDBusMessage::createMethodCall(
            _item->serviceName(), StatusNotifierItem::menuPath, kMenuInterface, method);
        message.setArguments(arguments);
        QDBusPendingCall pending = _session.bus().asyncCall(message);
        // The item answers on this thread: keep its event loop turning meanwhile.
        if (!QTest::qWaitFor([&] { return pending.isFinished(); }, DesktopSession::kWait)) {
            return {};
        }
        return pending.reply();
    }
    // An a(isvu) of events; the element's signature comes from the registered type, the
    // fields are written by hand.
    static QVariant eventList(const QList<HandEvent>& list) {
        registerStatusNotifierTypes();
        QDBusArgument arg;
        arg.beginArray(QMetaType::fromType<DBusMenuEvent>());
        for (const HandEvent& event : list) {
            arg.beginStructure();
            arg << event.id << event.name << QDBusVariant(0) << 0u;
            arg.endStructure();
        }
        arg.endArray();
        return QVariant::fromValue(arg);
    }

private slots:
    void initTestCase() {
        g_previousHandler = qInstallMessageHandler(keepWarnings);
        QVERIFY2(_session.startBus(), qPrintable(_session.error()));
        // Before anything in this process opens the session bus.
        qputenv("DBUS_SESSION_BUS_ADDRESS", _session.busAddress().toUtf8());
        _item = std::make_unique<StatusNotifierItem>(QStringLiteral("veltrane-test"));
        _item->setMenu(kMenu);
        _item->start();
        QTRY_VERIFY_WITH_TIMEOUT(!_item->serviceName().isEmpty(), DesktopSession::kWait);
    }
    void cleanupTestCase() {
        _item.reset();
        qInstallMessageHandler(g_previousHandler);
    }
    void init() { _item->setMenu(kMenu); }

    // Every method and signal is there with the protocol's signature, and Qt skipped nothing.
    void interfaceIsWhole_data() {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("in");
        QTest::addColumn<QString>("out");
        QTest::newRow("GetLayout") << "method"
                                   << "iias"
                                   << "u(ia{sv}av)";
        QTest::newRow("GetGroupProperties") << "method"
                                            << "aias"
                                            << "a(ia{sv})";
        QTest::newRow("GetProperty") << "method"
                                     << "is"
                                     << "v";
        QTest::newRow("Event") << "method"
                               << "isvu"
                               << "";
        QTest::newRow("EventGroup") << "method"
                                    << "a(isvu)"
                                    << "ai";
        QTest::newRow("AboutToShow") << "method"
                                     << "i"
                                     << "b";
        QTest::newRow("AboutToShowGroup") << "method"
                                          << "ai"
                                          << "aiai";
        QTest::newRow("ItemsPropertiesUpdated") << "signal"
                                                << ""
                                                << "a(ia{sv})a(ias)";
        QTest::newRow("LayoutUpdated") << "signal"
                                       << ""
                                       << "ui";
        QTest::newRow("ItemActivationRequested") << "signal"
                                                 << ""
                                                 << "iu";
    }
    void interfaceIsWhole() {
        QFETCH(QString, kind);
        QFETCH(QString, in);
        QFETCH(QString, out);
        QDBusMessage introspect = QDBusMessage::createMethodCall(
            _item->serviceName(), StatusNotifierItem::menuPath,
            QStringLiteral("org.freedesktop.DBus.Introspectable"), QStringLiteral("Introspect"));
        QDBusPendingCall pending = _session.bus().asyncCall(introspect);
        QTRY_VERIFY_WITH_TIMEOUT(pending.isFinished(), DesktopSession::kWait);
        // Qt D-Bus speaks of what it skipped when it first describes the object.
        QVERIFY2(qtWarnings().filter(QStringLiteral("Skipped method")).isEmpty(),
                 qPrintable(qtWarnings().join(u'\n')));
        QXmlStreamReader xml(pending.reply().arguments().value(0).toString());
        const QString name = QString::fromLatin1(QTest::currentDataTag());
        bool inInterface = false;
        bool found = false;
        QString seenIn;
        QString seenOut;
        while (!xml.atEnd()) {
            xml.readNext();
            if (xml.isStartElement() && xml.name() == u"interface") {
                inInterface = xml.attributes().value(QLatin1String("name")) == kMenuInterface;
            } else if (inInterface && xml.isStartElement() && xml.name() == kind &&
                       xml.attributes().value(QLatin1String("name")) == name) {
                found = true;
            } else if (found && xml.isStartElement() && xml.name() == u"arg") {
                const auto attributes = xml.attributes();
                // A signal's arguments have no direction and are all sent.
                (attributes.value(QLatin1String("direction")) == u"in" ? seenIn : seenOut) +=
                    attributes.value(QLatin1String("type"));
            } else if (found && xml.isEndElement() && xml.name() == kind) {
                break;
            }
        }
        QVERIFY2(found, qPrintable(name + QStringLiteral(" is not served")));
        QCOMPARE(seenIn, in);
        QCOMPARE(seenOut, out);
    }

    // libdbusmenu reads the menu, tells it is about to be shown, follows a change of an entry in
    // place and a new layout, and clicks: each click lands as the entry's action, a disabled
    // entry's click lands nowhere.
    void libdbusmenuDrivesTheMenu() {
        QSignalSpy triggered(_item.get(), &StatusNotifierItem::menuTriggered);
        LibDbusmenuPanel panel(_session, _item->serviceName());
        QVERIFY2(panel.started(), "python3 with gir1.2-dbusmenu-glib-0.4 (see setup.sh)");
        QTRY_COMPARE_WITH_TIMEOUT(panel.lastMenu(), "Show window|-|Connect|-|Quit",
                                  DesktopSession::kWait);

        // Its answer comes before the click's; a refusal would be among the complaints.
        panel.tell(QStringLiteral("show"));
        panel.tell(QStringLiteral("click Connect"));
        QTRY_VERIFY2_WITH_TIMEOUT(panel.lines().contains("result Connect ok"),
                                  qPrintable(panel.lines().join(u'\n') + panel.complaints()),
                                  DesktopSession::kWait);
        QTRY_COMPARE_WITH_TIMEOUT(triggered.size(), 1, DesktopSession::kWait);
        QCOMPARE(triggered.at(0).at(0).toInt(), 2);

        // The same places, another text and state: told as changed properties.
        QList<StatusNotifierItem::MenuEntry> connected = kMenu;
        connected[2] = {QStringLiteral("Disconnect"), false};
        _item->setMenu(connected);
        QTRY_COMPARE_WITH_TIMEOUT(panel.lastMenu(), "Show window|-|Disconnect (disabled)|-|Quit",
                                  DesktopSession::kWait);
        panel.tell(QStringLiteral("click Disconnect"));
        QTRY_VERIFY_WITH_TIMEOUT(panel.lines().contains("result Disconnect ok"),
                                 DesktopSession::kWait);

        // Another shape: a new layout, read again.
        _item->setMenu({{QStringLiteral("Show window"), true}, {}, {QStringLiteral("Quit"), true}});
        QTRY_COMPARE_WITH_TIMEOUT(panel.lastMenu(), "Show window|-|Quit", DesktopSession::kWait);
        panel.tell(QStringLiteral("click Quit"));
        QTRY_VERIFY_WITH_TIMEOUT(panel.lines().contains("result Quit ok"), DesktopSession::kWait);
        QTRY_COMPARE_WITH_TIMEOUT(triggered.size(), 2, DesktopSession::kWait);
        QCOMPARE(triggered.at(1).at(0).toInt(), 2); // Quit's place in the new menu
        QVERIFY2(!panel.lines().contains("result Disconnect error"), "");

        const QString complaints = panel.complaints();
        QVERIFY2(complaints.isEmpty(), qPrintable(complaints));
        QVERIFY2(qtWarnings().isEmpty(), qPrintable(qtWarnings().join(u'\n')));
    }

    // What a host may send that is not in the menu is refused with an error; the rest of a
    // group is served.
    void callsByHand_data() {
        QTest::addColumn<QString>("method");
        QTest::addColumn<QVariantList>("arguments");
        QTest::addColumn<QString>("answer"); // the reply's arguments, or "error"
        QTest::addColumn<int>("triggers");   // the entry index that fires, or -1
        const QVariant noData = QVariant::fromValue(QDBusVariant(0));
        QTest::newRow("EventGroup")
            << "EventGroup" << QVariantList{eventList({{5, "clicked"}})} << "()" << 4;
        QTest::newRow("EventGroup, one unknown id")
            << "EventGroup" << QVariantList{eventList({{99, "clicked"}, {1, "clicked"}})} << "(99)"
            << 0;
        QTest::newRow("EventGroup, only unknown ids")
            << "EventGroup" << QVariantList{eventList({{99, "clicked"}})} << "error" << -1;
        QTest::newRow("EventGroup, a hover")
            << "EventGroup" << QVariantList{eventList({{5, "hovered"}})} << "()" << -1;
        QTest::newRow("Event") << "Event" << QVariantList{3, "clicked", noData, 0u} << "" << 2;
        QTest::newRow("Event on a separator")
            << "Event" << QVariantList{2, "clicked", noData, 0u} << "" << -1;
        QTest::newRow("Event, unknown id")
            << "Event" << QVariantList{6, "clicked", noData, 0u} << "error" << -1;
        QTest::newRow("GetProperty")
            << "GetProperty" << QVariantList{3, "label"} << "Connect" << -1;
        QTest::newRow("GetProperty, no such property")
            << "GetProperty" << QVariantList{3, "icon-name"} << "error" << -1;
        QTest::newRow("GetProperty, unknown id")
            << "GetProperty" << QVariantList{-1, "label"} << "error" << -1;
        QTest::newRow("AboutToShow") << "AboutToShow" << QVariantList{0} << "false" << -1;
        QTest::newRow("AboutToShow, unknown id")
            << "AboutToShow" << QVariantList{7} << "error" << -1;
        QTest::newRow("AboutToShowGroup")
            << "AboutToShowGroup" << QVariantList{QVariant::fromValue(QList<int>{0, 9})} << "()|(9)"
            << -1;
        QTest::newRow("GetLayout, unknown parent")
            << "GetLayout" << QVariantList{12, -1, QStringList()} << "error" << -1;
    }
    void callsByHand() {
        QFETCH(QString, method);
        QFETCH(QVariantList, arguments);
        QFETCH(QString, answer);
        QFETCH(int, triggers);
        QSignalSpy triggered(_item.get(), &StatusNotifierItem::menuTriggered);
        const QDBusMessage reply = call(method, arguments);
        if (answer == QLatin1String("error")) {
            QCOMPARE(reply.type(), QDBusMessage::ErrorMessage);
            QCOMPARE(reply.errorName(), QStringLiteral("org.freedesktop.DBus.Error.InvalidArgs"));
        } else {
            QVERIFY2(reply.type() == QDBusMessage::ReplyMessage, qPrintable(reply.errorMessage()));
            QStringList shown;
            for (const QVariant& value : reply.arguments()) {
                if (value.canConvert<QDBusVariant>()) {
                    shown << value.value<QDBusVariant>().variant().toString();
                } else if (value.canConvert<QDBusArgument>()) {
                    QList<int> ids;
                    value.value<QDBusArgument>() >> ids;
                    QStringList texts;
                    for (int id : ids) {
                        texts << QString::number(id);
                    }
                    shown << QLatin1Char('(') + texts.join(u',') + QLatin1Char(')');
                } else {
                    shown << value.toString();
                }
            }
            QCOMPARE(shown.join(u'|'), answer);
        }
        // An action runs after the answer, from the event loop.
        if (triggers >= 0) {
            QTRY_COMPARE_WITH_TIMEOUT(triggered.size(), 1, DesktopSession::kWait);
            QCOMPARE(triggered.at(0).at(0).toInt(), triggers);
        } else {
            QTest::qWait(50); // a wrongly queued action would have run by now
            QCOMPARE(triggered.size(), 0);
        }
    }

    void groupPropertiesByHand() {
        const QDBusMessage reply =
            call(QStringLiteral("GetGroupProperties"),
                 {QVariant::fromValue(QList<int>{3, 40, 2}), QStringList{"label", "type"}});
        QCOMPARE(reply.signature(), "a(ia{sv})");
        const auto arg = reply.arguments().value(0).value<QDBusArgument>();
        QStringList seen;
        arg.beginArray();
        while (!arg.atEnd()) {
            int id = 0;
            QVariantMap properties;
            arg.beginStructure();
            arg >> id >> properties;
            arg.endStructure();
            QStringList keys = properties.keys();
            seen << QStringLiteral("%1:%2=%3")
                        .arg(id)
                        .arg(keys.join(u','))
                        .arg(properties.value(keys.value(0)).toString());
        }
        arg.endArray();
        // The unknown id is left out; only the names asked for are given.
        QCOMPARE(seen, (QStringList{"3:label=Connect", "2:type=separator"}));
    }
};

QTEST_GUILESS_MAIN(TestPanelMenu)
#include "test_panel_menu.moc"
