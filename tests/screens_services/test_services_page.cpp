// The Invisible Services screen in the real window against veltraned-sim: the cards, tunnels
// that follow the service's events, opening a service, its details, refusals and the loading
// indicator.

#include "tests/support/app_harness.h"
#include "veltrane_app/components/vt_enums.h"
#include "veltrane_app/providers/app_router_provider.h"
#include "veltrane_app/providers/global_provider.h"
#include "veltrane_app/providers/invisible_service_provider.h"
#include "veltrane_log/logger.h"

#include <QDesktopServices>
#include <QFile>
#include <QQmlComponent>
#include <QQmlContext>
#include <QTest>
#include <QtQuickTest/quicktest.h>
#include <memory>

using namespace veltrane;
using veltrane::testing::AppHarness;

namespace {
// The simulator is started on this file and scenarioService() reads the same file, so an expected
// service object and the one the program receives come from one source.
const QString kScenario = QStringLiteral(VELTRANE_TEST_DATA "/services.json");

// Reads the scenario from disk on each call and searches its "services" array by "_id". An
// unreadable file or an unknown id gives a null value, which dumps as "null" and so cannot match a
// service object in a comparison.
Json scenarioService(const std::string& id) {
    QFile file(kScenario);
    if (!file.open(QIODevice::ReadOnly)) {
        return nullptr;
    }
    const Json scenario = Json::parse(file.readAll().toStdString());
    for (const Json& service : scenario["services"]) {
        if (service["_id"] == id) {
            return service;
        }
    }
    return nullptr;
}

// The requests of one procedure that the sim received so far.
std::vector<Json> requests(AppHarness& app, const std::string& procedure) {
    // The transcript is fetched anew on each call and the result is a snapshot, so a test that
    // waits for a request must call this again inside its polling macro. Lines without a
    // "procedure" key read as an empty name and are skipped.
    std::vector<Json> out;
    for (const auto& line : app.sim().transcript()) {
        if (line.value("procedure", "") == procedure) {
            out.push_back(line);
        }
    }
    return out;
}

// Gives the id of the route the provider currently associates with the service, or -1 when there
// is none. Tests therefore wait for a value >= 0 before they address the route in a simulator
// command.
qint64 routeIdOf(const QString& serviceId) {
    const auto route = InvisibleServiceProvider::serviceRoute(serviceId);
    return route ? route->id : -1;
}
} // namespace

// Drives the services page through real clicks and keys, then checks three places: the items in
// the window, the requests in the simulator's transcript, and the errors and opened addresses
// collected here. Each test calls startSignedIn() first; most then call openPage(), whose creation
// starts the list request, and wait for the cards before touching them. Route states are changed
// by commands to the simulator and reach the page later as events, so the checks after a command
// poll. init() and cleanup() surround every test and data row, which gives each one its own
// program.
class TestServicesPage : public QObject {
    Q_OBJECT

    QStringList _errors;
    // Filled by openInBrowser() and emptied by init(), so the indexes used in a test count only
    // that test's openings.
    QList<QUrl> _opened;
    // Owns the program, its window and the simulator connection for one test. The page is created
    // by its engine and placed in its window, so the page has to go first.
    std::unique_ptr<AppHarness> _app;
    // A guarded pointer: it becomes null when the page is deleted, whether by closePage() or along
    // with its parent. A second closePage() then deletes null, which does nothing.
    QPointer<QQuickItem> _page;

    // A signed-in program on its first main screen (nobody has a tunnel yet).
    bool startSignedIn(QStringList simArgs = {}) {
        // Any arguments go to the simulator at launch, so a fault passed here is in force before
        // the program sends its first request. Faults set later by command affect only what
        // follows them.
        _app = std::make_unique<AppHarness>(kScenario, std::move(simArgs));
        if (!_app->start()) {
            qWarning() << _app->lastError();
            return false;
        }
        return _app->waitForRoute(AppRouterProvider::invisibleAccess);
    }

    // The services page in place of the window's screens, made afresh (its creation starts the
    // loading), under the window's alert bar and dialogs.
    QQuickItem* openPage() {
        // The lookup goes by object name through the window's children. The item found supplies
        // both the parent and the size for the page under test.
        auto* mainApp = _app->window()->findChild<QQuickItem*>(QStringLiteral("mainApp"));
        if (!mainApp) {
            return nullptr;
        }
        mainApp->setVisible(false); // whatever screen the router shows stays out of the way
        QQmlComponent component(
            _app->engine(),
            QUrl(QStringLiteral("qrc:/Veltrane/App/qml/services/InvisibleServicesPage.qml")));
        // create() returns null when the component could not be loaded or built, and errorString()
        // then holds the QML reason. The component may go out of scope afterwards; the object it
        // made lives on.
        QObject* made = component.create(_app->engine()->rootContext());
        if (!made) {
            qWarning() << component.errorString();
            return nullptr;
        }
        _page = qobject_cast<QQuickItem*>(made);
        // The two parents do different jobs. The QObject parent deletes the page if nobody else
        // has, while the visual parent puts it in the scene; without the second one the page would
        // never be drawn or receive clicks.
        _page->setParent(mainApp->parentItem());
        _page->setParentItem(mainApp->parentItem());
        // The size is copied once, not bound, so this call does not make the page follow a later
        // resize of the window.
        _page->setSize(mainApp->size());
        return _page;
    }

