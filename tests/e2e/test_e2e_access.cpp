// Invisible Access as a person uses it: open the map, choose the exit country, pin two route
// positions to nodes, connect, watch the status and the map's labels follow the service, get a
// desktop notification for every change of status, disconnect. The service's transcript shows
// the settings and the route constraint it was given. A recording notifier sits beside this
// test's executable, in a folder of its own.

#include "e2e_support.h"
#include "tests/support/recording_notifier.h"
#include "veltrane_app/components/map/map_markers.h"
#include "veltrane_app/components/map/vt_map_marker.h"
#include "veltrane_app/providers/global_provider.h"
#include "veltrane_app/providers/invisible_access_provider.h"
#include "veltrane_i18n/country_names.h"
#include "veltrane_runtime/notification_desktop.h"

#include <QTemporaryDir>

using namespace veltrane;
using namespace veltrane::e2e;
using veltrane::sim::testing::SimProcess;

namespace {
// Text of a constraint field as sent: empty when absent or null.
QString sent(const Json& constraint, const char* position, const char* key) {
    if (!constraint.contains(position) || !constraint[position].is_object()) {
        return {};
    }
    const Json& field = constraint[position];
    return field.contains(key) && field[key].is_string() ? str(field[key]) : QString();
}

// Position in `list` of the first node that is active and not one of `taken`.
int freeActiveNode(const VeltraneNodeList& list, const QStringList& taken) {
    for (int i = 0; i < list.size(); ++i) {
        if (list[i].active && !taken.contains(list[i].address)) {
            return i;
        }
    }
    return -1;
}
} // namespace

class TestE2eAccess : public QObject {
    Q_OBJECT

    testing::RecordingNotifier _notifier;

    QStringList notifications() const { return _notifier.messages(); }

    // The map's labels as drawn: node identifier -> role label, unlabelled dots left out.
    static QMap<QString, QString> mapLabels(AppHarness& app) {
        QMap<QString, QString> labels;
        auto* markers = qobject_cast<VTMapMarker*>(app.item(QStringLiteral("vtMapMarkers")));
        if (!markers) {
            return labels;
        }
        for (const MapNode& node : markers->nodeList()) {
            if (!node.label.isEmpty()) {
                labels.insert(node.id, node.label);
            }
        }
        return labels;
    }
    static int mapDots(AppHarness& app) {
        auto* markers = qobject_cast<VTMapMarker*>(app.item(QStringLiteral("vtMapMarkers")));
        return markers ? int(markers->nodeList().size()) : -1;
    }
    static QString idOf(const QString& address) {
        return InvisibleAccessProvider::instance().getNodeByIP(address).id;
    }
    static bool waitForStatus(AppHarness& app, const QString& word) {
        return QTest::qWaitFor(
            [&] { return app.text(QStringLiteral("accessStatusText")) == "Status: " + word; },
            kWait);
    }

private slots:
    void initTestCase() { QVERIFY(_notifier.install()); }
    void cleanupTestCase() { _notifier.uninstall(); }
    void init() { _notifier.clear(); }
    // The next journey starts in English again.
    void cleanup() { LocaleSettings::instance().setLocaleRaw(QStringLiteral("en")); }

