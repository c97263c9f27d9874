// Nodes, node pools, route constraints, routes, route events and organisation services.
#include "veltrane_models/node_model.h"
#include "veltrane_models/route_constraint_model.h"
#include "veltrane_models/route_model.h"
#include "veltrane_models/tenant_access_model.h"

#include <QFile>
#include <QSet>
#include <QTest>
#include <QUrlQuery>
#include <stdexcept>
#include <unordered_set>

using namespace veltrane;

namespace {

// VELTRANE_TEST_DATA must be defined by the build as a string literal, because it is joined to "/"
// at compile time.
Json loadFixture(const QString& name) {
    QFile file(QStringLiteral(VELTRANE_TEST_DATA "/") + name);
    // QFAIL returns without a value and so cannot be used in a function that returns Json. A
    // fixture that cannot be opened ends the whole test program instead.
    if (!file.open(QIODevice::ReadOnly))
        qFatal("cannot open fixture %s", qPrintable(name));
    return Json::parse(file.readAll().toStdString());
}

Json parse(const char* text) {
    return Json::parse(text);
}

// Everything except id and address comes from the same fixture, so two nodes built here can differ
// in those two fields only.
VeltraneNode nodeAt(const char* id, const char* address) {
    Json j = loadFixture(QStringLiteral("node.json"));
    j["_id"] = id;
    j["address"] = address;
    return VeltraneNode::fromJson(j);
}

VeltraneNodeConstraint at(std::optional<QString> country, std::optional<QString> ip) {
    return VeltraneNodeConstraint{std::move(country), std::move(ip)};
}

} // namespace

// The records fall into two groups. Nodes and organisation services keep the object they were read
// from and write it back with its key order and unknown keys. Routes, constraints and route events
// write a fixed set of keys in their own order. Tests compare compact text where that order
// matters.
class TestNetworkRecords : public QObject {
    Q_OBJECT
private slots:
    void nodeReadsFieldsAndKeepsItsObject() {
        const VeltraneNode node = VeltraneNode::fromJson(loadFixture(QStringLiteral("node.json")));
        QCOMPARE(node.id, QStringLiteral("65a1f0c2e4b0a1b2c3d4e5f6"));
        QCOMPARE(node.address, QStringLiteral("0x5e1f00a2"));
        QCOMPARE(node.masterCompatible, false);
        QCOMPARE(node.active, true);
        QCOMPARE(node.country, QStringLiteral("DE"));
        QCOMPARE(node.lat, 52.52);
        QCOMPARE(node.lng, 13.405);
        // As received: the service's key order and the keys this client does not know.
        QCOMPARE(compactJson(node.toJson()),
                 QStringLiteral("{\"status\":{\"active\":true,\"since\":1700000000},"
                                "\"_id\":\"65a1f0c2e4b0a1b2c3d4e5f6\",\"location\":{\"lng\":13.405,"
                                "\"country\":\"DE\",\"city\":\"Berlin\",\"lat\":52.52},"
                                "\"address\":\"0x5e1f00a2\",\"masterCompatible\":false,"
                                "\"version\":\"3.2.1\",\"tags\":[\"fast\",\"ü\"]}"));
        // The text form is a summary with its own labels: masterCompatible appears as "master",
        // and the coordinates are left out.
        QCOMPARE(node.toString(), QStringLiteral("{id: 65a1f0c2e4b0a1b2c3d4e5f6, address: "
                                                 "0x5e1f00a2, master: false, active: true, "
                                                 "country: DE}"));

        // Copies (the pools, the merged list, the map's points) share the object, not copy it.
        const VeltraneNodeList copies{node, node};
        // Equal content would also hold for deep copies, so the pointers themselves are compared.
        QCOMPARE(copies[1].rawData.get(), node.rawData.get());
        QVERIFY(copies[1].toJson() == node.toJson());
    }

    void emptyNodeHasDefaults() {
        const VeltraneNode node = VeltraneNode::emptyNode();
        QCOMPARE(node.id, QString());
        QCOMPARE(node.address, QString());
        // The country has a visible default, unlike id and address, which are empty strings.
        QCOMPARE(node.country, QStringLiteral("unknown"));
        QCOMPARE(node.lat, 0.0);
        QVERIFY(!node.masterCompatible && !node.active);
        // A node that was not read from JSON still writes an object, not null.
        QCOMPARE(compactJson(node.toJson()), QStringLiteral("{}"));
    }

