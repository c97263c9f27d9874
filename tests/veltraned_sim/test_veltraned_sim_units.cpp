/*
 * Checks the simulator's helper code by direct calls: one-time codes and base32, the UTF-16 line
 * reader, scenario parsing and the fault commands. Qt Test runs the private slots. A slot whose
 * name ends in _data fills a table, and the slot named like it without that ending then runs once
 * for each row, fetching the columns by name. Inputs are literals in memory, except for the demo
 * scenario, which is loaded from a directory the build passes in as a macro. The slots share no
 * state, so each can run alone.
 */
#include "tools/veltraned_sim/faults.h"
#include "tools/veltraned_sim/line_codec.h"
#include "tools/veltraned_sim/scenario.h"
#include "tools/veltraned_sim/totp.h"

#include <QSet>
#include <QTest>

using namespace veltrane::sim;

class TestVeltranedSimUnits : public QObject {
    Q_OBJECT
private slots:
    void totpMatchesRfc6238_data();
    void totpMatchesRfc6238();
    void totpWindowAndBase32();
    void lineReader_data();
    void lineReader();
    void lineReaderDropsOverlongLines();
    void scenarioRejects_data();
    void scenarioRejects();
    void demoScenarioIsComplete();
    void faultSpecs_data();
    void faultSpecs();
};

// Times are Unix seconds and codes are strings, because a leading zero counts. With the standard
// 30-second step, 59 falls in step 1 (59 / 30 rounded down).
void TestVeltranedSimUnits::totpMatchesRfc6238_data() {
    QTest::addColumn<qint64>("time");
    QTest::addColumn<QString>("code");
    // The SHA-1 rows of the RFC's test table (8 digits).
    QTest::newRow("59") << qint64(59) << "94287082";
    // The last second of a step: 1111111110 would be step 37037037 exactly. Rounding up instead of
    // down gives another code here.
    QTest::newRow("1111111109") << qint64(1111111109) << "07081804";
    QTest::newRow("1234567890") << qint64(1234567890) << "89005924";
    QTest::newRow("2000000000") << qint64(2000000000) << "69279037";
}

// QVERIFY and QCOMPARE return from the slot when they fail, so the check of the key has to come
// before the first *key.
void TestVeltranedSimUnits::totpMatchesRfc6238() {
    QFETCH(qint64, time);
    QFETCH(QString, code);
    // 32 base32 characters of 5 bits make 160 bits, which is the 20-byte key with no padding
    // needed.
    const auto key = decodeBase32(QStringLiteral("GEZDGNBVGY3TQOJQGEZDGNBVGY3TQOJQ"));
    QVERIFY(key);
    QCOMPARE(*key, QByteArray("12345678901234567890"));
    QCOMPARE(totpCode(*key, time, 8), code);
    // Both lengths are the same number cut to its last digits, so the 6-digit code is the tail of
    // the 8-digit one: 94287082 gives 287082.
    QCOMPARE(totpCode(*key, time, 6), code.right(6));
}

void TestVeltranedSimUnits::totpWindowAndBase32() {
    const QByteArray key("12345678901234567890");
    // This time starts a step exactly (41152263 * 30), so moving by 30 seconds lands in the step
    // just before or after, and by -90 three steps back.
    const qint64 now = 1234567890;
    QVERIFY(totpAccepts(key, totpCode(key, now), now));
    QVERIFY(totpAccepts(key, totpCode(key, now - 30), now));
    QVERIFY(totpAccepts(key, totpCode(key, now + 30), now));
    QVERIFY(!totpAccepts(key, totpCode(key, now - 90), now));
    QVERIFY(!totpAccepts(key, QString(), now));
    QVERIFY(!decodeBase32(QStringLiteral("ABC1"))); // 1 is not in the alphabet
    // Lower case, spaces and padding are all accepted. The 10 letters and digits carry 50 bits: 48
    // for the six bytes of "foobar" and 2 left over.
    QCOMPARE(*decodeBase32(QStringLiteral("mzxw 6ytb oi======")), QByteArray("foobar"));
}