    // Deletes at once rather than through deleteLater(), so the page's items are gone when this
    // returns. It is also fine to call when no page was opened.
    void closePage() { delete _page.data(); }

    QQuickItem* item(const QString& name) const { return _app->item(name); }
    QString text(const QString& name) const { return _app->text(name); }
    // A missing item reads as disabled, so a test that expects a disabled button checks its text
    // or type as well to show that the button exists. isEnabled() also takes disabled ancestors
    // into account.
    bool enabled(const QString& name) const {
        QQuickItem* found = item(name);
        return found && found->isEnabled();
    }
    // Returns the "type" property as a number to compare with VTButtonType, or -1 when no such
    // item exists.
    int buttonType(const QString& name) const {
        QQuickItem* found = item(name);
        return found ? found->property("type").toInt() : -1;
    }
    // Gives the message only while the host says it is showing. A leftover message from a closed
    // alert, or a missing host, reads as an empty string.
    QString alertText() const {
        QQuickItem* host = item(QStringLiteral("alertHost"));
        return host && host->property("showing").toBool() ? host->property("message").toString()
                                                          : QString();
    }

    // Errors of this screen's own work (other screens of the window may log their own).
    QString serviceErrors() const {
        // Picks lines by wording and keeps their logged order. "the service " ends in a space, so
        // "Cannot load the services: ..." is not matched by it but by the third pattern, while
        // "the service Team Wiki failed" matches the first. Rewording a log message in the program
        // can drop it from this filter.
        QStringList mine;
        for (const QString& line : _errors) {
            if (line.contains(QLatin1String("the service ")) ||
                line.contains(QLatin1String("the tunnel")) ||
                line.contains(QLatin1String("the services"))) {
                mine << line;
            }
        }
        return mine.join('\n');
    }

    // Waits until the item and everything around it have finished fading and scaling in.
    static bool settled(QQuickItem* item) {
        // An item is drawn with the opacity and scale of its ancestors applied on top of its own,
        // so the walk goes up to the root: a card at opacity 1 inside a half-faded parent is not
        // settled. The pointer is held across the wait, so the item must outlive it. A null item
        // has nothing to check and counts as settled.
        return QTest::qWaitFor([item] {
            for (QQuickItem* i = item; i; i = i->parentItem()) {
                if (i->opacity() < 1.0 || i->scale() != 1.0) {
                    return false;
                }
            }
            return true;
        });
    }

    // The list has arrived and the cards stand in their places.
    bool waitForCards() {
        // One card is enough as a sign that the list was built. The polish wait then lets the
        // window finish its pending layout, so that positions read and clicks made afterwards meet
        // the final places. Only usable for an account whose list contains s-wiki.
        return QTest::qWaitFor([this] { return item(QStringLiteral("serviceCard_s-wiki")); },
                               10000) &&
               QQuickTest::qWaitForPolish(_app->window());
    }

public slots:
    // Stands in for the system browser.
    void openInBrowser(const QUrl& url) { _opened.append(url); }

private slots:
    void init() {
        _errors.clear();
        _opened.clear();
        // The sink is installed before the program starts, so errors during start-up are caught
        // too. It captures this object and has to be removed again in cleanup().
        Logger::instance().setSink([this](LogLevel level, const QString& message) {
            if (level == LogLevel::Error) {
                _errors << message;
            }
        });
        // Qt calls the handler by its name through the meta-object system, so the string must
        // match the slot openInBrowser exactly. Only the http scheme is diverted.
        QDesktopServices::setUrlHandler(QStringLiteral("http"), this, "openInBrowser");
    }
    // The order matters: the page goes before the engine and window it lives in, and the log sink
    // is removed last so that messages logged during shutdown still have a receiver. This also
    // runs after a failed test, when the page or the program may not exist.
    void cleanup() {
        QDesktopServices::unsetUrlHandler(QStringLiteral("http"));
        closePage();
        _app.reset();
        Logger::instance().setSink({});
    }

