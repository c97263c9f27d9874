// The desktop's colour scheme and the window's appearance against the XDG desktop portal on a
// private session bus: Debian's own xdg-desktop-portal with its GTK back end, which reads the
// GNOME colour-scheme key from dconf (a private dconf service, written with gsettings), and a
// stand-in portal for what the real one cannot be made to do (ReadOne, broken answers).

#include "tests/support/desktop_session.h"
#include "veltrane_app/utils/appearance_controller.h"
#include "veltrane_runtime/desktop_color_scheme.h"
#include "veltrane_runtime/preferences.h"

#include <QDBusVirtualObject>
#include <QElapsedTimer>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <memory>

using namespace veltrane;
using veltrane::testing::DesktopSession;
using Scheme = DesktopColorScheme::Scheme;
using Preference = VeltranePreferences::Appearance;

namespace {

// A stand-in for the portal's Settings interface, not the real portal: it answers ReadOne
// and Read with whatever the test sets, or says it lacks ReadOne, as portals before 1.17 do.
class StandInPortal : public QDBusVirtualObject {
public:
    bool hasReadOne = true;
    // The arguments of the reply, as they go on the wire; an error name instead when set.
    QList<QVariant> answer;
    QString errorName;
    QStringList calls;

    QString introspect(const QString&) const override { return {}; }
    bool handleMessage(const QDBusMessage& message, const QDBusConnection& connection) override {
        if (message.interface() != DesktopColorScheme::kInterface) {
            return false;
        }
        calls << message.member();
        QDBusMessage reply;
        if (message.member() == QLatin1String("ReadOne") && !hasReadOne) {
            reply =
                message.createErrorReply(QStringLiteral("org.freedesktop.DBus.Error.UnknownMethod"),
                                         QStringLiteral("No such method"));
        } else if (!errorName.isEmpty()) {
            reply = message.createErrorReply(errorName, QStringLiteral("stand-in error"));
        } else {
            reply = message.createReply(answer);
        }
        connection.send(reply);
        return true;
    }
};

// The stand-in, serving under the portal's name on a connection of its own.
struct StandInOnBus {
    explicit StandInOnBus(const QString& address) {
        QDBusConnection bus = QDBusConnection::connectToBus(address, name());
        ready = bus.isConnected() &&
                bus.registerVirtualObject(DesktopColorScheme::kPath, &portal) &&
                bus.registerService(DesktopColorScheme::kService);
    }
    ~StandInOnBus() {
        QDBusConnection bus(name());
        bus.unregisterService(DesktopColorScheme::kService);
        bus.unregisterObject(DesktopColorScheme::kPath);
        QDBusConnection::disconnectFromBus(name());
    }
    void emitChange(const QVariant& value,
                    const QString& nameSpace = DesktopColorScheme::kNamespace) {
        QDBusMessage signal =
            QDBusMessage::createSignal(DesktopColorScheme::kPath, DesktopColorScheme::kInterface,
                                       QStringLiteral("SettingChanged"));
        signal << nameSpace << DesktopColorScheme::kKey << QVariant::fromValue(QDBusVariant(value));
        QDBusConnection(name()).send(signal);
    }
    static QString name() { return QStringLiteral("stand-in-portal"); }

    StandInPortal portal;
    bool ready = false;
};

QVariant wrapped(const QVariant& value) {
    return QVariant::fromValue(QDBusVariant(value));
}

} // namespace

class TestDesktopColorScheme : public QObject {
    Q_OBJECT

    DesktopSession _session;
    QTemporaryDir _home;

    bool startRealPortal(const char** why) {
        if (_session.startPortal()) {
            return true;
        }
        _reason = _session.error().toUtf8();
        *why = _reason.constData();
        return false;
    }
    void stopRealPortal() { _session.stopPortal(); }
    bool setDesktopScheme(const QString& value) { return _session.setGnomeColorScheme(value); }
    QByteArray _reason;

private slots:
    void initTestCase() {
        QVERIFY2(_session.startBus(), qPrintable(_session.error()));
        QVERIFY(_home.isValid());
        // The program's own session bus is the private one.
        qputenv("DBUS_SESSION_BUS_ADDRESS", _session.busAddress().toUtf8());
        qputenv("XDG_CONFIG_HOME", _home.filePath(QStringLiteral("app-config")).toUtf8());
        VeltranePreferences::init();
    }
    void cleanupTestCase() { stopRealPortal(); }