// Encodes without adding a line end, so that each row can place its own CR and LF, or none. Every
// UTF-16 unit becomes two bytes, which the cuts below count on.
static QByteArray utf16(const QString& text) {
    return encodeUtf16Line(text, u"");
}

void TestVeltranedSimUnits::lineReader_data() {
    QTest::addColumn<QList<QByteArray>>("chunks");
    QTest::addColumn<QStringList>("lines");
    // How each line ended: "crlf", "lf" or "cr" (a strict service refuses all but the first).
    QTest::addColumn<QStringList>("ends");
    const QByteArray ab = utf16(QStringLiteral("ab\r\n"));
    // A CR that ends one read and an LF that starts the next are one line end. Reporting the CR at
    // once would give "cr" and then an extra empty line.
    QTest::newRow("crlf split between reads")
        << QList<QByteArray>{utf16(QStringLiteral("ab\r")), utf16(QStringLiteral("\ncd\n"))}
        << QStringList{"ab", "cd"} << QStringList{"crlf", "lf"};
    // "ab\r\n" is 8 bytes, so a cut after 3 leaves half of the "b" for the next read.
    QTest::newRow("odd byte carried over")
        << QList<QByteArray>{ab.left(3), ab.mid(3)} << QStringList{"ab"} << QStringList{"crlf"};
    // Bytes 0-1 are x, 2-3 the high surrogate, 4-5 the low one and 6-7 the y. The cuts at 4 and 7
    // therefore split the pair first and then the y.
    const QByteArray globe = utf16(QStringLiteral("x\U0001F30Dy\r\n"));
    QTest::newRow("surrogate pair split")
        << QList<QByteArray>{globe.left(4), globe.mid(4, 3), globe.mid(7)}
        << QStringList{QStringLiteral("x\U0001F30Dy")} << QStringList{"crlf"};
    // The "c" has no line end yet, so it stays in the reader and is not expected among the lines.
    QTest::newRow("lone cr, empty line, no end yet")
        << QList<QByteArray>{utf16(QStringLiteral("a\rb\n\nc"))} << QStringList{"a", "b", ""}
        << QStringList{"cr", "lf", "lf"};
    // The opposite of the first row: only the "b" of the next read shows that the CR stood alone.
    QTest::newRow("lone cr at the end of a read")
        << QList<QByteArray>{utf16(QStringLiteral("a\r")), utf16(QStringLiteral("b\r\n"))}
        << QStringList{"a", "b"} << QStringList{"cr", "crlf"};
}

void TestVeltranedSimUnits::lineReader() {
    QFETCH(QList<QByteArray>, chunks);
    QFETCH(QStringList, lines);
    QFETCH(QStringList, ends);
    // One reader takes all chunks of a row, since half units and a pending CR have to survive from
    // one feed to the next.
    Utf16LineReader reader;
    QStringList got;
    QStringList gotEnds;
    for (const auto& chunk : chunks) {
        for (const ReadLine& line : reader.feed(chunk)) {
            got << line.text;
            gotEnds << (line.end == LineEnd::CrLf ? "crlf" : line.end == LineEnd::Lf ? "lf" : "cr");
        }
    }
    QCOMPARE(got, lines);
    QCOMPARE(gotEnds, ends);
}

void TestVeltranedSimUnits::lineReaderDropsOverlongLines() {
    Utf16LineReader reader(8);
    // Ten characters exceed the limit of 8 before any line end has come, so nothing is returned.
    QVERIFY(reader.feed(utf16(QStringLiteral("0123456789"))).isEmpty());
    // "more" still belongs to the overlong line and is dropped with it up to the LF. Reading
    // resumes with "ok", and the whole line counts once, not once per feed.
    const QList<ReadLine> after = reader.feed(utf16(QStringLiteral("more\nok\n")));
    QCOMPARE(after.size(), 1);
    QCOMPARE(after[0].text, QStringLiteral("ok"));
    QCOMPARE(reader.overlongLines(), 1);
}

