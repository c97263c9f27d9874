// The service's error records: which code and text a failed reply's data object turns into,
// and which objects cannot become a record at all.
#include "veltrane_i18n/locale_settings.h"
#include "veltrane_shared/exceptions.h"

#include <QTest>

using namespace veltrane;

namespace {

// Text that is not valid JSON throws the JSON library's own exception here, not RecordReadError,
// so a mistyped row cannot pass as an object that was rightly refused.
Json parsed(const QString& text) {
    return Json::parse(text.toStdString());
}

} // namespace

// Covers three records, VeltraneAPIException, VeltraneSDKException and VeltraneServiceError. Each
// is built from a JSON object and either gives fields to compare or throws RecordReadError. They
// differ in how they treat missing, empty and wrongly typed values, so a rule seen in one table
// must not be carried over to another.
class TestServiceErrors : public QObject {
    Q_OBJECT
private slots:
    // The language is shared by the whole process, and QtTest calls init before each test and each
    // row. Without it, a test that stops while German is set would make later English texts fail.
    void init() { LocaleSettings::instance().setLocaleRaw(QStringLiteral("en")); }
    // After the last test no further init runs, so the language is put back once more here.
    void cleanupTestCase() { LocaleSettings::instance().setLocaleRaw(QStringLiteral("en")); }

    // An empty `error` column means the object cannot be read.
    void platformErrors_data() {
        QTest::addColumn<QString>("data");
        QTest::addColumn<QString>("error");
        QTest::addColumn<QString>("message");
        // These two texts recur in several rows. They are written out instead of looked up, so a
        // changed translation is noticed.
        const QString network =
            QStringLiteral("Network error, please check your internet connection.");
        const QString unknown = QStringLiteral("Unknown error, please try again.");
        // With the message absent or null, the record takes the current language's text for the
        // code.
        QTest::newRow("code without message") << "{\"platform_code\":\"ERR_NETWORK\"}"
                                              << "ERR_NETWORK" << network;
        QTest::newRow("null message") << "{\"platform_code\":\"ERR_NETWORK\",\"message\":null}"
                                      << "ERR_NETWORK" << network;
        // A message from the service wins over the translated text.
        QTest::newRow("own message")
            << "{\"platform_code\":\"ERR_NETWORK\",\"message\":\"Offline\"}"
            << "ERR_NETWORK"
            << "Offline";
        // An empty message is neither kept nor replaced by a translated text: the record shows the
        // code's name. The SDK record keeps an empty message instead.
        QTest::newRow("code key, empty message")
            << "{\"code\":\"ERR_MFA_INVALID\",\"message\":\"\"}"
            << "ERR_MFA_INVALID"
            << "ERR_MFA_INVALID";
        QTest::newRow("null platform_code falls back to code")
            << "{\"platform_code\":null,\"code\":\"ERR_AUTH_REQUIRED\"}"
            << "ERR_AUTH_REQUIRED"
            << "Session expired, please login again.";
        QTest::newRow("platform_code wins over code")
            << "{\"platform_code\":\"ERR_NOT_ENOUGH_NODES\",\"code\":\"ERR_NETWORK\"}"
            << "ERR_NOT_ENOUGH_NODES"
            << "There are not enough nodes to make a route.";
        // Only null or a missing key makes the reader go on to "code". An empty text is a value,
        // matches no known name and so ends as ERR_UNKNOWN, even though "code" holds a valid one.
        QTest::newRow("empty platform_code is chosen, not skipped")
            << "{\"platform_code\":\"\",\"code\":\"ERR_NETWORK\"}"
            << "ERR_UNKNOWN" << unknown;
        QTest::newRow("unknown code") << "{\"platform_code\":\"ERR_SOMETHING_NEW\"}"
                                      << "ERR_UNKNOWN" << unknown;
        QTest::newRow("names are case-sensitive") << "{\"platform_code\":\"err_network\"}"
                                                  << "ERR_UNKNOWN" << unknown;
        QTest::newRow("no code at all") << "{}"
                                        << "ERR_UNKNOWN" << unknown;
        // A code that has no translation shows its own name as the message.
        QTest::newRow("code without a text of its own")
            << "{\"platform_code\":\"ERR_SSO_SESSION_INVALID\"}"
            << "ERR_SSO_SESSION_INVALID"
            << "ERR_SSO_SESSION_INVALID";
        // A code of the wrong type makes the whole object unreadable, whereas an unknown text is
        // read as ERR_UNKNOWN.
        QTest::newRow("numeric platform_code") << "{\"platform_code\":13}"
                                               << ""
                                               << "";
        QTest::newRow("numeric code") << "{\"code\":4}"
                                      << ""
                                      << "";
        QTest::newRow("numeric message") << "{\"platform_code\":\"ERR_NETWORK\",\"message\":1}"
                                         << ""
                                         << "";
        QTest::newRow("not an object") << "[\"ERR_NETWORK\"]"
                                       << ""
                                       << "";
    }
    void platformErrors() {
        QFETCH(QString, data);
        QFETCH(QString, error);
        QFETCH(QString, message);
        // Rows without an expected code end inside this branch. Building the record again below
        // would throw outside the macro that expects it.
        if (error.isEmpty()) {
            QVERIFY_THROWS_EXCEPTION(RecordReadError, VeltraneAPIException{parsed(data)});
            return;
        }
        const VeltraneAPIException e(parsed(data));
        // name() turns the enumerator back into its text, which keeps the table free of enum
        // values.
        QCOMPARE(name(e.error), error);
        QCOMPARE(e.message, message);
    }

