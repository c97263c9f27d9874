// What a service card shows for every tunnel status, online and offline.

#include "veltrane_app/components/vt_enums.h"
#include "veltrane_app/screens/main_page/invisible_service/service_card.h"
#include "veltrane_i18n/locale_settings.h"

#include <QTest>

using namespace veltrane;

namespace {
// Builds ServiceCard values from fixed tenant JSON plus an optional route, then compares their
// fields with expected English or German text and button flags. The two helpers supply the inputs:
// one parses the JSON with a chosen online flag, the other turns a plain int into a route or into
// no route. A data table feeds the main test one row at a time, and a separate test switches the
// language. Both tests share the LocaleSettings singleton, so English has to be set before the
// table runs and restored after the switch.
VeltraneTenantAccess access(bool online) {
    Json json = {{"_id", "s-1"},
                 {"nickname", "Team Wiki"},
                 {"publicIP", "198.51.100.10"},
                 {"localIP", "127.0.10.1"},
                 {"status", {{"active", online}}},
                 {"tenant", {{"name", "Northwind Labs"}}},
                 {"localURIs", Json::array({{{"scheme", "http"},
                                             {"host", "wiki.northwind.example"},
                                             {"ip", "127.0.10.1"},
                                             {"port", 8080}}})}};
    return VeltraneTenantAccess::fromJson(json);
}

// Lets a table row describe a missing route with an int column: -1 gives nullopt, while a value
// such as int(S::ROUTE_ACTIVE) is cast back to the same enumerator.
std::optional<VeltraneRoute> route(int status) {
    if (status < 0) {
        return std::nullopt;
    }
    VeltraneRoute r;
    r.id = 7;
    r.status = static_cast<UserRouteStatus>(status);
    return r;
}
} // namespace

class TestServiceCards : public QObject {
    Q_OBJECT

private slots:
    // Runs once before the tests, because the expected words in the table are English literals.
    void initTestCase() { LocaleSettings::instance().setLocaleRaw(QStringLiteral("en")); }

    // Each row must stream its values in the order and with the types of these columns, since
    // card() fetches them by name and type.
    void card_data() {
        QTest::addColumn<int>("status"); // -1: no route in the table
        QTest::addColumn<bool>("online");
        QTest::addColumn<QString>("statusWord");
        QTest::addColumn<int>("indicator");
        QTest::addColumn<QString>("tunnelLabel");
        QTest::addColumn<bool>("tunnelPrimary");
        QTest::addColumn<bool>("tunnelEnabled");
        QTest::addColumn<bool>("open"); // enabled and primary

        using S = UserRouteStatus;
        // Held as int so that the streamed values match the int type of the indicator column.
        const int loading = VTStatusIndicatorState::Loading;
        const int active = VTStatusIndicatorState::Active;
        const int inactive = VTStatusIndicatorState::Inactive;
        QTest::newRow("no route, online")
            << -1 << true << "Disconnected" << inactive << "Connect" << true << true << false;
        // Being offline disables the button but leaves its label and primary style as they are
        // online.
        QTest::newRow("no route, offline: cannot connect")
            << -1 << false << "Offline" << inactive << "Connect" << true << false << false;
        QTest::newRow("pending start") << int(S::PENDING_START) << true << "Connecting..."
                                       << loading << "Connecting..." << false << true << false;
        QTest::newRow("active") << int(S::ROUTE_ACTIVE) << true << "Connected" << active
                                << "Disconnect" << false << true << true;
        QTest::newRow("pending stop") << int(S::PENDING_STOP) << true << "Disconnecting..."
                                      << loading << "Disconnecting..." << false << true << false;
        QTest::newRow("inactive route, online") << int(S::ROUTE_INACTIVE) << true << "Disconnected"
                                                << inactive << "Connect" << true << true << false;
        QTest::newRow("inactive route, offline") << int(S::ROUTE_INACTIVE) << false << "Offline"
                                                 << inactive << "Connect" << true << false << false;
        // The indicator is Loading as in the pending rows, yet the button offers an action instead
        // of repeating the status word.
        QTest::newRow("reconnecting offers Disconnect")
            << int(S::RECONNECTING) << true << "Reconnecting..." << loading << "Disconnect" << false
            << true << false;
        QTest::newRow("reconnecting with kill switch")
            << int(S::RECONNECTING_WITH_KILLSW) << true << "Reconnecting..." << loading
            << "Disconnect" << false << true << false;
        // Offline overrides the status word and indicator only; the button still follows the route
        // and stays enabled, unlike the offline rows that would connect.
        QTest::newRow("offline, still stopping: can be stopped")
            << int(S::PENDING_STOP) << false << "Offline" << inactive << "Disconnecting..." << false
            << true << false;
        QTest::newRow("offline, still up: can be stopped and opened")
            << int(S::ROUTE_ACTIVE) << false << "Offline" << inactive << "Disconnect" << false
            << true << true;
    }

    void card() {
        QFETCH(int, status);
        QFETCH(bool, online);
        QFETCH(QString, statusWord);
        QFETCH(int, indicator);
        QFETCH(QString, tunnelLabel);
        QFETCH(bool, tunnelPrimary);
        QFETCH(bool, tunnelEnabled);
        QFETCH(bool, open);

        const ServiceCard card = ServiceCard::make(access(online), route(status));
        QCOMPARE(card.serviceId, QStringLiteral("s-1"));
        QCOMPARE(card.organization, QStringLiteral("Northwind Labs"));
        QCOMPARE(card.nickname, QStringLiteral("Team Wiki"));
        QCOMPARE(card.localUri, QStringLiteral("http://wiki.northwind.example:8080"));
        QCOMPARE(card.online, online);
        QCOMPARE(card.statusWord, statusWord);
        QCOMPARE(card.indicatorState, indicator);
        QCOMPARE(card.tunnelLabel, tunnelLabel);
        QCOMPARE(card.tunnelPrimary, tunnelPrimary);
        QCOMPARE(card.tunnelEnabled, tunnelEnabled);
        // One expected value covers both flags, so a card that is enabled but not primary, or the
        // reverse, fails.
        QCOMPARE(card.openEnabled, open);
        QCOMPARE(card.openPrimary, open);
    }

    void textsFollowTheLanguage() {
        LocaleSettings::instance().setLocaleRaw(QStringLiteral("de"));
        const ServiceCard up =
            ServiceCard::make(access(true), route(int(UserRouteStatus::ROUTE_ACTIVE)));
        const ServiceCard down = ServiceCard::make(access(true), std::nullopt);
        // English returns before the comparisons because a failing QCOMPARE leaves the function at
        // once and would skip the reset. It also shows that a card keeps the text chosen when it
        // was made.
        LocaleSettings::instance().setLocaleRaw(QStringLiteral("en"));
        QCOMPARE(up.tunnelLabel, QStringLiteral("Trennen"));
        QCOMPARE(down.tunnelLabel, QStringLiteral("Verbinden"));
    }
};

QTEST_GUILESS_MAIN(TestServiceCards)
#include "test_service_cards.moc"