    void chooseNodesConnectAndDisconnect() {
        AppHarness app(SimProcess::scenario(QStringLiteral("demo.json")),
                       {"--timing", "routeStartMs=400", "--timing", "routeStopMs=300", "--timing",
                        "routeRemoveMs=100"});
        QVERIFY2(testing::startSignedIn(app, QStringLiteral("alex.moreau@example.com")),
                 qPrintable(app.lastError()));
        QVERIFY(app.waitForItem(QStringLiteral("accessConnectButton")));
        QCOMPARE(app.text(QStringLiteral("accessStatusText")),
                 QStringLiteral("Status: Disconnected"));
        auto& access = InvisibleAccessProvider::instance();

        // The map: the window widens and every node is an unlabelled dot.
        QVERIFY(clickInView(app, QStringLiteral("mapToggleButton")));
        QTRY_COMPARE(app.window()->size(), QSize(1200, 720));
        QVERIFY(app.waitForItem(QStringLiteral("accessVtMap")));
        QTRY_COMPARE(mapDots(app), int(access.allNodes().size()));
        QVERIFY(mapLabels(app).isEmpty());

        // Two positions pinned to nodes: Pu1 and the master.
        const QString pu1 = access.getNodePool(NodeRole::pu1)
                                .at(freeActiveNode(access.getNodePool(NodeRole::pu1), {}))
                                .address;
        const int masterIndex = freeActiveNode(access.getNodePool(NodeRole::master), {pu1});
        QVERIFY(masterIndex >= 0);
        const QString master = access.getNodePool(NodeRole::master).at(masterIndex).address;
        QVERIFY(clickInView(app, QStringLiteral("customizeNodesButton")));
        QVERIFY(clickInView(app, QStringLiteral("nodeRoleButton0")));
        QVERIFY(pick(app, texts().invisible_access.advanced.select_pu1_node, 2, true));
        QVERIFY(pick(app, texts().invisible_access.advanced.select_pu1_node,
                     freeActiveNode(access.getNodePool(NodeRole::pu1), {})));
        QVERIFY(clickInView(app, QStringLiteral("nodeRoleButton3")));
        QVERIFY(pick(app, texts().invisible_access.advanced.select_master_node, 2, true));
        QVERIFY(pick(app, texts().invisible_access.advanced.select_master_node, masterIndex));
        QTRY_COMPARE(app.text(QStringLiteral("nodeRoleButton0")),
                     QStringLiteral("%1 (%2)").arg(pu1, access.getNodeByIP(pu1).country));
        QCOMPARE(app.text(QStringLiteral("nodeRoleButton3")),
                 QStringLiteral("%1 (%2)").arg(master, access.getNodeByIP(master).country));
        QTRY_COMPARE(mapLabels(app),
                     (QMap<QString, QString>{{idOf(pu1), QStringLiteral("Pu1")},
                                             {idOf(master), QStringLiteral("Master")}}));

        // The exit country: one that still has a free Holonode.
        QString country;
        for (const VeltraneNode& node : access.getNodePool(NodeRole::holo)) {
            if (node.active && node.address != pu1 && node.address != master) {
                country = node.country;
                break;
            }
        }
        QVERIFY(!country.isEmpty());
        QVERIFY(clickInView(app, QStringLiteral("selectTargetCountryButton")));
        QVERIFY(pick(app, texts().invisible_access.select_target_country,
                     int(access.getCountryPool(NodeRole::holo).indexOf(country))));
        QTRY_COMPARE(
            app.item(QStringLiteral("accessDescription"))->property("plain").toString(),
            QStringLiteral("Selected target Holonode:\nIP: Automatic - Country: %1")
                .arg(countryName(country, QStringLiteral("en"))));
        QVERIFY(testing::payloads(app.sim(), "do_route_start").empty());

        // Connect: the settings, then the start with what was chosen.
        QVERIFY(clickInView(app, QStringLiteral("accessConnectButton")));
        QVERIFY(waitForStatus(app, QStringLiteral("Connecting...")));
        QVERIFY(waitForStatus(app, QStringLiteral("Connected")));
        QCOMPARE(app.text(QStringLiteral("accessConnectButton")), texts().common.disconnect);

        const QStringList calls = testing::procedures(app.sim());
        QVERIFY(calls.indexOf("do_set_connection_settings") >= 0);
        QVERIFY(calls.indexOf("do_set_connection_settings") < calls.indexOf("do_route_start"));
        const Json settings = testing::payloads(app.sim(), "do_set_connection_settings").at(0);
        QCOMPARE(settings["autoReconnect"], Json(false));
        QCOMPARE(settings["killSwitch"], Json(false));
        const auto starts = testing::payloads(app.sim(), "do_route_start");
        QCOMPARE(starts.size(), size_t(1));
        QCOMPARE(str(starts[0]["mode"]), QStringLiteral("privacy"));
        const Json& constraint = starts[0]["routeConstraint"];
        QCOMPARE(sent(constraint, "pu1", "ip"), pu1);
        QCOMPARE(sent(constraint, "ps1", "ip"), master);
        QCOMPARE(sent(constraint, "pr", "country"), country);
        QCOMPARE(sent(constraint, "pr", "ip"), QString());
        for (const char* automatic : {"pu2", "ps2"}) {
            QCOMPARE(sent(constraint, automatic, "ip"), QString());
            QCOMPARE(sent(constraint, automatic, "country"), QString());
        }

        // The route the service built, as the screen shows it.
        const auto route = GlobalProvider::instance().getPrivacyRoute();
        QVERIFY(route && route->pu1 && route->pu2 && route->ps1 && route->ps2 && route->pr);
        QCOMPARE(*route->pu1, pu1);
        QCOMPARE(*route->ps1, master);
        QCOMPARE(access.getNodeByIP(*route->pr).country, country);
        QCOMPARE(app.item(QStringLiteral("accessDescription"))->property("plain").toString(),
                 QStringLiteral("Your public IP is: %1\nCountry: %2")
                     .arg(*route->pr, countryName(country, QStringLiteral("en"))));
        QCOMPARE(app.text(QStringLiteral("nodeRoleButton4")),
                 QStringLiteral("%1 (Current: %2)").arg(country, *route->pr));
        // Exactly the five nodes of the route carry their labels on the map.
        QTRY_COMPARE(mapLabels(app),
                     (QMap<QString, QString>{{idOf(pu1), QStringLiteral("Pu1")},
                                             {idOf(*route->pu2), QStringLiteral("Pu2")},
                                             {idOf(*route->ps2), QStringLiteral("Slave")},
                                             {idOf(master), QStringLiteral("Master")},
                                             {idOf(*route->pr), QStringLiteral("Holonode")}}));
        QQuickItem* dot = app.waitForItem(QStringLiteral("activityDot"));
        QVERIFY(dot && app.item(QStringLiteral("sidebar_invisibleAccess"))->isAncestorOf(dot));
        QTRY_COMPARE_WITH_TIMEOUT(
            notifications(), (QStringList{"Status: Connecting...", "Status: Connected"}), kWait);
        QTest::mouseMove(app.window(), QPoint(2, 2)); // no hover highlight in the picture
        app.item(QStringLiteral("accessPanel"))->setProperty("contentY", 0); // status on top
        testing::screenshot(app, QStringLiteral("e2e_access_connected_map"));

        // Disconnect: the service is asked to stop that route, and the screen follows it down.
        QVERIFY(clickInView(app, QStringLiteral("accessConnectButton")));
        QVERIFY(waitForStatus(app, QStringLiteral("Disconnected")));
        const auto stops = testing::payloads(app.sim(), "do_route_stop");
        QCOMPARE(stops.size(), size_t(1));
        QCOMPARE(stops[0]["routeId"].get<qint64>(), route->id);
        QTRY_VERIFY(!GlobalProvider::instance().getPrivacyRoute());
        QTRY_VERIFY(!app.item(QStringLiteral("activityDot")));
        QCOMPARE(app.text(QStringLiteral("accessConnectButton")), texts().common.connect);
        // The pins stay; the labels of the nodes the service chose are gone.
        QTRY_COMPARE(mapLabels(app),
                     (QMap<QString, QString>{{idOf(pu1), QStringLiteral("Pu1")},
                                             {idOf(master), QStringLiteral("Master")}}));
        // The route leaves with a second ROUTE_INACTIVE: the same text again, not raised again.
        QTRY_VERIFY_WITH_TIMEOUT(!PushNotification().isNotifierRunning(), kWait);
        QCOMPARE(notifications(),
                 (QStringList{"Status: Connecting...", "Status: Connected",
                              "Status: Disconnecting...", "Status: Disconnected"}));
    }