    // The text is the language current when the record is built; it stays when the language
    // changes afterwards.
    void platformTextFollowsTheLanguageAtBuildTime() {
        LocaleSettings::instance().setLocaleRaw(QStringLiteral("de"));
        const VeltraneAPIException german(
            parsed(QStringLiteral("{\"platform_code\":\"ERR_NETWORK\"}")));
        // The language is switched back before the German record's text is looked at. A record
        // that fetched its text only when asked would give the English one here.
        LocaleSettings::instance().setLocaleRaw(QStringLiteral("en"));
        QCOMPARE(german.message,
                 QStringLiteral("Netzwerkfehler, bitte überprüfen Sie Ihre Internetverbindung."));
        // The same data now gives the English text, so the earlier German text was not kept for
        // later records.
        const VeltraneAPIException english(
            parsed(QStringLiteral("{\"platform_code\":\"ERR_NETWORK\"}")));
        QCOMPARE(english.message,
                 QStringLiteral("Network error, please check your internet connection."));
    }

    // These codes are numbers. Apart from a message of the wrong type and data that is no object,
    // everything is readable, and a code that cannot be matched becomes no_error.
    void sdkErrors_data() {
        QTest::addColumn<QString>("data");
        QTest::addColumn<QString>("error");
        QTest::addColumn<QString>("message");
        // Without a message the code's name is used; no translated text is involved.
        QTest::newRow("known code") << "{\"code\":1031}"
                                    << "tcp_error"
                                    << "tcp_error";
        QTest::newRow("own message") << "{\"code\":1031,\"message\":\"x\"}"
                                     << "tcp_error"
                                     << "x";
        QTest::newRow("empty message stays") << "{\"code\":1031,\"message\":\"\"}"
                                             << "tcp_error"
                                             << "";
        // 2020.0 is a floating-point value in JSON and still matches the integer code 2020.
        QTest::newRow("real number equal to a code") << "{\"code\":2020.0}"
                                                     << "no_response"
                                                     << "no_response";
        QTest::newRow("last code") << "{\"code\":3030}"
                                   << "platform_responded_error"
                                   << "platform_responded_error";
        QTest::newRow("unknown number") << "{\"code\":9}"
                                        << "no_error"
                                        << "no_error";
        // A code of the wrong type is read as no_error here, although the same mistake in a
        // platform code is refused.
        QTest::newRow("code as text") << "{\"code\":\"1031\"}"
                                      << "no_error"
                                      << "no_error";
        QTest::newRow("null code and message") << "{\"code\":null,\"message\":null}"
                                               << "no_error"
                                               << "no_error";
        QTest::newRow("empty") << "{}"
                               << "no_error"
                               << "no_error";
        QTest::newRow("numeric message") << "{\"code\":1031,\"message\":7}"
                                         << ""
                                         << "";
        // A valid code standing alone is still refused, because the record is read from an object.
        QTest::newRow("not an object") << "1031"
                                       << ""
                                       << "";
    }
    void sdkErrors() {
        QFETCH(QString, data);
        QFETCH(QString, error);
        QFETCH(QString, message);
        // As in the platform table, an empty error name marks data that must be refused, and the
        // row ends there.
        if (error.isEmpty()) {
            QVERIFY_THROWS_EXCEPTION(RecordReadError, VeltraneSDKException{parsed(data)});
            return;
        }
        const VeltraneSDKException e(parsed(data));
        QCOMPARE(name(e.error), error);
        QCOMPARE(e.message, message);
    }