    // The window shows the screen for its route; leaving it clears the ready flag, so the next
    // visit starts on the loading indicator again.
    void shownByTheWindowForItsRoute() {
        QVERIFY(startSignedIn());
        AppRouterProvider::instance().navigateTo(AppRouterProvider::invisibleServices);
        QVERIFY(_app->waitForItem(QStringLiteral("invisibleServicesPage")));
        QVERIFY(waitForCards());
        QVERIFY(settled(item(QStringLiteral("serviceCard_s-wiki"))));
        _app->screenshot(QStringLiteral("services_in_window"));

        AppRouterProvider::instance().navigateTo(AppRouterProvider::invisibleAccess);
        QTRY_VERIFY(!item(QStringLiteral("invisibleServicesPage")));
        QTRY_VERIFY(!InvisibleServiceProvider::instance().isReady());
        // One visit makes one request: neither showing the screen nor leaving it fetched the list
        // a second time.
        QCOMPARE(requests(*_app, "get_user_services_accesses").size(), size_t(1));
    }

    void listsTheServicesAsCards() {
        // Slowing the answer holds the page in its loading state long enough for the checks right
        // after openPage() to see it.
        QVERIFY(startSignedIn({"--fault", "slow 300 get_user_services_accesses"}));
        QVERIFY(openPage());
        // Until the list arrives: the loading indicator only.
        QVERIFY(item(QStringLiteral("servicesLoading")));
        QVERIFY(!item(QStringLiteral("servicesTitle")));
        QVERIFY(waitForCards());
        QVERIFY(!item(QStringLiteral("servicesLoading")));

        QCOMPARE(text(QStringLiteral("servicesTitle")), QStringLiteral("Invisible Services"));
        QVERIFY(!item(QStringLiteral("servicesEmptyText")));

        // connectable drives several checks at once: whether the Connect button is enabled, and
        // whether the card shows the status dot (true) or the offline icon (false).
        struct Expected {
            const char* id;
            const char* nickname;
            const char* status;
            bool connectable;
        };
        for (const Expected& e : {Expected{"s-wiki", "Team Wiki", "Disconnected", true},
                                  Expected{"s-build", "Build Dashboard", "Disconnected", true},
                                  Expected{"s-git", "Source Server", "Disconnected", true},
                                  Expected{"s-old", "Archive", "Offline", false}}) {
            const QString id = QString::fromLatin1(e.id);
            // The id is passed as the failure text, since the loop would otherwise not say which
            // service failed.
            QVERIFY2(item("serviceCard_" + id), e.id);
            QCOMPARE(text("serviceOrganization_" + id), QStringLiteral("Northwind Labs"));
            QCOMPARE(text("serviceNickname_" + id), QString::fromUtf8(e.nickname));
            QCOMPARE(text("serviceStatus_" + id), QString::fromUtf8(e.status));
            QCOMPARE(text("tunnelButton_" + id), QStringLiteral("Connect"));
            QCOMPARE(buttonType("tunnelButton_" + id), int(VTButtonType::Primary));
            QCOMPARE(enabled("tunnelButton_" + id), e.connectable);
            QCOMPARE(text("openButton_" + id), QStringLiteral("Open"));
            QCOMPARE(buttonType("openButton_" + id), int(VTButtonType::Secondary));
            // No tunnel is running yet, so "Open" is disabled on online and offline services
            // alike.
            QVERIFY(!enabled("openButton_" + id));
            QVERIFY(enabled("detailsButton_" + id));
            // The offline service shows the red cross instead of a status dot.
            QCOMPARE(item("serviceOfflineIcon_" + id) != nullptr, !e.connectable);
            QCOMPARE(item("serviceIndicator_" + id) != nullptr, e.connectable);
        }
        QCOMPARE(
            item(QStringLiteral("serviceIndicator_s-wiki"))->property("indicatorState").toInt(),
            int(VTStatusIndicatorState::Inactive));
        // Cards follow the list order, top to bottom.
        QVERIFY(item(QStringLiteral("serviceCard_s-wiki"))->mapToScene({0, 0}).y() <
                item(QStringLiteral("serviceCard_s-old"))->mapToScene({0, 0}).y());
        _app->screenshot(QStringLiteral("services_list"));
    }

