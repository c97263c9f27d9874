// The request and event channels on a real transport and a real service peer: replies matched
// to their requests, events kept apart from replies, broken lines dropped, the end of the link.
#include "service_peer.h"
#include "veltrane_client/channel_desktop.h"
#include "veltrane_shared/exceptions.h"

#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

using namespace veltrane;
using namespace veltrane::testing;

namespace {

// Builds the argument map that invokeMethod takes, with the request body as JSON text under
// "json_data".
QVariantMap jsonData(const QVariant& payload) {
    QVariantMap arguments;
    arguments.insert(QStringLiteral("json_data"), payload);
    return arguments;
}

// Throws on malformed text, so it suits only literals that are meant to be valid; deliberately
// broken lines go through ServicePeer::send as plain text.
Json parsed(const QString& text) {
    return Json::parse(text.toStdString());
}

} // namespace

// The members below are shared by all tests, but init rebuilds them and cleanup releases them
// around each one, so no request, event or closed link carries over to the next test or data row.
// Only the folder and the log capture last for the whole run.
class TestChannels : public QObject {
    Q_OBJECT

    QTemporaryDir _dir;
    std::unique_ptr<ServicePeer> _peer;
    // Shared by both channels, while the fixture keeps its own reference to start and stop the
    // link.
    std::shared_ptr<RPCTransportWindows> _transport;
    std::unique_ptr<MethodChannelDesktop> _method;
    std::unique_ptr<EventChannelDesktop> _events;
    // Bodies in the order the event channel passed them on, so tests can check both their number
    // and their sequence.
    QStringList _eventBodies;
    // A count rather than a flag, so that a stream ending twice would show.
    int _closedCount = 0;

    // The call starts at once, but its line reaches the peer only while the event loop runs. Tests
    // therefore wait for _peer->requests to grow before they read or answer a request.
    std::shared_ptr<Outcome<QString>> invoke(const char* method, const QString& payload) {
        return follow(_method->invokeMethod(QString::fromLatin1(method), jsonData(payload)));
    }

private slots:
    void initTestCase() {
        QVERIFY(_dir.isValid());
        // The peer listens in this same folder. The variable is set here, before init creates the
        // first transport.
        qputenv("VELTRANE_PIPE_DIR", _dir.path().toLocal8Bit());
        // The first use installs the log sink; lines logged before that are not captured.
        LogCapture::instance();
    }

    // Each test gets a fresh link: the request channel first, then the event channel, as the
    // service client builds them.
    void init() {
        // The peer has to listen before the transport starts, so that the client finds both pipes
        // when it connects.
        _peer = std::make_unique<ServicePeer>(_dir.path());
        QVERIFY(_peer->listening());
        _transport = quickTransport();
        _method = std::make_unique<MethodChannelDesktop>(_transport);
        _events = std::make_unique<EventChannelDesktop>(_transport);
        _eventBodies.clear();
        _closedCount = 0;
        // Connected before the link starts, so an early event or end of the stream cannot be
        // missed.
        connect(_events.get(), &EventChannelDesktop::event, this,
                [this](const QString& body) { _eventBodies << body; });
        connect(_events.get(), &EventChannelDesktop::closed, this, [this] { ++_closedCount; });
        const auto started = follow(_transport->start());
        QTRY_VERIFY(started->done);
        QVERIFY(!started->error);
        // The client's start can finish before the peer has accepted both sockets. Sending without
        // an accepted transmit connection ends the program in ServicePeer::send, so each test
        // begins only after this holds.
        QTRY_VERIFY(_peer->connected());
        // Cleared last, so the lines logged while connecting do not count towards a test's own log
        // checks.
        LogCapture::instance().lines.clear();
    }

    void cleanup() {
        // init can return before it has made a transport, when the peer could not listen.
        if (_transport) {
            follow(_transport->stop());
        }
        // The channels go before the fixture's reference to the transport they were built on, and
        // the peer goes last. Resetting a pointer that a test already emptied does nothing.
        _events.reset();
        _method.reset();
        _transport.reset();
        _peer.reset();
    }