    // The desktop turned dark and back while the window runs. The suite's first case: the
    // first object in a process that touches D-Bus values once missed every change (Qt D-Bus
    // finds a slot's argument types by name, and QDBusVariant was not yet known).
    void realPortalLiveSwitch() {
        const char* why = nullptr;
        QVERIFY2(startRealPortal(&why), why);
        QVERIFY(setDesktopScheme(QStringLiteral("default")));
        AppearanceController controller;
        QSignalSpy changes(&controller, &AppearanceController::effectiveAppearanceChanged);
        controller.start();
        QTRY_VERIFY(controller.desktopSettled());
        QCOMPARE(controller.effectiveDark(), false);

        for (const bool dark : {true, false, true}) {
            const qsizetype before = changes.size();
            QVERIFY(
                setDesktopScheme(dark ? QStringLiteral("prefer-dark") : QStringLiteral("default")));
            QTRY_VERIFY_WITH_TIMEOUT(changes.size() == before + 1, 1000);
            QCOMPARE(changes.last().at(0).toBool(), dark);
            QCOMPARE(controller.effectiveDark(), dark);
        }
        // The user's Light holds against the dark desktop.
        controller.setPreference(Preference::Light);
        QCOMPARE(controller.effectiveDark(), false);
        controller.setPreference(Preference::FollowDesktop);
        QCOMPARE(controller.effectiveDark(), true);
    }

    // Debian's portal (1.16) has no ReadOne: the first read falls back to Read.
    void realPortalInitialRead_data() {
        QTest::addColumn<QString>("gnomeScheme");
        QTest::addColumn<Scheme>("scheme");
        QTest::newRow("prefer-dark") << "prefer-dark" << Scheme::PreferDark;
        QTest::newRow("prefer-light") << "prefer-light" << Scheme::PreferLight;
        QTest::newRow("default") << "default" << Scheme::NoPreference;
    }
    void realPortalInitialRead() {
        QFETCH(QString, gnomeScheme);
        QFETCH(Scheme, scheme);
        const char* why = nullptr;
        QVERIFY2(startRealPortal(&why), why);
        QVERIFY(setDesktopScheme(gnomeScheme));
        DesktopColorScheme desktop;
        desktop.start();
        QTRY_VERIFY(desktop.settled());
        QCOMPARE(desktop.scheme(), scheme);
    }

    // A portal that starts after the program is asked then.
    void realPortalStartedLater() {
        stopRealPortal();
        AppearanceController controller;
        controller.start();
        QTRY_VERIFY(controller.desktopSettled());
        QCOMPARE(controller.effectiveDark(), false);
        const char* why = nullptr;
        QVERIFY2(startRealPortal(&why), why);
        QVERIFY(setDesktopScheme(QStringLiteral("prefer-dark")));
        QTRY_VERIFY(controller.effectiveDark());
    }
    // Nobody serves the portal: no preference, light, as soon as the bus says so.
    void noPortalIsLight() {
        stopRealPortal();
        AppearanceController controller;
        controller.start();
        QCOMPARE(controller.effectiveDark(), false);
        QTRY_VERIFY(controller.desktopSettled());
        QCOMPARE(controller.desktopScheme(), Scheme::NoPreference);
        QCOMPARE(controller.effectiveDark(), false);
    }

    // SettingChanged is followed; broken values and other settings are no change to dark.
    void standInChanges() {
        StandInOnBus standIn(_session.busAddress());
        QVERIFY(standIn.ready);
        standIn.portal.answer = {wrapped(0u)};
        AppearanceController controller;
        QSignalSpy changes(&controller, &AppearanceController::effectiveAppearanceChanged);
        controller.start();
        QTRY_VERIFY(controller.desktopSettled());
        QCOMPARE(controller.effectiveDark(), false);

        standIn.emitChange(1u);
        QTRY_COMPARE(changes.size(), 1);
        QCOMPARE(changes.last().at(0).toBool(), true);
        // Another namespace's color-scheme is not the desktop's preference: only the broken
        // value after it turns the window light, once.
        standIn.emitChange(2u, QStringLiteral("org.gnome.desktop.interface"));
        standIn.emitChange(1u);
        standIn.emitChange(QStringLiteral("light"));
        QTRY_COMPARE(controller.desktopScheme(), Scheme::NoPreference);
        QCOMPARE(changes.size(), 2);
        QCOMPARE(controller.effectiveDark(), false);
        standIn.emitChange(wrapped(1u)); // as Read would wrap it
        QTRY_COMPARE(changes.size(), 3);
        QCOMPARE(controller.effectiveDark(), true);
    }

