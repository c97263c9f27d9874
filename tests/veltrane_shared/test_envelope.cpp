// The message envelope: requests written as one compact line, replies and events read with
// every malformed line refused.
#include "veltrane_shared/rpc_common.h"
#include "veltrane_shared/utils.h"

#include <QFile>
#include <QRegularExpression>
#include <QSet>
#include <QTest>

using namespace veltrane;

namespace {

// Joins the name to the data directory at compile time and run time: VELTRANE_TEST_DATA must
// expand to a string literal, since "/" is pasted onto it. A file that can't be opened ends the
// whole run through qFatal, because without its rows the table-driven test would have nothing to
// check.
Json loadFixture(const QString& name) {
    QFile file(QStringLiteral(VELTRANE_TEST_DATA "/") + name);
    if (!file.open(QIODevice::ReadOnly))
        qFatal("cannot open fixture %s", qPrintable(name));
    return Json::parse(file.readAll().toStdString());
}

// A fixture row may ask for a long line: each "@" in its line (and in a text "data") becomes
// "open" written "times" times, then "close" as often.
QString expanded(const Json& row, const std::string& text) {
    // With "open" as "[", "close" as "]" and "times" as 3, the text "a@b" becomes "a[[[]]]b". A
    // row without "repeat" keeps its "@" as written.
    QString out = toQString(text);
    if (const auto r = row.find("repeat"); r != row.end()) {
        const int times = (*r)["times"].get<int>();
        out.replace(QLatin1Char('@'),
                    toQString((*r)["open"].get<std::string>()).repeated(times) +
                        toQString((*r)["close"].get<std::string>()).repeated(times));
    }
    return out;
}

// Casts each index from 0 up to enumCount to the enumeration, so the names come out in numeric
// order. This relies on the values being contiguous from zero.
template <typename E> QStringList allNames() {
    QStringList out;
    for (std::size_t i = 0; i < enumCount<E>(); ++i)
        out << name(static_cast<E>(i));
    return out;
}

} // namespace

// Qt Test runs each private slot as a test of its own, except that readLine_data only supplies the
// rows for readLine. The slots share no members, so they can run singly or in any order.
class TestEnvelope : public QObject {
    Q_OBJECT
private slots:
    // The data member is left untouched here, yet the line must still carry "data":{}. Comparing
    // the whole text also pins the order of the keys.
    void requestWithoutArguments() {
        RPCRequestWrapper request;
        request.reqId = QStringLiteral("6f1c2b8e-3a4d-4e5f-9a0b-1c2d3e4f5a6b");
        request.procedure = RPCProcedureName::get_service_info;
        QCOMPARE(request.serialize(),
                 QStringLiteral("{\"reqId\":\"6f1c2b8e-3a4d-4e5f-9a0b-1c2d3e4f5a6b\","
                                "\"type\":\"procedure\",\"procedure\":\"get_service_info\","
                                "\"data\":{}}"));
    }

    // One line whatever the texts hold: non-ASCII as itself, a line break as the escape \n.
    void requestStaysOneLine() {
        RPCRequestWrapper request;
        request.reqId = QStringLiteral("r1");
        request.procedure = RPCProcedureName::do_platform_user_login;
        request.data = Json::object();
        request.data["email"] = "zoë@example.org";
        // Mixes a line feed, a carriage return, a tab and a quote, which must be escaped, with a
        // non-ASCII character, which must not be.
        request.data["password"] = "line1\nline2\r\t\"✨";
        const QString line = request.serialize();
        QCOMPARE(line, QStringLiteral("{\"reqId\":\"r1\",\"type\":\"procedure\","
                                      "\"procedure\":\"do_platform_user_login\",\"data\":{"
                                      "\"email\":\"zoë@example.org\",\"password\":"
                                      "\"line1\\nline2\\r\\t\\\"✨\"}}"));
        QVERIFY(!line.contains(QLatin1Char('\n')));
        QVERIFY(!line.contains(QStringLiteral("\\u")));
        // The service reads back exactly what was meant.
        QVERIFY(Json::parse(line.toStdString())["data"] == request.data);
    }