    // Both requests wait at the same time and the later one is answered first, so matching replies
    // by arrival order would swap the two results.
    void repliesInReverseOrder() {
        const auto first = invoke("get_route", QStringLiteral("{\"routeId\":1}"));
        const auto second =
            invoke("do_platform_user_sso_login", QStringLiteral("{\"email\":\"zoë@example.org\"}"));
        QTRY_COMPARE(_peer->requests.size(), std::size_t{2});
        QCOMPARE(_peer->badTerminators, 0);

        // The envelope as the service reads it: a fresh v4 id, then type, procedure, payload.
        const QRegularExpression uuid4(QStringLiteral(
            "^[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$"));
        // These refer into the peer's vector, which may move its elements when another request
        // arrives. They stay valid because this test sends no third request.
        const Json& a = _peer->requests[0];
        const Json& b = _peer->requests[1];
        const QString idA = QString::fromStdString(a["reqId"].get<std::string>());
        QVERIFY2(uuid4.match(idA).hasMatch(), qPrintable(idA));
        QVERIFY(a["reqId"] != b["reqId"]);
        // Compares the raw line instead of parsed JSON, which also fixes the order of the keys and
        // the absence of blanks.
        QCOMPARE(_peer->lines[0], QStringLiteral("{\"reqId\":\"") + idA +
                                      QStringLiteral("\",\"type\":\"procedure\",\"procedure\":"
                                                     "\"get_route\",\"data\":{\"routeId\":1}}"));
        QVERIFY(b["procedure"] == "do_platform_user_sso_login");
        // The "ë" must survive the way through UTF-16 on the pipe and back to UTF-8 in the parsed
        // request.
        QVERIFY(b["data"]["email"] == "zoë@example.org");
        QCOMPARE(_method->pendingCount(), 2);

        _peer->reply(b, parsed(QStringLiteral("{\"n\":2}")));
        _peer->reply(a, parsed(QStringLiteral("{\"n\":1}")));
        QTRY_VERIFY(first->done && second->done);
        // A call that failed holds no value, so value_or turns it into an empty text and a
        // readable mismatch.
        QCOMPARE(first->value.value_or(QString()), QStringLiteral("{\"data\":{\"n\":1}}"));
        QCOMPARE(second->value.value_or(QString()), QStringLiteral("{\"data\":{\"n\":2}}"));
        // Answered entries leave the table.
        QCOMPARE(_method->pendingCount(), 0);
        QVERIFY(_eventBodies.isEmpty());
    }

    // The text a request completes with: "data" (null when absent), then "errorClass" only for
    // a failed reply.
    void completionTexts_data() {
        QTest::addColumn<QString>("reply");
        QTest::addColumn<QString>("completion");
        QTest::newRow("success") << "{\"type\":\"procedure\",\"data\":{\"x\":[1,\"ü\"]}}"
                                 << "{\"data\":{\"x\":[1,\"ü\"]}}";
        // A null "errorClass" counts as no failure and is left out of the completion.
        QTest::newRow("null error class")
            << "{\"type\":\"procedure\",\"data\":{},\"errorClass\":null}"
            << "{\"data\":{}}";
        // The reply puts "errorClass" first, yet the completion starts with "data": the text is
        // built anew, not copied from the line.
        QTest::newRow("sdk")
            << "{\"errorClass\":\"sdk\",\"type\":\"procedure\",\"data\":{\"code\":1031}}"
            << "{\"data\":{\"code\":1031},\"errorClass\":\"sdk\"}";
        QTest::newRow("platform")
            << "{\"type\":\"procedure\",\"data\":{\"platform_code\":\"ERR_NETWORK\"},"
               "\"errorClass\":\"platform\"}"
            << "{\"data\":{\"platform_code\":\"ERR_NETWORK\"},\"errorClass\":\"platform\"}";
        QTest::newRow("generic without data")
            << "{\"type\":\"procedure\",\"errorClass\":\"generic\"}"
            << "{\"data\":null,\"errorClass\":\"generic\"}";
        QTest::newRow("no data") << "{\"type\":\"procedure\"}"
                                 << "{\"data\":null}";
        // "data" is passed on whatever its JSON type is, and an unknown key such as "extra" is
        // dropped.
        QTest::newRow("data not an object") << "{\"type\":\"procedure\",\"data\":5,\"extra\":1}"
                                            << "{\"data\":5}";
    }
    void completionTexts() {
        QFETCH(QString, reply);
        QFETCH(QString, completion);
        const auto pending = invoke("get_log", QStringLiteral("{}"));
        QTRY_COMPARE(_peer->requests.size(), std::size_t{1});
        Json envelope = parsed(reply);
        // The id is new for each call, so a row cannot contain it; it is copied from the request
        // that just arrived.
        envelope["reqId"] = _peer->requests[0]["reqId"];
        _peer->sendJson(envelope);
        QTRY_VERIFY(pending->done);
        // No row expects "<failed>", so a call that ended with an exception cannot pass as a
        // completion.
        QCOMPARE(pending->value.value_or(QStringLiteral("<failed>")), completion);
    }