    void tunnelsFollowEventsOpenAndStopOneByOne() {
        QVERIFY(startSignedIn());
        QVERIFY(openPage());
        QVERIFY(waitForCards());

        QVERIFY(_app->click(QStringLiteral("tunnelButton_s-wiki")));
        // The later reads in this block are not polled; they rely on this wait having seen the
        // program react to the click.
        QTRY_COMPARE_WITH_TIMEOUT(text(QStringLiteral("serviceStatus_s-wiki")),
                                  QStringLiteral("Connecting..."), 5000);
        // The start carries the service object exactly as the service listed it: key order,
        // unknown keys, nulls and reals included.
        const auto starts = requests(*_app, "do_route_start");
        QCOMPARE(starts.size(), size_t(1));
        QVERIFY(starts[0]["payload"]["mode"] == "tunnel");
        // Comparing the dumped text is stricter than comparing the values: 1 and 1.0 are equal as
        // JSON numbers but dump differently. A failure also prints both texts.
        QCOMPARE(QString::fromStdString(starts[0]["payload"]["service"].dump()),
                 QString::fromStdString(scenarioService("s-wiki").dump()));

        QCOMPARE(text(QStringLiteral("tunnelButton_s-wiki")), QStringLiteral("Connecting..."));
        QCOMPARE(buttonType(QStringLiteral("tunnelButton_s-wiki")), int(VTButtonType::Secondary));
        // The button stays usable while connecting, because pressing it then stops the pending
        // start.
        QVERIFY(enabled(QStringLiteral("tunnelButton_s-wiki")));
        QVERIFY(!enabled(QStringLiteral("openButton_s-wiki")));
        QCOMPARE(
            item(QStringLiteral("serviceIndicator_s-wiki"))->property("indicatorState").toInt(),
            int(VTStatusIndicatorState::Loading));

        // The second start is made while the first is still pending, to show that the two tunnels
        // do not block each other.
        QVERIFY(_app->click(QStringLiteral("tunnelButton_s-build")));
        // The clicked button keeps the keyboard focus while its card follows the events.
        const QPointer<QQuickItem> buildButton = item(QStringLiteral("tunnelButton_s-build"));
        QVERIFY(buildButton->hasActiveFocus());
        // The id exists only once the provider knows the route, so it is awaited before being read
        // below.
        QTRY_VERIFY_WITH_TIMEOUT(routeIdOf(QStringLiteral("s-build")) >= 0, 5000);
        QTRY_COMPARE(text(QStringLiteral("tunnelButton_s-build")), QStringLiteral("Connecting..."));
        // The guarded pointer would be null if the card had been rebuilt on an event. That it is
        // still set and focused shows that the same button was updated in place.
        QVERIFY(buildButton && buildButton->hasActiveFocus());
        const qint64 wiki = routeIdOf(QStringLiteral("s-wiki"));
        const qint64 build = routeIdOf(QStringLiteral("s-build"));
        QVERIFY(wiki != build);

        // Statuses arrive as the service's events.
        for (const qint64 id : {wiki, build}) {
            // "ok" only says that the simulator took the command. The window changes when the
            // event arrives, which is why the next loop polls the status first and then reads the
            // rest directly.
            QCOMPARE(_app->sim().command(QStringLiteral("route %1 ROUTE_ACTIVE").arg(id)),
                     QStringLiteral("ok"));
        }
        for (const char* id : {"s-wiki", "s-build"}) {
            const QString sid = QString::fromLatin1(id);
            QTRY_COMPARE_WITH_TIMEOUT(text("serviceStatus_" + sid), QStringLiteral("Connected"),
                                      5000);
            QCOMPARE(text("tunnelButton_" + sid), QStringLiteral("Disconnect"));
            QCOMPARE(buttonType("tunnelButton_" + sid), int(VTButtonType::Secondary));
            QVERIFY(enabled("openButton_" + sid));
            QCOMPARE(buttonType("openButton_" + sid), int(VTButtonType::Primary));
            QCOMPARE(item("serviceIndicator_" + sid)->property("indicatorState").toInt(),
                     int(VTStatusIndicatorState::Active));
        }
        QTest::mouseMove(_app->window(), QPoint(2, 2)); // no hover highlight in the picture
        _app->screenshot(QStringLiteral("services_two_tunnels"));

        // During a reconnect the route still exists, so the button keeps offering "Disconnect"
        // while "Open" is withheld until the route recovers.
        QCOMPARE(_app->sim().command(QStringLiteral("route %1 reconnect").arg(wiki)),
                 QStringLiteral("ok"));
        QTRY_COMPARE_WITH_TIMEOUT(text(QStringLiteral("serviceStatus_s-wiki")),
                                  QStringLiteral("Reconnecting..."), 5000);
        QCOMPARE(text(QStringLiteral("tunnelButton_s-wiki")), QStringLiteral("Disconnect"));
        QVERIFY(!enabled(QStringLiteral("openButton_s-wiki")));
        QCOMPARE(_app->sim().command(QStringLiteral("route %1 recover").arg(wiki)),
                 QStringLiteral("ok"));
        QTRY_VERIFY_WITH_TIMEOUT(enabled(QStringLiteral("openButton_s-wiki")), 5000);

        // "Open" hands the local address to the browser.
        QVERIFY(_app->click(QStringLiteral("openButton_s-wiki")));
        // The handler has to have been called before the entry is indexed; reading _opened[0] from
        // an empty list would abort.
        QTRY_COMPARE(_opened.size(), 1);
        QCOMPARE(_opened[0].toString(), QStringLiteral("http://wiki.northwind.example:8080/start"));
        QVERIFY(_app->click(QStringLiteral("openButton_s-build")));
        QTRY_COMPARE(_opened.size(), 2);
        // This address has no path, so the query follows the port directly. The text must come
        // through without a slash being added between 8111 and the question mark.
        QCOMPARE(_opened[1].toString(), QStringLiteral("http://127.0.10.2:8111?view=queue"));

        // Stopping one tunnel stops its own route only.
        QVERIFY(_app->click(QStringLiteral("tunnelButton_s-wiki")));
        QTRY_COMPARE_WITH_TIMEOUT(text(QStringLiteral("tunnelButton_s-wiki")),
                                  QStringLiteral("Connect"), 5000);
        QCOMPARE(text(QStringLiteral("serviceStatus_s-wiki")), QStringLiteral("Disconnected"));
        QVERIFY(!enabled(QStringLiteral("openButton_s-wiki")));
        const auto stops = requests(*_app, "do_route_stop");
        // Exactly one stop, carrying the wiki's route id, and the build card still connected:
        // together they show that the second tunnel was left alone.
        QCOMPARE(stops.size(), size_t(1));
        QCOMPARE(stops[0]["payload"]["routeId"].get<qint64>(), wiki);
        QCOMPARE(text(QStringLiteral("serviceStatus_s-build")), QStringLiteral("Connected"));
        QVERIFY(enabled(QStringLiteral("openButton_s-build")));
        QVERIFY2(serviceErrors().isEmpty(), qPrintable(serviceErrors()));
    }