    // The notifications speak the language the person chose.
    void notificationsFollowTheLanguage() {
        AppHarness app(SimProcess::scenario(QStringLiteral("small.json")));
        QVERIFY2(testing::startSignedIn(app, QStringLiteral("pat@example.com")),
                 qPrintable(app.lastError()));
        QVERIFY(openFromMenu(app, QStringLiteral("changeLanguage")));
        QVERIFY(pick(app, texts().common.change_language, 1));
        QCOMPARE(LocaleSettings::instance().currentLocale(), AppLocale::de);
        const Translations& de = LocaleSettings::instance().translations(AppLocale::de);
        const auto status = [&de](const QString& word) {
            return de.status.status_status({.status = word});
        };
        QTRY_COMPARE(app.text(QStringLiteral("accessConnectButton")), de.common.connect);
        QVERIFY(clickInView(app, QStringLiteral("accessConnectButton")));
        QTRY_COMPARE(app.text(QStringLiteral("accessStatusText")), status(de.status.connected));
        QVERIFY(clickInView(app, QStringLiteral("accessConnectButton")));
        QTRY_COMPARE(app.text(QStringLiteral("accessStatusText")), status(de.status.disconnected));
        QTRY_VERIFY_WITH_TIMEOUT(!GlobalProvider::instance().getPrivacyRoute(), kWait);
        QTRY_VERIFY_WITH_TIMEOUT(!PushNotification().isNotifierRunning(), kWait);
        QCOMPARE(notifications(),
                 (QStringList{status(de.status.connecting), status(de.status.connected),
                              status(de.status.disconnecting), status(de.status.disconnected)}));
    }
};

QTEST_MAIN(TestE2eAccess)
#include "test_e2e_access.moc"