    void unknownAndRepeatedIdsAreLoggedAndIgnored() {
        const auto pending = invoke("get_log", QStringLiteral("{}"));
        QTRY_COMPARE(_peer->requests.size(), std::size_t{1});
        // A copy, as the same request is answered twice below.
        const Json request = _peer->requests[0];
        _peer->sendJson(parsed(QStringLiteral(
            "{\"reqId\":\"f00d-unknown\",\"type\":\"procedure\",\"data\":{\"wrong\":true}}")));
        _peer->reply(request, parsed(QStringLiteral("{\"right\":true}")));
        _peer->reply(request, parsed(QStringLiteral("{\"again\":true}")));
        const QString repeated =
            QStringLiteral("MethodChannelDesktop: Cannot find completer for reqId ") +
            QString::fromStdString(request["reqId"].get<std::string>()) +
            QStringLiteral(", ignoring");
        // The repeated reply is the last of the three lines, and lines are handled in order. Once
        // its message is logged, the unknown id has been dealt with too, so the next check needs
        // no waiting.
        QTRY_VERIFY(LogCapture::instance().contains(LogLevel::Error, repeated));
        QVERIFY(LogCapture::instance().contains(
            LogLevel::Error,
            QStringLiteral("MethodChannelDesktop: Cannot find completer for reqId f00d-unknown, "
                           "ignoring")));
        QTRY_VERIFY(pending->done);
        // The first matching reply decides the result; neither the unknown id before it nor the
        // repeat after it changes it.
        QCOMPARE(pending->value.value_or(QString()), QStringLiteral("{\"data\":{\"right\":true}}"));
    }

    // A line either channel cannot read is dropped by both; the request it may have been meant
    // for keeps waiting for a readable reply.
    void unreadableLinesAreDropped() {
        const auto pending = invoke("get_log", QStringLiteral("{}"));
        QTRY_COMPARE(_peer->requests.size(), std::size_t{1});
        const std::string id = _peer->requests[0]["reqId"].get<std::string>();
        const QString qid = QString::fromStdString(id);
        // Each line breaks one thing: this one is not JSON, the next is an array instead of an
        // object, and the third is a reply without "reqId".
        _peer->send(QStringLiteral("this is not JSON"));
        _peer->send(QStringLiteral("[1,2]"));
        _peer->send(QStringLiteral("{\"type\":\"procedure\",\"data\":{}}"));
        // The id is the waiting one but "reply" is not a known type, so the matching id alone must
        // not complete the request.
        _peer->send(QStringLiteral("{\"reqId\":\"") + qid +
                    QStringLiteral("\",\"type\":\"reply\",\"data\":{}}"));
        // Everything fits except the error class: "fatal" is not accepted, and the line is dropped
        // rather than treated as a failure of the request.
        _peer->send(
            QStringLiteral("{\"reqId\":\"") + qid +
            QStringLiteral("\",\"type\":\"procedure\",\"data\":{},\"errorClass\":\"fatal\"}"));
        // An event needs a "reqId" as well, even though no request is matched by it.
        _peer->send(QStringLiteral("{\"type\":\"event\",\"data\":{\"type\":\"Other\"}}"));
        _peer->send(QStringLiteral(""));
        // A readable event after the broken lines shows they have all been handled.
        _peer->event(parsed(QStringLiteral("{\"type\":\"Other\",\"n\":1}")));
        QTRY_COMPARE(_eventBodies.size(), 1);
        // The body with "n" is the one from the readable event; had the event without an id been
        // passed on, it would stand here instead.
        QCOMPARE(_eventBodies[0], QStringLiteral("{\"type\":\"Other\",\"n\":1}"));
        QCOMPARE(_method->pendingCount(), 1);
        QVERIFY(!pending->done);

        // The entry must still be usable after the broken lines that carried its id.
        _peer->reply(_peer->requests[0], parsed(QStringLiteral("{\"ok\":1}")));
        QTRY_VERIFY(pending->done);
        QCOMPARE(pending->value.value_or(QString()), QStringLiteral("{\"data\":{\"ok\":1}}"));
    }

