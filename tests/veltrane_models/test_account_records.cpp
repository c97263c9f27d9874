// The signed-in user, versions, the service's settings and the sign-in answers.
#include "veltrane_config/config.h"
#include "veltrane_log/logger.h"
#include "veltrane_models/service_model.h"
#include "veltrane_models/signin_model.h"
#include "veltrane_models/user_model.h"
#include "veltrane_models/version_model.h"

#include <QTest>

using namespace veltrane;

namespace {

// Collects what the records log while it lives.
class LogCapture {
public:
    // The sink holds a raw this, so the capture has to stay at one address for as long as it is
    // installed. Console output is off meanwhile, which keeps errors that a test provokes on
    // purpose out of its report.
    LogCapture() {
        Logger::instance().setConsole(false);
        Logger::instance().setSink([this](LogLevel level, const QString& message) {
            lines.append({level, message});
        });
    }
    // The destructor body runs before lines is destroyed, so the sink is gone before its target
    // is. The console is switched on whatever its state was before, so captures do not nest.
    ~LogCapture() {
        Logger::instance().setSink({});
        Logger::instance().setConsole(true);
    }
    QList<QPair<LogLevel, QString>> lines;
};

// Starts from a complete user object with plan as null, then overwrites that value. The key keeps
// its place in the object, which matters to the test that compares the written text with this
// input.
Json userWithPlan(const QString& plan) {
    Json j = Json::parse("{\"_id\":\"u1\",\"name\":\"Ada\",\"email\":\"ada@example.org\","
                         "\"plan\":null,\"cancels\":\"2027-01-01\",\"avatar\":null}");
    j["plan"] = plan.toStdString();
    return j;
}

} // namespace

class TestAccountRecords : public QObject {
    Q_OBJECT
private slots:
    // The plan text is cut at its first dash: the left part picks the plan, the rest is the
    // suffix. An unrecognised left part falls back to Umbrix.
    void userPlan_data() {
        QTest::addColumn<QString>("planText");
        QTest::addColumn<QString>("plan");
        QTest::addColumn<QString>("suffix"); // "<none>" when there is none
        QTest::addColumn<QString>("displayName");
        const QString none = QStringLiteral("<none>");
        QTest::newRow("with suffix") << "Talvane-monthly"
                                     << "Talvane"
                                     << "monthly"
                                     << "Talvane-monthly";
        QTest::newRow("plain") << "Corquil"
                               << "Corquil" << none << "Corquil";
        QTest::newRow("unknown") << "Xylo"
                                 << "Umbrix" << none << "Umbrix";
        // Only the first dash splits, so the suffix keeps the second one: "a" is unknown and
        // becomes Umbrix, "b-c" stays whole, and the display name joins them to "Umbrix-b-c".
        QTest::newRow("unknown with dashes") << "a-b-c"
                                             << "Umbrix"
                                             << "b-c"
                                             << "Umbrix-b-c";
        // There is no dash here, so the whole text is matched by its beginning. "Pro" is neither
        // plan nor suffix and drops out of the display name.
        QTest::newRow("prefix match") << "BrennicPro"
                                      << "Brennic" << none << "Brennic";
        QTest::newRow("case-sensitive") << "talvane"
                                        << "Umbrix" << none << "Umbrix";
        // A trailing dash gives a suffix that is present but empty, and the display name keeps the
        // dash. That differs from having no suffix at all.
        QTest::newRow("empty suffix") << "Brennic-"
                                      << "Brennic"
                                      << ""
                                      << "Brennic-";
        QTest::newRow("empty") << ""
                               << "Umbrix" << none << "Umbrix";
    }
    void userPlan() {
        QFETCH(QString, planText);
        QFETCH(QString, plan);
        QFETCH(QString, suffix);
        QFETCH(QString, displayName);
        const VeltraneUser user = VeltraneUser::fromJson(userWithPlan(planText));
        QCOMPARE(name(user.plan), plan);
        // The placeholder keeps a missing suffix apart from an empty one; falling back to an empty
        // string would make the two rows look alike.
        QCOMPARE(user.planSuffix.value_or(QStringLiteral("<none>")), suffix);
        QCOMPARE(user.getPlanDisplayName(), displayName);
    }

