// The reading rules shared by every record: each broken rule fails with a message naming the
// record, the key and the rule, and the enumerations travel by their exact names.
#include "veltrane_models/node_model.h"
#include "veltrane_models/route_constraint_model.h"
#include "veltrane_models/route_model.h"
#include "veltrane_models/service_model.h"
#include "veltrane_models/signin_model.h"
#include "veltrane_models/tenant_access_model.h"
#include "veltrane_models/user_model.h"
#include "veltrane_models/version_model.h"

#include <QFile>
#include <QTest>
#include <functional>
#include <map>

using namespace veltrane;

namespace {

// Takes a path relative to the test data folder, which is compiled in as a string literal. A
// fixture that cannot be opened ends the whole program through qFatal, since no row could be built
// without it. Malformed JSON throws from the parse instead.
Json loadFixture(const QString& name) {
    QFile file(QStringLiteral(VELTRANE_TEST_DATA "/") + name);
    if (!file.open(QIODevice::ReadOnly))
        qFatal("cannot open fixture %s", qPrintable(name));
    return Json::parse(file.readAll().toStdString());
}

// Reads `json` as the named record, throwing whatever the record throws.
const std::map<std::string, std::function<void(const Json&)>>& readers() {
    // Built once, on the first call. Each entry drops the record it reads, so a reader reports
    // only through what it throws. Callers look names up with at(), which throws std::out_of_range
    // for a name that is not listed here.
    static const std::map<std::string, std::function<void(const Json&)>> table{
        {"VeltraneNode",
         [](const Json& j) {
             VeltraneNode::fromJson(j);
         }},
        {"VeltraneRoute",
         [](const Json& j) {
             VeltraneRoute::fromJson(j);
         }},
        {"UserRouteEventArgs",
         [](const Json& j) {
             UserRouteEventArgs::fromJson(j);
         }},
        {"VeltraneTenantAccess",
         [](const Json& j) {
             VeltraneTenantAccess::fromJson(j);
         }},
        {"VeltraneUser",
         [](const Json& j) {
             VeltraneUser::fromJson(j);
         }},
        {"VeltraneVersion",
         [](const Json& j) {
             VeltraneVersion::fromJson(j);
         }},
        {"SDKConfig",
         [](const Json& j) {
             SDKConfig::fromJson(j);
         }},
        {"SSOSession",
         [](const Json& j) {
             SSOSession::fromJson(j);
         }},
        {"PlatformSigninResponse",
         [](const Json& j) {
             PlatformSigninResponse::fromJson(j);
         }},
        {"SSOGetTokenResponse",
         [](const Json& j) {
             SSOGetTokenResponse::fromJson(j);
         }},
        {"VeltraneRouteConstraint",
         [](const Json& j) {
             VeltraneRouteConstraint::fromJson(j);
         }},
    };
    return table;
}

// Links each key under "bases" in the fixture to its entry in readers(). Both sides have to agree:
// a value here without a reader of that name throws in basesRead, and a new record needs an entry
// in both tables to be covered.
const std::map<std::string, std::string> baseRecords{
    {"node", "VeltraneNode"},
    {"route", "VeltraneRoute"},
    {"event", "UserRouteEventArgs"},
    {"access", "VeltraneTenantAccess"},
    {"user", "VeltraneUser"},
    {"version", "VeltraneVersion"},
    {"sdkConfig", "SDKConfig"},
    {"ssoSession", "SSOSession"},
    {"signin", "PlatformSigninResponse"},
    {"ssoToken", "SSOGetTokenResponse"},
    {"constraint", "VeltraneRouteConstraint"},
};

// Walks the values from 0 to enumCount - 1 by casting the index, so it relies on enumerations that
// start at zero and have no gaps.
template <typename E> QStringList allNames() {
    QStringList out;
    for (std::size_t i = 0; i < enumCount<E>(); ++i)
        out << name(static_cast<E>(i));
    return out;
}

// Checks the names in both directions, value to text and text to value. A failed check returns
// from this helper only, so the enumerations listed after it are still tested.
template <typename E> void checkNames(const QStringList& expected) {
    // Comparing whole lists first also catches a value that was added or removed, which the loop
    // below, bounded by the expected names, would not notice.
    QCOMPARE(allNames<E>(), expected);
    for (int i = 0; i < expected.size(); ++i) {
        const auto value = fromName<E>(expected[i]);
        QVERIFY(value.has_value());
        QCOMPARE(static_cast<int>(*value), i);
        // Names match exactly: no other letter case, no surrounding blanks.
        const QString other =
            expected[i].at(0).isUpper() ? expected[i].toLower() : expected[i].toUpper();
        // "holonode" is tried as "HOLONODE" and "Umbrix" as "umbrix". The first letter decides the
        // direction, so the changed text differs from the original.
        QVERIFY2(!fromName<E>(other).has_value(), qPrintable(other));
        QVERIFY(!fromName<E>(expected[i] + QLatin1Char(' ')).has_value());
    }
    QVERIFY(!fromName<E>(QString()).has_value());
    // One past the last value has no name. For VeltraneMode, with two names, this asks for the
    // name of 2 and expects empty text.
    QCOMPARE(name(static_cast<E>(expected.size())), QString());
}

} // namespace