    // An event reaches only the event stream, even when it carries a waiting request's id; a
    // reply reaches only its request.
    void eventsAndRepliesKeepApart() {
        const auto pending = invoke("get_log", QStringLiteral("{}"));
        QTRY_COMPARE(_peer->requests.size(), std::size_t{1});
        const Json request = _peer->requests[0];
        Json envelope = Json::object();
        // The id matches the waiting request, so only the envelope's type can keep this event away
        // from it.
        envelope["reqId"] = request["reqId"];
        envelope["type"] = "event";
        envelope["data"] = parsed(
            QStringLiteral("{\"type\":\"UserRouteStatus\",\"routeId\":4,\"city\":\"Zürich\"}"));
        _peer->sendJson(envelope);
        QTRY_COMPARE(_eventBodies.size(), 1);
        QCOMPARE(
            _eventBodies[0],
            QStringLiteral("{\"type\":\"UserRouteStatus\",\"routeId\":4,\"city\":\"Zürich\"}"));
        QCOMPARE(_method->pendingCount(), 1);

        // The reverse case: the reply's data looks like an event body, but the envelope says
        // "procedure". It is sent before the next event, so if it leaked into the stream it would
        // take index 1, where null is expected.
        _peer->reply(request, parsed(QStringLiteral("{\"type\":\"UserRouteStatus\"}")));
        // An event without a body is passed on as null.
        _peer->sendJson(parsed(QStringLiteral("{\"reqId\":\"e2\",\"type\":\"event\"}")));
        QTRY_COMPARE(_eventBodies.size(), 2);
        QCOMPARE(_eventBodies[1], QStringLiteral("null"));
        QTRY_VERIFY(pending->done);
        QCOMPARE(pending->value.value_or(QString()),
                 QStringLiteral("{\"data\":{\"type\":\"UserRouteStatus\"}}"));
    }

    // Calls that cannot become a request fail at once and send nothing.
    void badCallsSendNothing_data() {
        QTest::addColumn<QString>("method");
        QTest::addColumn<QVariant>("payload");
        QTest::newRow("unknown procedure") << "get_everything" << QVariant(QStringLiteral("{}"));
        QTest::newRow("wire names are exact") << "GET_LOG" << QVariant(QStringLiteral("{}"));
        // An invalid QVariant stands for leaving the argument out; the test then passes an empty
        // map.
        QTest::newRow("no json_data") << "get_log" << QVariant();
        QTest::newRow("json_data not a text") << "get_log" << QVariant(5);
        // The text is cut off after the colon, so it is a string but cannot be parsed.
        QTest::newRow("json_data not JSON") << "get_log" << QVariant(QStringLiteral("{\"a\":"));
    }
    void badCallsSendNothing() {
        QFETCH(QString, method);
        QFETCH(QVariant, payload);
        QVariantMap arguments;
        if (payload.isValid()) {
            arguments.insert(QStringLiteral("json_data"), payload);
        }
        const auto bad = follow(_method->invokeMethod(method, arguments));
        QTRY_VERIFY(bad->done);
        QVERIFY(bad->failure<GeneralError>());
        // A refused call must not leave an entry behind, as no reply would ever remove it.
        QCOMPARE(_method->pendingCount(), 0);

        // A valid call serves as the marker. Lines arrive in order, so if the refused call had
        // sent anything, it would be the peer's first request instead of this one.
        const auto good = invoke("do_restart_service", QStringLiteral("{}"));
        QTRY_COMPARE(_peer->requests.size(), std::size_t{1});
        QVERIFY(_peer->requests[0]["procedure"] == "do_restart_service");
    }

    // The service goes away: the event stream ends once and passes nothing on afterwards.
    void linkEndClosesTheEventStream() {
        const auto pending = invoke("get_log", QStringLiteral("{}"));
        QTRY_COMPARE(_peer->requests.size(), std::size_t{1});
        _peer->closeLink();
        // Both pipes close, yet the stream reports its end only once.
        QTRY_COMPARE(_closedCount, 1);
        QVERIFY(_events->isClosed());
        // Stopping the ended link does not end the stream again.
        const auto stopped = follow(_transport->stop());
        QTRY_VERIFY(stopped->done);
        QCOMPARE(_closedCount, 1);
        // The end of the link alone does not complete a waiting request; it is still pending here,
        // and destroying the channel below is what makes it fail.
        QVERIFY(!pending->done);

        // The channel goes with its link: what still waits fails instead of waiting for ever.
        _method.reset();
        QTRY_VERIFY(pending->done);
        // The caller gets LinkEndedError, a failure it can tell apart from the GeneralError of a
        // call that was refused.
        QVERIFY(pending->failure<LinkEndedError>());
    }
};

// Runs the tests with a QCoreApplication and no GUI. The sockets, the coroutines and the QTRY
// waits all depend on its event loop.
QTEST_GUILESS_MAIN(TestChannels)
#include "test_channels.moc"