    // A node is its address: the same address under two ids is one node, in every container.
    void nodesAreEqualByAddress() {
        // a and b share an address under different ids, while a and c share an id at different
        // addresses. Together they show that equality follows the address and ignores the id.
        const VeltraneNode a = nodeAt("id-1", "0xA");
        const VeltraneNode b = nodeAt("id-2", "0xA");
        const VeltraneNode c = nodeAt("id-1", "0xB");
        QVERIFY(a == b);
        QVERIFY(a != c);
        // QSet hashes through qHash and std::unordered_set through std::hash, so both must agree
        // with equality. If equal nodes hashed differently, a set could hold the same node twice.
        QCOMPARE(qHash(a), qHash(b));
        QCOMPARE(std::hash<VeltraneNode>{}(a), std::hash<VeltraneNode>{}(b));
        // Three nodes go in and two remain: a and b collapse into the one at 0xA, c stays as 0xB.
        QCOMPARE((QSet<VeltraneNode>{a, b, c}.size()), 2);
        QCOMPARE((std::unordered_set<VeltraneNode>{a, b, c}.size()), std::size_t(2));
    }

    void poolSharesTheFetchedLists() {
        const VeltraneNodeList pu{nodeAt("1", "0x1"), nodeAt("2", "0x2")};
        const VeltraneNodeList master{nodeAt("3", "0x3")};
        const VeltraneNodeList holo{nodeAt("4", "0x4")};
        // The lists are told apart by position alone: pu, master, holo. Swapping two of them would
        // still compile and fill the wrong pools.
        const VeltraneNodePool pool = VeltraneNodePool::getPoolFromRPC({pu, master, holo});
        QCOMPARE(pool.puNodes, pu);
        QCOMPARE(pool.masterNodes, master);
        QCOMPARE(pool.holoNodes, holo);
        // Implicitly shared, not copied: the pool points at the very same node buffers.
        QCOMPARE(pool.puNodes.constData(), pu.constData());
        // constData does not detach a shared list, so equal pointers mean one common buffer. A
        // non-const data() call could make a copy and spoil the comparison.
        QCOMPARE(pool.masterNodes.constData(), master.constData());
        QCOMPARE(pool.holoNodes.constData(), holo.constData());
        // Two lists instead of three are refused with an exception rather than leaving the last
        // pool empty.
        QVERIFY_THROWS_EXCEPTION(std::invalid_argument,
                                 VeltraneNodePool::getPoolFromRPC({pu, master}));
    }

    void routeConstraintObject() {
        VeltraneRouteConstraint c;
        // All five positions are written even when nothing is constrained, with null for each
        // unset country and ip.
        QCOMPARE(compactJson(c.toJson()), QStringLiteral("{\"pu1\":{\"country\":null,\"ip\":null},"
                                                         "\"pu2\":{\"country\":null,\"ip\":null},"
                                                         "\"ps1\":{\"country\":null,\"ip\":null},"
                                                         "\"ps2\":{\"country\":null,\"ip\":null},"
                                                         "\"pr\":{\"country\":null,\"ip\":null}}"));
        c.pu2.country = QStringLiteral("FR");
        c.pr.ip = QStringLiteral("0x9");
        QCOMPARE(compactJson(c.toJson()),
                 QStringLiteral("{\"pu1\":{\"country\":null,\"ip\":null},"
                                "\"pu2\":{\"country\":\"FR\",\"ip\":null},"
                                "\"ps1\":{\"country\":null,\"ip\":null},"
                                "\"ps2\":{\"country\":null,\"ip\":null},"
                                "\"pr\":{\"country\":null,\"ip\":\"0x9\"}}"));
        // Reads the written form back: the nulls have to return as unset values, not as empty
        // strings, for the two to be equal.
        QCOMPARE(VeltraneRouteConstraint::fromJson(c.toJson()), c);
    }