    // The values streamed into a row must follow the order and types of these columns.
    void readLine_data() {
        QTest::addColumn<QString>("line");
        QTest::addColumn<QString>("expected"); // {"reqId", "type", "data", "errorClass"} or {}
        QTest::addColumn<QString>("error");
        QTest::addColumn<bool>("prefixOnly");
        for (const Json& c : loadFixture(QStringLiteral("envelopes.json"))) {
            // A row that expects a refusal keeps this empty object and fills the error text
            // instead. An empty error text is what tells readLine to expect success, so a refusal
            // row needs a non-empty one.
            Json expected = Json::object();
            QString error;
            bool prefixOnly = false;
            // Checked first, so a row holding both "errorPrefix" and "error" is compared by prefix
            // only.
            if (c.contains("errorPrefix")) {
                error = toQString(c["errorPrefix"].get<std::string>());
                prefixOnly = true;
            } else if (c.contains("error")) {
                error = toQString(c["error"].get<std::string>());
            } else {
                // A row that should be read must hold all four keys, with null for an absent
                // "errorClass".
                for (const char* key : {"reqId", "type", "data", "errorClass"})
                    expected[key] = c[key];
                // Text data gets the same expansion as the line, so both sides grow by the same
                // "times".
                if (expected["data"].is_string())
                    expected["data"] =
                        expanded(c, expected["data"].get<std::string>()).toStdString();
            }
            QTest::newRow(c["name"].get<std::string>().c_str())
                << expanded(c, c["line"].get<std::string>()) << compactJson(expected) << error
                << prefixOnly;
        }
    }
    void readLine() {
        QFETCH(QString, line);
        QFETCH(QString, expected);
        QFETCH(QString, error);
        QFETCH(bool, prefixOnly);
        // The expected object travelled through the table as text and is parsed back here.
        if (error.isEmpty()) {
            const RPCResponseWrapper r = RPCResponseWrapper::deserialize(line);
            const Json e = Json::parse(expected.toStdString());
            QCOMPARE(r.reqId, toQString(e["reqId"].get<std::string>()));
            QCOMPARE(name(r.type), toQString(e["type"].get<std::string>()));
            QCOMPARE(compactJson(r.data), compactJson(e["data"]));
            QCOMPARE(r.errorClass ? name(*r.errorClass) : QStringLiteral("<none>"),
                     e["errorClass"].is_null() ? QStringLiteral("<none>")
                                               : toQString(e["errorClass"].get<std::string>()));
            return;
        }
        // QFAIL returns from the slot, so a line that is wrongly accepted is reported at once.
        // Only RecordReadError counts as a refusal; another exception type would escape this
        // handler.
        try {
            RPCResponseWrapper::deserialize(line);
            QFAIL("the line was read");
        } catch (const RecordReadError& e) {
            if (prefixOnly)
                QVERIFY2(e.message().startsWith(error), qPrintable(e.message()));
            else
                QCOMPARE(e.message(), error);
            // A garbled line may carry a token: its text never reaches the message.
            QVERIFY(!e.message().contains(QStringLiteral("secret")));
        }
    }

    void enumerationNames() {
        QCOMPARE(allNames<RPCContentType>(), (QStringList{"procedure", "event"}));
        QCOMPARE(allNames<RPCErrorClass>(), (QStringList{"platform", "sdk", "generic"}));
        // Order matters as much as spelling: inserting or moving an enumerator breaks the
        // comparison even when every name is still present.
        const QStringList procedures{"get_service_info",
                                     "get_nodes_list",
                                     "get_nodes_country",
                                     "get_connection_settings",
                                     "do_set_connection_settings",
                                     "get_sdk_config",
                                     "do_set_sdk_config",
                                     "get_all_routes",
                                     "get_route",
                                     "do_route_start",
                                     "do_route_stop",
                                     "get_log",
                                     "do_restart_service",
                                     "get_latest_version",
                                     "do_platform_user_login",
                                     "do_platform_user_response_mfa",
                                     "do_platform_user_logout",
                                     "do_platform_user_sso_login",
                                     "do_platform_user_sso_get_token",
                                     "get_platform_user_info",
                                     "get_platform_latest_version",
                                     "get_user_services_accesses",
                                     "do_platform_user_signup"};
        QCOMPARE(allNames<RPCProcedureName>(), procedures);
        // Counting from zero, get_route is the ninth name in the list above, hence 8.
        QCOMPARE(static_cast<int>(RPCProcedureName::get_route), 8);
        QCOMPARE(fromName<RPCProcedureName>(QStringLiteral("get_route")),
                 std::optional(RPCProcedureName::get_route));
        // Lookup is case-sensitive, and a name that doesn't match exactly gives an empty optional.
        QVERIFY(!fromName<RPCProcedureName>(QStringLiteral("GET_ROUTE")));
        QVERIFY(!fromName<RPCErrorClass>(QStringLiteral("Platform")));
    }

    void requestIdsAreFreshVersion4Uuids() {
        // The third group must start with the version digit 4 and the fourth with 8, 9, a or b,
        // the variant bits. Braces and upper-case digits fail the match.
        const QRegularExpression form(QStringLiteral(
            "^[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$"));
        QSet<QString> seen;
        for (int i = 0; i < 200; ++i) {
            const QString id = newRequestId();
            QVERIFY2(form.match(id).hasMatch(), qPrintable(id));
            seen.insert(id);
        }
        // The set drops duplicates, so a single repeated id would leave 199 entries.
        QCOMPARE(seen.size(), 200);
    }
};

// Supplies a main function with no GUI, so the tests run without a display. The moc output is
// included below because the Q_OBJECT class is defined in this source file, not in a header.
QTEST_GUILESS_MAIN(TestEnvelope)
#include "test_envelope.moc"