    // A local address that is no web address (only "localIP") is refused with an alert; nothing
    // reaches the browser.
    void openRefusedAddressShowsAnAlert() {
        QVERIFY(startSignedIn());
        QVERIFY(openPage());
        QVERIFY(waitForCards());
        QVERIFY(_app->click(QStringLiteral("tunnelButton_s-git")));
        QTRY_VERIFY_WITH_TIMEOUT(routeIdOf(QStringLiteral("s-git")) >= 0, 5000);
        _app->sim().command(
            QStringLiteral("route %1 ROUTE_ACTIVE").arg(routeIdOf(QStringLiteral("s-git"))));
        QVERIFY(_app->click(QStringLiteral("openButton_s-git")));
        // Only the start of the message is fixed here; the rest of it is left open.
        QTRY_VERIFY(alertText().startsWith(QLatin1String("Error: Cannot open the address")));
        // Checked after the alert has appeared, when the click has been dealt with. Checked
        // earlier, the list would be empty whatever the outcome.
        QVERIFY(_opened.isEmpty());
    }

    // A tunnel in any state but inactive is stopped by its button; an inactive route that is
    // still in the table is started again, not stopped.
    void buttonStopsPendingAndRestartsInactive() {
        QVERIFY(startSignedIn());
        QVERIFY(openPage());
        QVERIFY(waitForCards());
        QVERIFY(_app->click(QStringLiteral("tunnelButton_s-wiki")));
        QTRY_VERIFY_WITH_TIMEOUT(routeIdOf(QStringLiteral("s-wiki")) >= 0, 5000);
        const qint64 first = routeIdOf(QStringLiteral("s-wiki"));

        QCOMPARE(_app->sim().command(QStringLiteral("route %1 ROUTE_INACTIVE").arg(first)),
                 QStringLiteral("ok"));
        QTRY_COMPARE_WITH_TIMEOUT(text(QStringLiteral("tunnelButton_s-wiki")),
                                  QStringLiteral("Connect"), 5000);
        QCOMPARE(buttonType(QStringLiteral("tunnelButton_s-wiki")), int(VTButtonType::Primary));
        QVERIFY(_app->click(QStringLiteral("tunnelButton_s-wiki")));
        // The inactive route may still be found for this service, so waiting for >= 0 could
        // succeed at once on the old id. Requiring an id above the first one waits for the new
        // route.
        QTRY_VERIFY_WITH_TIMEOUT(routeIdOf(QStringLiteral("s-wiki")) > first, 5000);
        QCOMPARE(requests(*_app, "do_route_start").size(), size_t(2));
        QVERIFY(requests(*_app, "do_route_stop").empty());

        // Pending start: the button stops that route. The service refuses the stop here, which
        // goes to the log, not to an alert.
        const qint64 second = routeIdOf(QStringLiteral("s-wiki"));
        QTRY_COMPARE_WITH_TIMEOUT(text(QStringLiteral("tunnelButton_s-wiki")),
                                  QStringLiteral("Connecting..."), 5000);
        // The refusal names no code here, and the log then shows ERR_UNKNOWN, which is what the
        // test waits for below.
        QCOMPARE(_app->sim().command(QStringLiteral("fault refuse do_route_stop platform")),
                 QStringLiteral("ok"));
        QVERIFY(_app->click(QStringLiteral("tunnelButton_s-wiki")));
        QTRY_COMPARE_WITH_TIMEOUT(requests(*_app, "do_route_stop").size(), size_t(1), 5000);
        QCOMPARE(requests(*_app, "do_route_stop")[0]["payload"]["routeId"].get<qint64>(), second);
        QTRY_VERIFY_WITH_TIMEOUT(serviceErrors().contains(QLatin1String("ERR_UNKNOWN")), 5000);
        // The logged error is awaited first, so the missing alert is checked when the refusal has
        // already been handled. The status stays at "Connecting..." because the route was not
        // stopped.
        QVERIFY(alertText().isEmpty());
        QCOMPARE(text(QStringLiteral("serviceStatus_s-wiki")), QStringLiteral("Connecting..."));
    }