class TestRecordReadRules : public QObject {
    Q_OBJECT
private slots:
    // The fixture's bases are valid, so each failure below comes from its one change.
    void basesRead() {
        const Json fixture = loadFixture(QStringLiteral("read_failures.json"));
        for (const auto& [base, record] : baseRecords) {
            // The key is checked before it is used because operator[] on a const Json must not be
            // given a missing key.
            QVERIFY2(fixture["bases"].contains(base), base.c_str());
            try {
                readers().at(record)(fixture["bases"][base]);
            } catch (const std::exception& e) {
                QFAIL(qPrintable(QStringLiteral("%1: %2").arg(base.c_str(), e.what())));
            }
        }
    }

    // Turns each fixture case into a row. A case either brings its complete "input" or names a
    // "base" and the "merge" that breaks it.
    void brokenRuleFailsWithItsMessage_data() {
        QTest::addColumn<QString>("record");
        QTest::addColumn<QString>("input");
        QTest::addColumn<QString>("error");
        QTest::addColumn<bool>("prefixOnly");
        const Json fixture = loadFixture(QStringLiteral("read_failures.json"));
        for (const Json& c : fixture["cases"]) {
            Json input;
            if (c.contains("input")) {
                input = c["input"];
            } else {
                // This copies the base, so patching it leaves the fixture unchanged for later
                // cases that start from the same base.
                input = fixture["bases"][c["base"].get<std::string>()];
                // Follows JSON merge patch rules: nested objects are merged and a null removes its
                // key. A base {"a":1,"b":2} merged with {"a":null} becomes {"b":2}, so null gives
                // a missing key. A case that needs a key holding null has to spell out "input".
                input.merge_patch(c["merge"]);
            }
            // A case with "errorPrefix" fixes only the start of the message; any other case must
            // give the complete text in "error".
            const bool prefixOnly = c.contains("errorPrefix");
            const std::string error = prefixOnly ? c["errorPrefix"] : c["error"];
            // The input travels as compact text and is parsed again by the test, so Json is not
            // needed as a column type.
            QTest::newRow(c["name"].get<std::string>().c_str())
                << toQString(c["record"].get<std::string>()) << compactJson(input)
                << toQString(error) << prefixOnly;
        }
    }
    void brokenRuleFailsWithItsMessage() {
        QFETCH(QString, record);
        QFETCH(QString, input);
        QFETCH(QString, error);
        QFETCH(bool, prefixOnly);
        const Json json = Json::parse(input.toStdString());
        try {
            readers().at(record.toStdString())(json);
            // Reached only when the reader returned without throwing, which means the broken rule
            // was not noticed.
            QFAIL("the record was read");
        } catch (const RecordReadError& e) {
            if (prefixOnly)
                QVERIFY2(e.message().startsWith(error), qPrintable(e.message()));
            else
                QCOMPARE(e.message(), error);
            // The two ways to get the message must agree, with what() holding it as UTF-8.
            QCOMPARE(QString::fromUtf8(e.what()), e.message());
        }
    }

    // Every enumeration lists its wire names in the protocol's order (the index is the value).
    void enumerationNames() {
        checkNames<VeltraneNodeCompat>({"holonode", "master", "pu"});
        // The position is the expected value: RECONNECTING stands fifth, so it has to be 4.
        // Reordering this list changes what is checked.
        checkNames<UserRouteStatus>({"PENDING_START", "ROUTE_ACTIVE", "PENDING_STOP",
                                     "ROUTE_INACTIVE", "RECONNECTING", "RECONNECTING_WITH_KILLSW"});
        checkNames<VeltraneMode>({"privacy", "tunnel"});
        checkNames<VeltranePlanType>({"Umbrix", "Talvane", "Corquil", "Brennic"});
        checkNames<SDKLogLevel>({"Data", "Trace", "Debug", "Info", "Warning", "Error", "None"});
    }

    // Texts appear without quotes, both alone and inside containers, while 48.0 keeps its decimal
    // part.
    void textForms_data() {
        QTest::addColumn<QString>("json");
        QTest::addColumn<QString>("expected");
        QTest::newRow("scalars") << "[\"DE\",1,-3,2.5,48.0,true,false,null]"
                                 << "[DE, 1, -3, 2.5, 48.0, true, false, null]";
        // "b" stands before "a" in the input, so sorting the keys would fail this row.
        QTest::newRow("object keeps order") << "{\"b\":1,\"a\":{\"x\":\"é\"},\"c\":[]}"
                                            << "{b: 1, a: {x: é}, c: []}";
        QTest::newRow("text") << "\"line\\nbreak\""
                              << "line\nbreak";
    }
    void textForms() {
        QFETCH(QString, json);
        QFETCH(QString, expected);
        QCOMPARE(textForm(Json::parse(json.toStdString())), expected);
    }

    // The line break inside the text must come out as the two characters \n. The service peer
    // sends this form as lines ended by LF, where a raw break would cut an envelope in two.
    void compactJsonWritesOneLine() {
        Json j = Json::object();
        j["text"] = "zoë\nnext";
        j["n"] = 48.0;
        QCOMPARE(compactJson(j), QStringLiteral("{\"text\":\"zoë\\nnext\",\"n\":48.0}"));
    }
};

QTEST_GUILESS_MAIN(TestRecordReadRules)
#include "test_record_read_rules.moc"