    // What the stand-in answers, and what that means.
    void standInAnswers_data() {
        QTest::addColumn<bool>("hasReadOne");
        QTest::addColumn<QList<QVariant>>("answer");
        QTest::addColumn<QString>("errorName");
        QTest::addColumn<Scheme>("scheme");
        QTest::addColumn<QStringList>("calls");
        const QStringList readOne{"ReadOne"};
        const QStringList both{"ReadOne", "Read"};
        QTest::newRow("ReadOne: dark")
            << true << QList<QVariant>{wrapped(1u)} << QString() << Scheme::PreferDark << readOne;
        QTest::newRow("ReadOne: light")
            << true << QList<QVariant>{wrapped(2u)} << QString() << Scheme::PreferLight << readOne;
        QTest::newRow("ReadOne: no preference")
            << true << QList<QVariant>{wrapped(0u)} << QString() << Scheme::NoPreference << readOne;
        QTest::newRow("Read only: dark in two variants")
            << false << QList<QVariant>{wrapped(wrapped(1u))} << QString() << Scheme::PreferDark
            << both;
        QTest::newRow("a signed number")
            << true << QList<QVariant>{wrapped(1)} << QString() << Scheme::PreferDark << readOne;
        QTest::newRow("unknown value")
            << true << QList<QVariant>{wrapped(7u)} << QString() << Scheme::NoPreference << readOne;
        QTest::newRow("a text") << true << QList<QVariant>{wrapped(QStringLiteral("dark"))}
                                << QString() << Scheme::NoPreference << readOne;
        QTest::newRow("a text without a variant") << true << QList<QVariant>{QStringLiteral("1")}
                                                  << QString() << Scheme::NoPreference << readOne;
        QTest::newRow("a list") << true << QList<QVariant>{wrapped(QStringList{"1"})} << QString()
                                << Scheme::NoPreference << readOne;
        QTest::newRow("nothing") << true << QList<QVariant>{} << QString() << Scheme::NoPreference
                                 << readOne;
        QTest::newRow("too deep") << false
                                  << QList<QVariant>{wrapped(
                                         wrapped(wrapped(wrapped(wrapped(1u)))))}
                                  << QString() << Scheme::NoPreference << both;
        QTest::newRow("setting not found")
            << true << QList<QVariant>{} << "org.freedesktop.portal.Error.NotFound"
            << Scheme::NoPreference << readOne;
        QTest::newRow("Read fails after ReadOne is missing")
            << false << QList<QVariant>{} << "org.freedesktop.DBus.Error.AccessDenied"
            << Scheme::NoPreference << both;
    }
    void standInAnswers() {
        QFETCH(bool, hasReadOne);
        QFETCH(QList<QVariant>, answer);
        QFETCH(QString, errorName);
        QFETCH(Scheme, scheme);
        QFETCH(QStringList, calls);
        StandInOnBus standIn(_session.busAddress());
        QVERIFY(standIn.ready);
        standIn.portal.hasReadOne = hasReadOne;
        standIn.portal.answer = answer;
        standIn.portal.errorName = errorName;

        DesktopColorScheme desktop;
        QSignalSpy changes(&desktop, &DesktopColorScheme::schemeChanged);
        desktop.start();
        QTRY_VERIFY(desktop.settled());
        QCOMPARE(desktop.scheme(), scheme);
        QCOMPARE(standIn.portal.calls, calls);
        QCOMPARE(changes.size(), scheme == Scheme::NoPreference ? 0 : 1);
    }

    // The user's choice over the desktop's, applied at once and stored.
    void preferenceOverTheDesktop_data() {
        QTest::addColumn<Preference>("preference");
        QTest::addColumn<uint>("desktop");
        QTest::addColumn<bool>("dark");
        QTest::newRow("follow a dark desktop") << Preference::FollowDesktop << 1u << true;
        QTest::newRow("follow a light desktop") << Preference::FollowDesktop << 2u << false;
        QTest::newRow("follow no preference") << Preference::FollowDesktop << 0u << false;
        QTest::newRow("light on a dark desktop") << Preference::Light << 1u << false;
        QTest::newRow("dark on a light desktop") << Preference::Dark << 2u << true;
        QTest::newRow("dark with no preference") << Preference::Dark << 0u << true;
    }
    void preferenceOverTheDesktop() {
        QFETCH(Preference, preference);
        QFETCH(uint, desktop);
        QFETCH(bool, dark);
        StandInOnBus standIn(_session.busAddress());
        QVERIFY(standIn.ready);
        standIn.portal.answer = {wrapped(desktop)};

        // Stored before start: read at start.
        VeltranePreferences::setAppearance(preference);
        AppearanceController controller;
        controller.start();
        QCOMPARE(controller.preference(), preference);
        QTRY_VERIFY(controller.desktopSettled());
        QCOMPARE(controller.effectiveDark(), dark);

        // Chosen while running: applied at once (no bus in between), and stored.
        QList<bool> seen;
        controller.follow(this, [&](bool value) { seen << value; });
        QCOMPARE(seen, QList<bool>{dark});
        const Preference other = dark ? Preference::Light : Preference::Dark;
        controller.setPreference(other);
        QCOMPARE(controller.effectiveDark(), !dark);
        QCOMPARE(seen, (QList<bool>{dark, !dark}));
        VeltranePreferences::init();
        QCOMPARE(VeltranePreferences::getAppearance(), other);
        controller.setPreference(preference);
        QCOMPARE(controller.effectiveDark(), dark);
        VeltranePreferences::setAppearance(Preference::FollowDesktop);
    }
};

QTEST_MAIN(TestDesktopColorScheme)
#include "test_desktop_color_scheme.moc"