    void userObjectAndTextForm() {
        const Json json = userWithPlan(QStringLiteral("Talvane-yearly"));
        const VeltraneUser user = VeltraneUser::fromJson(json);
        QCOMPARE(user.id, QStringLiteral("u1"));
        QCOMPARE(user.email, QStringLiteral("ada@example.org"));
        QCOMPARE(user.cancels, QStringLiteral("2027-01-01"));
        // Comparing compact text makes key order count. It also demands that avatar comes back, a
        // key that the text form below leaves out.
        QCOMPARE(compactJson(user.toJson()), compactJson(json));
        // The text form names the plan type alone; the "yearly" suffix does not appear in it.
        QCOMPARE(user.toString(), QStringLiteral("{_id: u1, name: Ada, email: ada@example.org, "
                                                 "plan: VeltranePlanType.Talvane, cancels: "
                                                 "2027-01-01}"));
    }

    // The number is major * 1000000 + minor * 1000 + patch, so 1.4.2 gives 1000000 + 4000 + 2 =
    // 1004002. Text without three numeric leading parts gives 0.
    void versionNumber_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<qint64>("number");
        QTest::newRow("three parts") << "1.4.2" << qint64(1004002);
        QTest::newRow("further parts ignored") << "1.4.2.7" << qint64(1004002);
        QTest::newRow("leading zeros") << "01.002.003" << qint64(1002003);
        QTest::newRow("large") << "1.999.999" << qint64(1999999);
        QTest::newRow("two parts") << "1.4" << qint64(0);
        QTest::newRow("letter part") << "1.x.2" << qint64(0);
        QTest::newRow("suffix on patch") << "1.4.2-beta" << qint64(0);
        // "-4" would pass as an integer, so a sign has to be refused separately from letters.
        QTest::newRow("negative") << "1.-4.2" << qint64(0);
        QTest::newRow("empty part") << "1..2" << qint64(0);
        QTest::newRow("empty") << "" << qint64(0);
    }
    void versionNumber() {
        QFETCH(QString, text);
        QFETCH(qint64, number);
        // Has to exist before fromJson runs, since the error is logged while the text is being
        // read.
        LogCapture log;
        Json json = Json::object();
        json["version"] = text.toStdString();
        const VeltraneVersion v = VeltraneVersion::fromJson(json);
        QCOMPARE(v.version, text);
        QCOMPARE(v.number, number);
        // The object carries the original text, not the number, so even unreadable versions are
        // written back unchanged.
        QCOMPARE(compactJson(v.toJson()), compactJson(json));
        // Zero stands for "unreadable" in this table. A row for 0.0.0, whose sum is also 0, would
        // therefore be held to the error branch.
        if (number == 0) {
            // Checked after both fromJson and toJson, so the one message also shows that writing
            // the record does not log again.
            QCOMPARE(log.lines.size(), 1);
            QCOMPARE(log.lines[0].first, LogLevel::Error);
            QCOMPARE(log.lines[0].second,
                     QStringLiteral("Unknown version number from platform API: ") + text);
        } else {
            QVERIFY(log.lines.isEmpty());
        }
    }

    void versionsCompareByNumber() {
        // Reading "junk" below logs an error; the capture keeps it off the console, and its lines
        // are not examined.
        LogCapture log;
        const auto v = [](const char* t) {
            return VeltraneVersion::fromVersionText(t);
        };
        // 2000000 against 1999999: with minor and patch at 999 the sum still stays below the next
        // major version.
        QVERIFY(v("2.0.0") > v("1.999.999"));
        // 1004010 against 1004009. Compared as text, "1.4.10" would sort before "1.4.9".
        QVERIFY(v("1.4.10") > v("1.4.9"));
        // Equality ignores the text: both have the number 1004002.
        QVERIFY(v("1.4.2") == v("1.4.2.7"));
        QVERIFY(v("0.0.1") > v("junk"));
    }

    void currentAppVersionComesFromTheBuild() {
        const VeltraneVersion v = VeltraneVersion::currentAppVersion();
        QCOMPARE(v.version, Config::APP_VERSION);
        // Without this check the comparison below could pass with 0 on both sides. On failure the
        // configured version text is printed.
        QVERIFY2(v.number > 0, qPrintable(Config::APP_VERSION));
        QCOMPARE(v.number, VeltraneVersion::fromVersionText(Config::APP_VERSION).number);
    }

    void sdkConfig() {
        const SDKConfig config =
            SDKConfig::fromJson(Json::parse("{\"sdkNodePort\":4000,\"logLevel\":\"Warning\"}"));
        QCOMPARE(config.logLevel, SDKLogLevel::Warning);
        QCOMPARE(config.sdkNodePort, std::optional<qint64>(4000));
        // The input has the port first, yet the log level is written first: the record writes its
        // own key order, and an unset port becomes an explicit null.
        QCOMPARE(compactJson(config.toJson()),
                 QStringLiteral("{\"logLevel\":\"Warning\",\"sdkNodePort\":4000}"));

        const SDKConfig noPort = SDKConfig::fromJson(Json::parse("{\"logLevel\":\"None\"}"));
        QVERIFY(!noPort.sdkNodePort);
        QCOMPARE(compactJson(noPort.toJson()),
                 QStringLiteral("{\"logLevel\":\"None\",\"sdkNodePort\":null}"));

        SDKConfig copy = config.clone();
        QCOMPARE(copy, config);
        // Both fields of the copy are changed, then the source is checked, so a clone that shared
        // state would show up here.
        copy.logLevel = SDKLogLevel::Trace;
        copy.sdkNodePort.reset();
        QCOMPARE(config.logLevel, SDKLogLevel::Warning);
        QCOMPARE(config.sdkNodePort, std::optional<qint64>(4000));
    }

    void connSettings_data() {
        QTest::addColumn<QString>("json");
        QTest::addColumn<bool>("autoReconnect");
        QTest::addColumn<bool>("killSwitch");
        QTest::newRow("auto only") << "{\"autoReconnect\":true}" << true << false;
        QTest::newRow("kill only")
            << "{\"killSwitch\":true,\"autoReconnect\":false}" << false << true;
        // Only the JSON literal true counts. The string "true" and the number 1 read as false and
        // raise no error.
        QTest::newRow("look-alikes are false")
            << "{\"autoReconnect\":\"true\",\"killSwitch\":1}" << false << false;
        QTest::newRow("nulls") << "{\"autoReconnect\":null,\"killSwitch\":null}" << false << false;
        QTest::newRow("empty") << "{}" << false << false;
    }
    void connSettings() {
        QFETCH(QString, json);
        QFETCH(bool, autoReconnect);
        QFETCH(bool, killSwitch);
        const auto s = VeltraneSDKConnSettings::fromJson(Json::parse(json.toStdString()));
        QCOMPARE(s.autoReconnect, autoReconnect);
        QCOMPARE(s.killSwitch, killSwitch);
        QCOMPARE(compactJson(s.toJson()), QStringLiteral("{\"autoReconnect\":%1,\"killSwitch\":%2}")
                                              .arg(textForm(autoReconnect), textForm(killSwitch)));
    }

    void signinSecondFactor() {
        // Entries of mfaTypes that are not strings are turned into their JSON text, so 1 and null
        // become "1" and "null" rather than being dropped.
        const auto r = PlatformSigninResponse::fromJson(
            Json::parse("{\"mfaId\":\"m1\",\"mfaTypes\":[\"totp\",1,null]}"));
        QVERIFY(!r.isSignedIn());
        QCOMPARE(r.mfaId, std::optional<QString>(QStringLiteral("m1")));
        QCOMPARE(r.mfaTypes, (QStringList{"totp", "1", "null"}));
        QCOMPARE(compactJson(r.toJson()),
                 QStringLiteral("{\"value\":null,\"mfaId\":\"m1\",\"mfaTypes\":[\"totp\",\"1\","
                                "\"null\"]}"));
    }

    // The session token is kept for the caller but never written out.
    void signinTokenIsRedacted() {
        // With a token present, a malformed challenge is tolerated: the numeric mfaId reads as
        // unset and the non-array mfaTypes as an empty list.
        const auto r = PlatformSigninResponse::fromJson(
            Json::parse("{\"value\":\"s3cr3t-token\",\"mfaId\":5,\"mfaTypes\":\"broken\"}"));
        QVERIFY(r.isSignedIn());
        QCOMPARE(r.value, std::optional<QString>(QStringLiteral("s3cr3t-token")));
        QVERIFY(!r.mfaId);
        QCOMPARE(compactJson(r.toJson()),
                 QStringLiteral("{\"value\":\"token_is_redacted_when_sent_to_app\","
                                "\"mfaId\":null,\"mfaTypes\":[]}"));
        // Looks for a fragment of the token, so a shortened token in the text form would fail too.
        QVERIFY(!r.toString().contains(QStringLiteral("s3cr3t")));
    }

    void signinAnswerWithoutTokenOrChallenge_data() {
        QTest::addColumn<QString>("json");
        QTest::addColumn<QString>("message");
        QTest::newRow("empty") << "{}"
                               << "Invalid signin response JSON: {}";
        // The message quotes the parsed object written out again: the extra spaces are gone, "ë"
        // stays as it is, and the line break remains escaped, which keeps the message on one line.
        QTest::newRow("nulls, non-ASCII and a line break")
            << "{ \"value\" : null, \"mfaId\": null, \"note\": \"zoë\\nx\" }"
            << "Invalid signin response JSON: {\"value\":null,\"mfaId\":null,\"note\":\"zoë\\nx\"}";
        QTest::newRow("not an object") << "[1]"
                                       << "Invalid signin response JSON: [1]";
    }
    void signinAnswerWithoutTokenOrChallenge() {
        QFETCH(QString, json);
        QFETCH(QString, message);
        try {
            PlatformSigninResponse::fromJson(Json::parse(json.toStdString()));
            // Reached only when nothing was thrown. The handler takes GeneralError alone, so
            // another exception type does not count as the expected refusal.
            QFAIL("the answer was read");
        } catch (const GeneralError& e) {
            QCOMPARE(e.message(), message);
        }
    }

    // An object with neither token nor challenge, which the plain sign-in reader rejects with an
    // error, means "no answer yet" when polling and is written as an empty object.
    void ssoPoll_data() {
        QTest::addColumn<QString>("json");
        QTest::addColumn<bool>("hasAnswer");
        QTest::addColumn<QString>("object");
        QTest::newRow("not yet") << "{}" << false << "{}";
        QTest::newRow("not yet, nulls") << "{\"value\":null,\"mfaId\":null}" << false << "{}";
        QTest::newRow("challenge") << "{\"mfaId\":\"m1\",\"mfaTypes\":[\"totp\"]}" << true
                                   << "{\"value\":null,\"mfaId\":\"m1\",\"mfaTypes\":[\"totp\"]}";
        QTest::newRow("signed in")
            << "{\"value\":\"tok\"}" << true
            << "{\"value\":\"token_is_redacted_when_sent_to_app\",\"mfaId\":null,\"mfaTypes\":[]}";
    }
    void ssoPoll() {
        QFETCH(QString, json);
        QFETCH(bool, hasAnswer);
        QFETCH(QString, object);
        const auto r = SSOGetTokenResponse::fromJson(Json::parse(json.toStdString()));
        QCOMPARE(r.signinResponse.has_value(), hasAnswer);
        // The answer is written without a wrapper around it, and the token is replaced here as
        // well.
        QCOMPARE(compactJson(r.toJson()), object);
    }

    void ssoSession() {
        const auto s = SSOSession::fromJson(Json::parse(
            "{\"redirectUri\":\"https://idp.example/a?x=1\",\"type\":\"oidc\",\"ssoSessionId\":"
            "\"sso-1\",\"extra\":true}"));
        QCOMPARE(s.ssoSessionId, QStringLiteral("sso-1"));
        QCOMPARE(s.redirectUri, QStringLiteral("https://idp.example/a?x=1"));
        // The unknown key "extra" is dropped and the three known keys come out in the record's own
        // order, not the received one.
        QCOMPARE(compactJson(s.toJson()),
                 QStringLiteral("{\"ssoSessionId\":\"sso-1\",\"type\":\"oidc\",\"redirectUri\":"
                                "\"https://idp.example/a?x=1\"}"));
    }
};

QTEST_GUILESS_MAIN(TestAccountRecords)
#include "test_account_records.moc"