    void refusedStartShowsAnAlert_data() {
        QTest::addColumn<QString>("fault");
        QTest::addColumn<QString>("alert");
        // Tells whether the refusal must also appear in the log as "Cannot start the tunnel". In
        // these rows an sdk refusal is explained by the alert alone, while the platform and
        // generic ones get a fixed text in the alert and their details in the log.
        QTest::addColumn<bool>("logged");
        QTest::newRow("sdk with a message")
            << "sdk {\"code\":1031,\"message\":\"Team Wiki is unreachable\"}"
            << "Error: Team Wiki is unreachable" << false;
        // With only a number the alert falls back to a name for the code. The command sent is
        // "fault refuse do_route_start sdk 1031", and the alert reads "Error: tcp_error".
        QTest::newRow("sdk without a message") << "sdk 1031"
                                               << "Error: tcp_error" << false;
        QTest::newRow("platform") << "platform ERR_NETWORK"
                                  << "Unknown error, please try again." << true;
        QTest::newRow("generic") << "generic boom"
                                 << "Unknown error, please try again." << true;
    }

    void refusedStartShowsAnAlert() {
        QFETCH(QString, fault);
        QFETCH(QString, alert);
        QFETCH(bool, logged);
        QVERIFY(startSignedIn());
        QVERIFY(openPage());
        QVERIFY(waitForCards());
        // Set after the cards are loaded and before the click, so that the start made by this
        // click is the one refused.
        QCOMPARE(_app->sim().command(QStringLiteral("fault refuse do_route_start ") + fault),
                 QStringLiteral("ok"));
        QVERIFY(_app->click(QStringLiteral("tunnelButton_s-wiki")));
        QTRY_COMPARE_WITH_TIMEOUT(alertText(), alert, 5000);
        // A refused start leaves the card as it was before the click, ready for another attempt.
        QCOMPARE(text(QStringLiteral("tunnelButton_s-wiki")), QStringLiteral("Connect"));
        QCOMPARE(text(QStringLiteral("serviceStatus_s-wiki")), QStringLiteral("Disconnected"));
        QCOMPARE(serviceErrors().contains(QLatin1String("Cannot start the tunnel")), logged);
        // The refusal was handled where it happened: nothing escaped to the detached task.
        QVERIFY2(!serviceErrors().contains(QLatin1String("failed:")), qPrintable(serviceErrors()));
        // One picture is enough, so the other rows skip the wait for the bar.
        if (QTest::currentDataTag() == QLatin1String("sdk with a message")) {
            auto* bar = _app->window()->findChild<QQuickItem*>(QStringLiteral("alertBar"));
            QVERIFY(bar);
            // The bar is at rest when it is fully opaque and its bottom edge lies 16 above the
            // window's bottom. In a window 800 high, that edge has to reach 784.
            QVERIFY(QTest::qWaitFor([&] {
                return bar->opacity() == 1.0 &&
                       qFuzzyCompare(bar->mapToScene({0, bar->height()}).y() + 16,
                                     qreal(_app->window()->height()));
            }));
            _app->screenshot(QStringLiteral("services_start_refused"));
        }
    }