void TestVeltranedSimUnits::scenarioRejects_data() {
    QTest::addColumn<QByteArray>("json");
    QTest::addColumn<QString>("problem");
    // LAT and TYPES are placeholders that each row fills in on its own copy. The replacement is
    // case-sensitive, so the keys "lat" and "types" stay as they are.
    const QByteArray node =
        "{\"_id\":\"n\",\"address\":\"a\",\"masterCompatible\":false,\"status\":{\"active\":true},"
        "\"location\":{\"country\":\"DE\",\"lat\":LAT,\"lng\":1.5},\"types\":[TYPES]}";
    QTest::newRow("whole-number latitude")
        << "{\"nodes\":[" + QByteArray(node).replace("LAT", "48").replace("TYPES", "\"pu\"") + "]}"
        << "\"lat\" must be a real";
    // The latitude is a real here, which leaves the node type as the only thing to refuse.
    QTest::newRow("unknown node type")
        << "{\"nodes\":[" + QByteArray(node).replace("LAT", "48.0").replace("TYPES", "\"slave\"") +
               "]}"
        << "unknown node type";
    QTest::newRow("user without a way in")
        << QByteArray("{\"users\":[{\"_id\":\"u\",\"name\":\"n\",\"email\":\"e@example.com\","
                      "\"plan\":\"Umbrix\","
                      "\"cancels\":\"\"}]}")
        << "needs a \"password\" or \"sso\"";
    // Has a password, unlike the row before, so that the secret is what gets refused.
    QTest::newRow("bad totp secret")
        << QByteArray("{\"users\":[{\"_id\":\"u\",\"name\":\"n\",\"email\":\"e@example.com\","
                      "\"plan\":\"Umbrix\","
                      "\"cancels\":\"\",\"password\":\"p\",\"totpSecret\":\"not base32!\"}]}")
        << "base32";
    QTest::newRow("starting user unknown")
        << QByteArray("{\"startingUser\":\"x@example.com\"}") << "startingUser";
    // A name that is not known is an error rather than ignored, so a misspelt timing cannot
    // silently have no effect.
    QTest::newRow("timing name unknown")
        << QByteArray("{\"timing\":{\"routeStartSecs\":1}}") << "routeStartSecs";
    QTest::newRow("bad sdk log level")
        << QByteArray("{\"service\":{\"sdkConfig\":{\"logLevel\":\"Loud\",\"sdkNodePort\":null}}}")
        << "logLevel";
}

void TestVeltranedSimUnits::scenarioRejects() {
    QFETCH(QByteArray, json);
    QFETCH(QString, problem);
    // Parsed outside the try block: a row with malformed JSON should fail the test, not pass as a
    // rejected scenario.
    const Json root = Json::parse(json.toStdString());
    try {
        Scenario::fromJson(root, QStringLiteral("test.json"));
        QFAIL("the scenario was accepted");
    } catch (const ScenarioError& e) {
        QVERIFY2(QString::fromStdString(e.what()).contains(problem), e.what());
    }
}

void TestVeltranedSimUnits::demoScenarioIsComplete() {
    // What people see when they run the program: enough nodes and countries for the map,
    // every way of signing in and every kind of service card.
    const Scenario demo = Scenario::load(QStringLiteral(VELTRANED_SIM_SCENARIOS "/demo.json"));
    QVERIFY(demo.nodes.size() >= 60);
    QSet<QString> countries;
    int pu = 0, master = 0, holo = 0, shared = 0;
    for (const auto& node : demo.nodes) {
        countries.insert(node.country);
        pu += node.pu;
        master += node.master;
        holo += node.holonode;
        // Counts nodes that have more than one of the three roles; the bools are added up as 0 or
        // 1.
        shared += (int(node.pu) + int(node.master) + int(node.holonode)) > 1;
    }
    QVERIFY(countries.size() >= 25);
    QVERIFY(pu >= 5 && master >= 5 && holo >= 5 && shared > 0);
    bool passwordOnly = false, secondFactor = false, sso = false;
    QSet<QString> plans;
    for (const auto& user : demo.users) {
        QVERIFY(user.email.endsWith(QStringLiteral("example.com")) ||
                user.email.endsWith(QStringLiteral(".example")));
        passwordOnly |= user.password && !user.totpKey && user.verified;
        secondFactor |= user.totpKey && user.mfaTestCode;
        sso |= user.ssoRedirectUri.has_value();
        // Only the part before the first "-" counts, so variants of a plan written with a suffix
        // fall together. Four different plans must remain.
        plans.insert(
            QString::fromStdString(user.profile["plan"].get<std::string>()).section(u'-', 0, 0));
    }
    QVERIFY(passwordOnly && secondFactor && sso);
    QCOMPARE(plans.size(), 4);
    QCOMPARE(demo.services.size(), std::size_t(4));
    int offline = 0, withUris = 0, ipOnly = 0;
    for (const auto& service : demo.services) {
        offline += !service["status"]["active"].get<bool>();
        // Each service adds to exactly one of withUris and ipOnly, so the two together always make
        // the four services.
        withUris += service.contains("localURIs");
        ipOnly += !service.contains("localURIs");
    }
    QVERIFY(offline == 1 && withUris >= 1 && ipOnly >= 1);
    QVERIFY(!demo.latestVersion); // the program's own version
    QVERIFY(demo.log.size() > 1);
}