    // Every one of the fourteen numbers reads back as its own value.
    void everySdkCodeReadsBack() {
        // The cast needs the enumerators to run from 0 to 13 without a gap. Each value is turned
        // into its number, read back through a record and compared.
        for (int i = 0; i < 14; ++i) {
            const auto value = static_cast<VeltraneSDKError>(i);
            Json data = Json::object();
            data["code"] = sdkErrorCode(value);
            QCOMPARE(VeltraneSDKException(data).error, value);
        }
        // The round trip would also succeed if two codes had swapped their numbers, so two of them
        // are pinned to fixed values.
        QCOMPARE(sdkErrorCode(VeltraneSDKError::os_permission_error), 1021);
        QCOMPARE(sdkErrorCode(VeltraneSDKError::platform_internal_error), 3010);
    }

    // This record has no code to look at, so a separate column says whether a row can be read.
    void serviceErrors_data() {
        QTest::addColumn<QString>("data");
        QTest::addColumn<bool>("readable");
        QTest::addColumn<QString>("error");
        QTest::addColumn<QString>("stack");
        // Each field has a default text of its own, used when the key is absent or null.
        QTest::newRow("empty") << "{}" << true << "Unknown error"
                               << "Unknown stack trace";
        QTest::newRow("nulls") << "{\"error\":null,\"stack\":null}" << true << "Unknown error"
                               << "Unknown stack trace";
        QTest::newRow("given") << "{\"error\":\"boom\",\"stack\":\"at main\"}" << true << "boom"
                               << "at main";
        // A value that is neither text nor null is refused in either field, and no text is made
        // from it.
        QTest::newRow("numeric error") << "{\"error\":1}" << false << ""
                                       << "";
        QTest::newRow("boolean stack") << "{\"stack\":false}" << false << ""
                                       << "";
        // null is accepted as the value of a field but not in place of the whole object.
        QTest::newRow("not an object") << "null" << false << ""
                                       << "";
    }
    void serviceErrors() {
        QFETCH(QString, data);
        QFETCH(bool, readable);
        QFETCH(QString, error);
        QFETCH(QString, stack);
        if (!readable) {
            QVERIFY_THROWS_EXCEPTION(RecordReadError, VeltraneServiceError{parsed(data)});
            return;
        }
        const VeltraneServiceError e(parsed(data));
        QCOMPARE(e.error, error);
        QCOMPARE(e.stack, stack);
    }

    // Checks the two written forms of each record: toJson with quotes and a fixed key order, and
    // toString as an unquoted "{key: value}" text.
    void objectsAndTextForms() {
        const VeltraneAPIException api(
            parsed(QStringLiteral("{\"platform_code\":\"ERR_NETWORK\"}")));
        QCOMPARE(compactJson(api.toJson()),
                 QStringLiteral("{\"platform_code\":\"ERR_NETWORK\",\"message\":\"Network error, "
                                "please check your internet connection.\"}"));
        QCOMPARE(api.toString(), QStringLiteral("{platform_code: ERR_NETWORK, message: Network "
                                                "error, please check your internet connection.}"));

        // The SDK record is written with the code's name, not its number.
        const VeltraneSDKException sdk(parsed(QStringLiteral("{\"code\":1031}")));
        // Read again, this object would give no_error, since a code given as text is not matched
        // to a number.
        QCOMPARE(compactJson(sdk.toJson()),
                 QStringLiteral("{\"code\":\"tcp_error\",\"message\":\"tcp_error\"}"));
        QCOMPARE(sdk.toString(), QStringLiteral("{code: tcp_error, message: tcp_error}"));

        // An empty object brings out both default texts, so the written form shows them in full.
        const VeltraneServiceError service(Json::object());
        QCOMPARE(compactJson(service.toJson()),
                 QStringLiteral("{\"error\":\"Unknown error\",\"stack\":\"Unknown stack trace\"}"));
        QCOMPARE(service.toString(),
                 QStringLiteral("{error: Unknown error, stack: Unknown stack trace}"));
        // what() returns bytes, which have to be the UTF-8 form of toString.
        QCOMPARE(QString::fromUtf8(service.what()), service.toString());
    }
};

QTEST_GUILESS_MAIN(TestServiceErrors)
#include "test_service_errors.moc"