    // A start still unanswered when the link to the service is lost is not a refusal: the
    // window shows the lost connection, and no "try again" alert covers it.
    void startCutOffByALostLinkShowsNoAlert() {
        QVERIFY(startSignedIn());
        QVERIFY(openPage());
        QVERIFY(waitForCards());
        // The delay is far longer than the test needs to reach the drop, so the start is still
        // unanswered when the link goes.
        QCOMPARE(_app->sim().command(QStringLiteral("fault slow 60000 do_route_start")),
                 QStringLiteral("ok"));
        QVERIFY(_app->click(QStringLiteral("tunnelButton_s-wiki")));
        // The request must have reached the simulator before the link is dropped; otherwise the
        // test would cover a start that was never sent.
        QTRY_COMPARE_WITH_TIMEOUT(requests(*_app, "do_route_start").size(), size_t(1), 5000);
        QVERIFY(_app->sim().command(QStringLiteral("drop")).startsWith(QLatin1String("ok")));
        // Here the error does travel out to the task that ran the click, whose "failed:" line is
        // expected, unlike in the refusal test, where that text must not appear.
        QTRY_VERIFY_WITH_TIMEOUT(
            serviceErrors().contains(QLatin1String("Connecting or disconnecting the service "
                                                   "Team Wiki failed: The link")),
            10000);
        QVERIFY2(!serviceErrors().contains(QLatin1String("Cannot start the tunnel")),
                 qPrintable(serviceErrors()));
        QVERIFY(alertText().isEmpty());
        // The program reconnects by itself; let that finish so no reboot is left pending for
        // the next test's program.
        QVERIFY(_app->waitForRoute(AppRouterProvider::loading));
        QVERIFY(QTest::qWaitFor(
            [] {
                return AppRouterProvider::instance().currentRoute() != AppRouterProvider::loading;
            },
            10000));
    }

    void detailsDialogShowsTheFourLines() {
        QVERIFY(startSignedIn());
        QVERIFY(openPage());
        QVERIFY(waitForCards());
        QVERIFY(_app->click(QStringLiteral("detailsButton_s-wiki")));
        QVERIFY(_app->waitForItem(QStringLiteral("serviceInfoContent"), 5000));
        QCOMPARE(text(QStringLiteral("modalTitle")), QStringLiteral("Service info"));
        QCOMPARE(text(QStringLiteral("serviceInfoName")), QStringLiteral("Name: Team Wiki"));
        QCOMPARE(text(QStringLiteral("serviceInfoOrganization")),
                 QStringLiteral("Organization: Northwind Labs"));
        QCOMPARE(text(QStringLiteral("serviceInfoStatus")), QStringLiteral("Status: Online"));
        QCOMPARE(text(QStringLiteral("serviceInfoLocalUri")),
                 QStringLiteral("Local URI: http://wiki.northwind.example:8080/start"));
        QQuickItem* dialogContent = item(QStringLiteral("serviceInfoName"));
        QVERIFY(dialogContent->width() <= 350);
        QVERIFY(settled(dialogContent));
        // The last line, however it wraps, keeps a margin above the dialog's bottom edge.
        QQuickItem* content = item(QStringLiteral("serviceInfoContent"));
        QQuickItem* lastLine = item(QStringLiteral("serviceInfoLocalUri"));
        const qreal lastBottom = lastLine->mapToItem(content, QPointF(0, lastLine->height())).y();
        // Both numbers are in the content item's coordinates. With content 200 high, the last line
        // must end at 188 or above.
        QVERIFY2(lastBottom + 12 <= content->height(),
                 qPrintable(QStringLiteral("%1 / %2").arg(lastBottom).arg(content->height())));
        _app->screenshot(QStringLiteral("services_details"));
        QTest::keyClick(_app->window(), Qt::Key_Escape);
        // The dialog has to be gone before the focus walk starts, so that the Tab keys go to the
        // cards.
        QTRY_VERIFY(!item(QStringLiteral("serviceInfoContent")));

        // Tab walks the enabled buttons in reading order and scrolls the last card into view.
        item(QStringLiteral("tunnelButton_s-wiki"))->forceActiveFocus(Qt::TabFocusReason);
        QStringList order{_app->window()->activeFocusItem()->objectName()};
        // Six presses plus the starting button give seven names. The three online cards contribute
        // Connect and Details, 3 x 2 = 6, and the offline card only Details; the disabled buttons
        // are passed over.
        for (int i = 0; i < 6; ++i) {
            QTest::keyClick(_app->window(), Qt::Key_Tab);
            order << _app->window()->activeFocusItem()->objectName();
        }
        QCOMPARE(order,
                 QStringList({"tunnelButton_s-wiki", "detailsButton_s-wiki", "tunnelButton_s-build",
                              "detailsButton_s-build", "tunnelButton_s-git", "detailsButton_s-git",
                              "detailsButton_s-old"}));
        QQuickItem* last = item(QStringLiteral("detailsButton_s-old"));
        // The whole rectangle is mapped to the scene, so the check covers the button's lower edge
        // and not just its origin.
        const QRectF onScreen = last->mapRectToScene(QRectF(0, 0, last->width(), last->height()));
        QVERIFY2(onScreen.bottom() <= _app->window()->height(), "the focused button is in view");
        // Space goes to the focused button, which shows that the last card's details can be opened
        // from the keyboard alone.
        QTest::keyClick(_app->window(), Qt::Key_Space);
        QVERIFY(_app->waitForItem(QStringLiteral("serviceInfoContent"), 5000));
        QCOMPARE(text(QStringLiteral("serviceInfoStatus")), QStringLiteral("Status: Offline"));
        // This service has only a bare local address, and it is shown without a scheme in front.
        QCOMPARE(text(QStringLiteral("serviceInfoLocalUri")),
                 QStringLiteral("Local URI: 127.0.10.4"));
    }