void TestVeltranedSimUnits::faultSpecs_data() {
    QTest::addColumn<QString>("fault");
    // What the status command then shows under "faults", or the start of the problem.
    QTest::addColumn<QByteArray>("shown");
    QTest::addColumn<QString>("problem");
    QTest::newRow("silent") << "silent" << QByteArray(R"({"silent":true})") << "";
    QTest::newRow("endless line") << "endless-line" << QByteArray(R"({"endless-line":true})") << "";
    QTest::newRow("unreadable route, status by default")
        << "unreadable-route" << QByteArray(R"({"unreadable-route":"status"})") << "";
    QTest::newRow("unreadable route, broken service")
        << "unreadable-route service" << QByteArray(R"({"unreadable-route":"service"})") << "";
    // An empty "shown" stands for "{}": a refused fault must leave nothing recorded.
    QTest::newRow("unreadable route, unknown way")
        << "unreadable-route id" << QByteArray() << "usage: unreadable-route";
    QTest::newRow("scheme, a file by default")
        << "scheme" << QByteArray(R"({"scheme":"file:///etc/passwd"})") << "";
    QTest::newRow("scheme, mail") << "scheme mailto:x@example.com?attach=/etc/passwd"
                                  << QByteArray(
                                         R"({"scheme":"mailto:x@example.com?attach=/etc/passwd"})")
                                  << "";
    QTest::newRow("scheme, no scheme") << "scheme example.com" << QByteArray() << "usage: scheme";
    QTest::newRow("slow for one procedure")
        << "slow 200 get_log" << QByteArray(R"({"slow":{"ms":200,"procedure":"get_log"}})") << "";
    QTest::newRow("slow, unknown procedure")
        << "slow 200 get_logs" << QByteArray() << "unknown procedure";
    QTest::newRow("unknown fault") << "mute" << QByteArray() << "unknown fault";
}

void TestVeltranedSimUnits::faultSpecs() {
    QFETCH(QString, fault);
    QFETCH(QByteArray, shown);
    QFETCH(QString, problem);
    Faults faults;
    const QString got = faults.apply(fault);
    // An empty problem needs a case of its own, because every string starts with the empty string
    // and an unexpected error would pass.
    QVERIFY2(problem.isEmpty() ? got.isEmpty() : got.startsWith(problem), qPrintable(got));
    QCOMPARE(QByteArray::fromStdString(faults.toJson().dump()),
             shown.isEmpty() ? QByteArray("{}") : shown);
    // Clearing takes only the first word of the command: "slow 200 get_log" is cleared as "slow".
    if (problem.isEmpty()) {
        // Cleared by its name, and nothing is left.
        QCOMPARE(faults.clear(fault.section(u' ', 0, 0)), QString());
        QCOMPARE(QByteArray::fromStdString(faults.toJson().dump()), QByteArray("{}"));
    }
}

// The guiless main creates a QCoreApplication, so the tests need no display. The .moc file follows
// because the Q_OBJECT class is defined in this source file and not in a header.
QTEST_GUILESS_MAIN(TestVeltranedSimUnits)
#include "test_veltraned_sim_units.moc"