    void duplicatedNodes_data() {
        QTest::addColumn<QStringList>("ips"); // pu1, pu2, ps1, ps2, pr; "-" is unset
        QTest::addColumn<bool>("duplicated");
        // Five unset addresses equal one another, but they must not count as a clash.
        QTest::newRow("all unset") << QStringList{"-", "-", "-", "-", "-"} << false;
        // The first and last positions clash here, so comparing neighbours only would miss it.
        QTest::newRow("pu1 and pr alike") << QStringList{"0xA", "-", "-", "-", "0xA"} << true;
        QTest::newRow("ps1 and ps2 alike") << QStringList{"-", "-", "0xB", "0xB", "-"} << true;
        QTest::newRow("all different") << QStringList{"0x1", "0x2", "0x3", "0x4", "0x5"} << false;
        // Addresses are compared as exact text: "0xa" and "0xA" count as two different nodes.
        QTest::newRow("case differs") << QStringList{"0xa", "0xA", "-", "-", "-"} << false;
    }
    void duplicatedNodes() {
        QFETCH(QStringList, ips);
        QFETCH(bool, duplicated);
        // Turns the table's "-" into an unset address. The index runs from 0 to 4, so each row
        // needs five entries.
        const auto ip = [&](int i) {
            return ips[i] == QLatin1String("-") ? std::nullopt : std::optional<QString>(ips[i]);
        };
        VeltraneRouteConstraint c;
        // The same country everywhere must not count: only node addresses can clash.
        c.pu1 = at(QStringLiteral("DE"), ip(0));
        c.pu2 = at(QStringLiteral("DE"), ip(1));
        c.ps1 = at(QStringLiteral("DE"), ip(2));
        c.ps2 = at(QStringLiteral("DE"), ip(3));
        c.pr = at(QStringLiteral("DE"), ip(4));
        QCOMPARE(c.hasDuplicatedNodes(), duplicated);
    }

    void routeWithoutPositions() {
        // The positions are absent from this object, not null; they read as unset all the same and
        // are written back as explicit nulls.
        const VeltraneRoute route =
            VeltraneRoute::fromJson(parse("{\"id\": 3, \"status\": \"ROUTE_ACTIVE\"}"));
        QCOMPARE(route.id, 3);
        QCOMPARE(route.status, UserRouteStatus::ROUTE_ACTIVE);
        QVERIFY(!route.pu1 && !route.pu2 && !route.ps1 && !route.ps2 && !route.pr);
        QVERIFY(!route.service);
        QCOMPARE(compactJson(route.toJson()),
                 QStringLiteral("{\"id\":3,\"pu1\":null,\"pu2\":null,\"ps1\":null,\"ps2\":null,"
                                "\"pr\":null,\"status\":\"ROUTE_ACTIVE\",\"service\":null}"));
        QCOMPARE(route.toString(), QStringLiteral("{id: 3, pu1: null, pu2: null, ps1: null, ps2: "
                                                  "null, pr: null, status: ROUTE_ACTIVE, service: "
                                                  "null}"));
    }

    void tunnelRouteKeepsItsService() {
        // The keys are deliberately out of the record's order, pu2 is an explicit null, and
        // startedAt is a key the route does not keep. The checks below cover all three.
        Json json = parse(
            "{\"status\": \"RECONNECTING_WITH_KILLSW\", \"id\": 12, \"pu1\": \"0x1\", \"pu2\": "
            "null, \"ps1\": \"0x3\", \"ps2\": \"0x4\", \"pr\": \"0x5\", \"startedAt\": 5}");
        json["service"] = loadFixture(QStringLiteral("tenant_access.json"));
        const VeltraneRoute route = VeltraneRoute::fromJson(json);
        QCOMPARE(route.status, UserRouteStatus::RECONNECTING_WITH_KILLSW);
        QCOMPARE(route.pu1, std::optional<QString>(QStringLiteral("0x1")));
        QVERIFY(!route.pu2);
        QCOMPARE(route.pr, std::optional<QString>(QStringLiteral("0x5")));
        QVERIFY(route.service);
        QCOMPARE(route.service->nickname, QStringLiteral("Wiki"));
        // The route's own keys in its order; the service exactly as it came.
        const Json out = route.toJson();
        // The nested service is compared as text, so its key order and unknown keys must survive
        // the trip through the route.
        QCOMPARE(compactJson(out["service"]), compactJson(json["service"]));
        QStringList keys;
        // items() refers to the object it is called on, hence the named variable out. The
        // collected list checks order and completeness at once: status moves behind the positions
        // and startedAt is gone.
        for (const auto& [key, value] : out.items())
            keys << toQString(key);
        QCOMPARE(keys, (QStringList{"id", "pu1", "pu2", "ps1", "ps2", "pr", "status", "service"}));
    }