    void emptyListShowsTheNoServiceText() {
        QVERIFY(startSignedIn());
        // The account is switched at the simulator before the page is created, because creating
        // the page is what requests the list.
        QCOMPARE(_app->sim().command(QStringLiteral("signin noa@example.com")),
                 QStringLiteral("ok"));
        QVERIFY(openPage());
        QTRY_VERIFY_WITH_TIMEOUT(item(QStringLiteral("servicesEmptyText")), 10000);
        QCOMPARE(text(QStringLiteral("servicesEmptyText")),
                 QStringLiteral("You don't yet have any service. If you want to access services, "
                                "please contact the Veltrane admin."));
        QCOMPARE(text(QStringLiteral("servicesTitle")), QStringLiteral("Invisible Services"));
        QVERIFY(!item(QStringLiteral("serviceCard_s-wiki")));
        _app->screenshot(QStringLiteral("services_empty"));
    }

    // A refused list shows the platform's text and "Try again" in place of the loading
    // indicator (the list fetched before is kept); trying again once the service answers shows
    // the cards. Leaving the screen clears the ready flag so the next visit loads again.
    void refusedListShowsWhyAndTriesAgain() {
        QVERIFY(startSignedIn());
        QVERIFY(openPage());
        QVERIFY(waitForCards());
        closePage();
        // The flag is awaited so that the next page starts from an unloaded state and not from the
        // first visit's.
        QTRY_VERIFY(!InvisibleServiceProvider::instance().isReady());

        QCOMPARE(_app->sim().command(QStringLiteral(
                     "fault refuse get_user_services_accesses platform ERR_NETWORK")),
                 QStringLiteral("ok"));
        QVERIFY(openPage());
        QVERIFY(_app->waitForItem(QStringLiteral("servicesError"), 5000));
        QCOMPARE(text(QStringLiteral("servicesError")),
                 QStringLiteral("Network error, please check your internet connection."));
        QVERIFY(serviceErrors().contains(
            QLatin1String("Cannot load the services: {platform_code: ERR_NETWORK")));
        QVERIFY(!item(QStringLiteral("servicesLoading")));
        QVERIFY(!item(QStringLiteral("servicesTitle")));
        QVERIFY(item(QStringLiteral("servicesRetryButton")));
        // Four accesses remain from the first, successful load: a refused reload does not empty
        // the provider's list, although the page shows the error instead of it.
        QCOMPARE(InvisibleServiceProvider::instance().tenantAccesses().size(), 4);
        _app->screenshot(QStringLiteral("services_load_failed"));

        // Still refused: the text stays, nothing spins for good.
        QVERIFY(_app->click(QStringLiteral("servicesRetryButton")));
        // The count is one successful load, one refused load on reopening, and one refused retry:
        // 1 + 1 + 1 = 3.
        QTRY_COMPARE_WITH_TIMEOUT(requests(*_app, "get_user_services_accesses").size(), size_t(3),
                                  5000);
        QVERIFY(_app->waitForItem(QStringLiteral("servicesError"), 5000));

        // The fault stays in force until it is cleared, so this must come before the last retry.
        QCOMPARE(_app->sim().command(QStringLiteral("clear refuse get_user_services_accesses")),
                 QStringLiteral("ok"));
        QVERIFY(_app->click(QStringLiteral("servicesRetryButton")));
        QVERIFY(waitForCards());
        QVERIFY(!item(QStringLiteral("servicesError")));
        QVERIFY(!item(QStringLiteral("servicesLoading")));
    }
};

// Generates main(), which runs the private slots as tests. The moc output is included below
// because the class with Q_OBJECT is defined in this source file and not in a header.
QTEST_MAIN(TestServicesPage)
#include "test_services_page.moc"