    void routeEvent() {
        const auto args = UserRouteEventArgs::fromJson(
            parse("{\"type\": \"UserRouteStatus\", \"routeId\": 7, \"status\": \"RECONNECTING\"}"));
        QCOMPARE(args.routeId, 7);
        QCOMPARE(args.status, UserRouteStatus::RECONNECTING);
        // The written event has its type key first and is read again below, so the reader and
        // writer must agree on the status names.
        QCOMPARE(compactJson(args.toJson()),
                 QStringLiteral(
                     "{\"type\":\"UserRouteStatus\",\"routeId\":7,\"status\":\"RECONNECTING\"}"));
        // The event is read by its routeId and status; a missing "type" does not matter.
        QCOMPARE(UserRouteEventArgs::fromJson(args.toJson()).status, UserRouteStatus::RECONNECTING);
        QCOMPARE(
            UserRouteEventArgs::fromJson(parse("{\"routeId\": 1, \"status\": \"PENDING_STOP\"}"))
                .status,
            UserRouteStatus::PENDING_STOP);
    }

    void tenantAccessReadsFieldsAndKeepsItsObject() {
        const Json json = loadFixture(QStringLiteral("tenant_access.json"));
        const VeltraneTenantAccess access = VeltraneTenantAccess::fromJson(json);
        QCOMPARE(access.id, QStringLiteral("s1"));
        QCOMPARE(access.nickname, QStringLiteral("Wiki"));
        QCOMPARE(access.publicIP, QStringLiteral("203.0.113.7"));
        QCOMPARE(access.active, true);
        QCOMPARE(access.tenantName, QStringLiteral("Acme"));
        QCOMPARE(access.localIP, QStringLiteral("10.2.0.1"));
        // localURI holds two separate values: strUrl is the bare local IP, while the text form
        // further down prints the full address with host name and port.
        QCOMPARE(access.localURI.strUrl, QStringLiteral("10.2.0.1"));
        QCOMPARE(compactJson(access.toJson()), compactJson(json));
        QCOMPARE(access.toString(),
                 QStringLiteral("{id: s1, nickname: Wiki, publicIP: 203.0.113.7, localURI: "
                                "http://wiki.acme.example:8080, tenantName: Acme, active: true, "
                                "localIP: 10.2.0.1}"));
    }

    void localUri_data() {
        QTest::addColumn<QString>("access");
        QTest::addColumn<QString>("uri");
        QTest::addColumn<QString>("decodedQuery");
        // Each entry of the fixture becomes one row, a variation of the same base service. Columns
        // hold JSON as text, which is parsed again in the test.
        for (const Json& c : loadFixture(QStringLiteral("tenant_uris.json"))) {
            Json access = loadFixture(QStringLiteral("tenant_access.json"));
            // The base fixture's own localURIs must go first; otherwise a case without that key
            // would silently test the base value.
            access.erase("localURIs");
            // Cases lacking the key leave it out of the service altogether, which is a different
            // input from a null or an empty list.
            if (c.contains("localURIs"))
                access["localURIs"] = c["localURIs"];
            access["localIP"] = c["localIP"];
            // newRow copies the tag, so it does not matter that the string behind c_str() dies at
            // the end of this statement. A case without decodedQuery gets an empty object.
            QTest::newRow(c["name"].get<std::string>().c_str())
                << compactJson(access) << toQString(c["uri"].get<std::string>())
                << compactJson(c.value("decodedQuery", Json::object()));
        }
    }
    void localUri() {
        QFETCH(QString, access);
        QFETCH(QString, uri);
        QFETCH(QString, decodedQuery);
        const Json json = Json::parse(access.toStdString());
        const VeltraneTenantAccess a = VeltraneTenantAccess::fromJson(json);
        QCOMPARE(a.localURI.toString(), uri);
        QVERIFY(a.localURI.uri.isValid());
        const QString localIP = toQString(json["localIP"].get<std::string>());
        // strUrl follows localIP in every case, whichever address was chosen for uri.
        QCOMPARE(a.localURI.strUrl, localIP);
        QCOMPARE(a.localIP, localIP);
        const QUrlQuery query(a.localURI.uri);
        const Json expectedQuery = Json::parse(decodedQuery.toStdString());
        // Values are compared after percent-decoding, so escaping that changes a value's meaning
        // is caught. The loop covers expected keys only: further query items are not noticed here,
        // and an empty object checks nothing beyond the address compared above.
        for (const auto& [key, value] : expectedQuery.items())
            QCOMPARE(query.queryItemValue(toQString(key), QUrl::FullyDecoded),
                     toQString(value.get<std::string>()));
    }
};

QTEST_GUILESS_MAIN(TestNetworkRecords)
#include "test_network_records.moc"
