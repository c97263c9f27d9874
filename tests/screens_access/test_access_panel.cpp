// The Invisible Access screen in the real window against veltraned-sim: the route's statuses
// as the user sees them, connect and disconnect, the two switches and their rules, the target
// country, the advanced node selection down to what reaches the service, the map column and
// its toggle, and the load failure.

#include "tests/support/app_harness.h"
#include "veltrane_app/components/dialogs.h"
#include "veltrane_app/components/map/map_markers.h"
#include "veltrane_app/components/map/vt_map_marker.h"
#include "veltrane_app/components/vt_enums.h"
#include "veltrane_app/providers/app_router_provider.h"
#include "veltrane_app/providers/global_provider.h"
#include "veltrane_app/providers/invisible_access_provider.h"
#include "veltrane_app/screens/app_shell.h"
#include "veltrane_app/utils/memory_release.h"
#include "veltrane_i18n/country_names.h"
#include "veltrane_log/logger.h"
#include "veltrane_runtime/preferences.h"

#include <QMatrix4x4>
#include <QSettings>
#include <QTest>
#include <QThread>
#include <QtCore/qfloat16.h> // QCOMPARE on JSON values weighs every overload, qfloat16 too
#include <memory>

using namespace veltrane;
using veltrane::testing::AppHarness;

namespace {
const QString kScenario = QStringLiteral(VELTRANE_TEST_DATA "/access.json");
// Milliseconds, and an upper limit only: `qWaitFor` returns as soon as its condition holds, so the
// length costs time just in failing runs. The plain `QTRY_` macros use Qt Test's own shorter
// default instead.
constexpr int kWait = 10000;
} // namespace

// Each test starts its own program and service through `openSignedIn`, then drives the window by
// object names. The helpers return false or an empty value instead of asserting, because a
// `QVERIFY` inside a helper would leave only the helper and not the test. Callers therefore have
// to wrap them in `QVERIFY`.
class TestAccessPanel : public QObject {
    Q_OBJECT

    QStringList _errors;
    // Debug lines from the main thread since `init`; the map tap test finds the tapped ids here.
    QStringList _debug;
    // Built by `openSignedIn` and dropped in `cleanup`. The helpers dereference it without a
    // check, so no test may call them before `openSignedIn`.
    std::unique_ptr<AppHarness> _app;

    // A signed-in program: the window shows the Invisible Access page (which then loads).
    bool openSignedIn(QStringList simArgs = {}) {
        _app = std::make_unique<AppHarness>(kScenario, std::move(simArgs));
        // The reason is printed here because the caller's `QVERIFY` would only report that
        // `openSignedIn` was false.
        if (!_app->start()) {
            qWarning() << _app->lastError();
            return false;
        }
        // This stops at the page and does not wait for its lists. The loading and load failure
        // tests need that early moment; the other tests follow up with `waitForPanel`.
        return _app->waitForRoute(AppRouterProvider::invisibleAccess) &&
               _app->waitForItem(QStringLiteral("invisibleAccessPage"));
    }

    QQuickItem* item(const QString& name) const { return _app->item(name); }
    QString text(const QString& name) const { return _app->text(name); }
    // Clicks an item, first scrolling the panel (as a user would) when it is out of view.
    bool click(const QString& name) {
        QQuickItem* target = _app->waitForItem(name);
        QQuickItem* panel = item(QStringLiteral("accessPanel"));
        // Only items inside the panel are scrolled to. Anything outside it is clicked where it
        // stands.
        if (target && panel && panel->isAncestorOf(target)) {
            // Mapping to the content item gives a position that does not change with scrolling, so
            // it can be compared directly with `contentY`.
            auto* content = qvariant_cast<QQuickItem*>(panel->property("contentItem"));
            const qreal contentY = panel->property("contentY").toReal();
            const qreal top = target->mapToItem(content, QPointF(0, 0)).y();
            const qreal bottom = top + target->height();
            // The map button floats over the bottom 60 px.
            if (top < contentY || bottom > contentY + panel->height() - 60) {
                // The 40 px margin keeps the target off the very edge, and the lower bound of 0
                // stops a target near the top from scrolling the panel above its start.
                panel->setProperty("contentY", std::max(0.0, top - 40));
            }
        }
        return _app->click(name);
    }
    // Whether the control can be used: a kit button that turned inactive under the keyboard
    // focus stays enabled (to keep the focus) but does not react.
    bool enabled(const QString& name) const {
        // An absent item counts as not usable, so a test that expects false should first have seen
        // that the item exists.
        QQuickItem* found = item(name);
        if (!found) {
            return false;
        }
        // Reading a property that an item does not have gives an invalid `QVariant`. That is how
        // kit buttons, which carry `interactive`, are told from plain items, for which `isEnabled`
        // decides.
        const QVariant interactive = found->property("interactive");
        return interactive.isValid() ? interactive.toBool() : found->isEnabled();
    }
    // For an absent item the invalid result converts to 0, false or an empty string, so a failed
    // comparison shows one of these instead of crashing.
    QVariant property(const QString& name, const char* key) const {
        QQuickItem* found = item(name);
        return found ? found->property(key) : QVariant();
    }
    QString description() const {
        return property(QStringLiteral("accessDescription"), "plain").toString();
    }
    QString alertText() const {
        // The message counts only while the host is showing; text left over from an alert that has
        // closed reads as empty.
        QQuickItem* host = item(QStringLiteral("alertHost"));
        return host && host->property("showing").toBool() ? host->property("message").toString()
                                                          : QString();
    }
    bool waitForPanel() {
        // The connect button exists only once the lists have loaded, which makes it the sign that
        // the panel has replaced the loading indicator.
        return QTest::qWaitFor([this] { return item(QStringLiteral("accessConnectButton")); },
                               kWait);
    }
    // Takes the word alone and adds the "Status: " prefix. The text is polled, so a passing status
    // such as "Connecting..." is caught only if it lasts longer than the polling interval.
    bool waitForStatus(const QString& word) {
        return QTest::qWaitFor(
            [&] { return text(QStringLiteral("accessStatusText")) == "Status: " + word; }, kWait);
    }
    // Collects the matching requests in transcript order, so `size()` tells how often something
    // was sent and index 0 is the first one.
    std::vector<Json> requests(const std::string& procedure) const {
        std::vector<Json> out;
        for (const auto& line : _app->sim().transcript()) {
            // The empty default lets transcript lines without a procedure pass by as non-matching.
            if (line.value("procedure", "") == procedure) {
                out.push_back(line);
            }
        }
        return out;
    }
    // Every dialog has finished closing (it takes clicks until then).
    static bool dialogsClosed() {
        return QTest::qWaitFor([] { return Dialogs::instance().openCount() == 0; }, kWait);
    }
    // Picks entry `index` of the selection dialog titled `title`, then waits until that dialog
    // is gone: all dialogs closed, or (`leadsToAnother`) only the follow-up dialog open.
    bool pick(const QString& title, int index, bool leadsToAnother = false) {
        // Waiting for the title first keeps the click from landing in a dialog that is still on
        // its way in or out.
        if (!QTest::qWaitFor([&] { return text(QStringLiteral("modalTitle")) == title; }, kWait)) {
            qWarning() << "no dialog" << title << "but" << text(QStringLiteral("modalTitle"));
            return false;
        }
        // The first dialog and its follow-up can have the same title and the same item names, as
        // "Select Slave Node" does, so only the list object itself tells them apart. `QPointer`
        // turns null if that list is deleted, which makes the check below work in either case.
        const QPointer<QQuickItem> list = item(QStringLiteral("selectList"));
        if (!click(QStringLiteral("selectEntry%1").arg(index))) {
            return false;
        }
        if (!leadsToAnother) {
            return dialogsClosed();
        }
        return QTest::qWaitFor(
            [&] {
                bool shown = !list.isNull();
                // The old list counts as gone when it was deleted or when it or one of its
                // ancestors is hidden, since a closing dialog may be hidden first and deleted
                // later.
                for (QQuickItem* i = list; i && shown; i = i->parentItem()) {
                    shown = i->isVisible();
                }
                // A count of exactly one rules out both the moment when the two dialogs overlap
                // and the one when the next has not opened yet.
                return !shown && Dialogs::instance().openCount() == 1;
            },
            kWait);
    }
    // Opens the dialogs of one route position: mode, then (for 1 and 2) country or node.
    bool choose(int role, const QString& title, int mode, int entry = -1) {
        if (!click(QStringLiteral("nodeRoleButton%1").arg(role)) || !pick(title, mode, mode != 0)) {
            return false;
        }
        return mode == 0 || pick(title, entry);
    }
    // Roles 0 and 1 are Pu1 and Pu2, 2 is the slave (`ps2`), 3 the master (`ps1`) and 4 the
    // Holonode (`pr`). Note that the slave comes before the master here although its field has the
    // higher number.
    QString roleLabel(int role) const { return text(QStringLiteral("nodeRoleButton%1").arg(role)); }
    static QString storedPreference(const char* key) {
        // Reads the stored value through a `QSettings` of its own, not through the program's
        // preference object. Values come back as text, and a key that was never written gives an
        // empty string, which lets the tests tell "never stored" from "stored as false".
        QSettings stored(VeltranePreferences::filePath(), QSettings::IniFormat);
        return stored.value(QLatin1String(key)).toString();
    }

private slots:
    void init() {
        _errors.clear();
        _debug.clear();
        // Set before the program starts, so that messages from its start are collected too.
        Logger::instance().setSink([this](LogLevel level, const QString& message) {
            // Pipe workers log from their own threads: keep the main thread's lines only.
            if (QThread::currentThread() != thread()) {
                return;
            }
            if (level == LogLevel::Error) {
                _errors << message;
            } else if (level == LogLevel::Debug) {
                _debug << message;
            }
        });
    }
    void cleanup() {
        // The program goes first, so whatever it logs while closing still finds the sink in place.
        // The sink holds `this` and is removed afterwards, and `cleanup` also runs when a test has
        // failed.
        _app.reset();
        Logger::instance().setSink({});
    }

    void connectAndDisconnectFollowTheService() {
        // The start and stop times keep "Connecting..." and "Disconnecting..." on screen long
        // enough to be polled, and the slowed node list does the same for the loading indicator.
        QVERIFY(openSignedIn({"--timing", "routeStartMs=700", "--timing", "routeStopMs=700",
                              "--fault", "slow 300 get_nodes_list"}));
        // The loading indicator until the lists are in, then the panel.
        QVERIFY(_app->waitForItem(QStringLiteral("accessLoading")));
        QVERIFY(!item(QStringLiteral("accessConnectButton")));
        QVERIFY(waitForPanel());
        QVERIFY(!item(QStringLiteral("accessLoading")));
        QCOMPARE(text(QStringLiteral("accessTitle")), QStringLiteral("Invisible Access"));
        QCOMPARE(text(QStringLiteral("accessStatusText")), QStringLiteral("Status: Disconnected"));
        QCOMPARE(property(QStringLiteral("accessStatusIndicator"), "indicatorState").toInt(),
                 int(VTStatusIndicatorState::Inactive));
        QCOMPARE(text(QStringLiteral("accessConnectButton")), QStringLiteral("Connect"));
        QCOMPARE(property(QStringLiteral("accessConnectButton"), "type").toInt(),
                 int(VTButtonType::Primary));
        QCOMPARE(description(), QStringLiteral("Selected target Holonode:\n"
                                               "IP: Automatic - Country: Automatic"));
        QVERIFY(enabled(QStringLiteral("selectTargetCountryButton")));
        // 600 wide: no map, and the button offers it.
        QVERIFY(!item(QStringLiteral("invAccessMap")));
        QCOMPARE(text(QStringLiteral("mapToggleButton")), QStringLiteral("Show map"));

        QVERIFY(click(QStringLiteral("accessConnectButton")));
        QVERIFY(waitForStatus(QStringLiteral("Connecting...")));
        QCOMPARE(text(QStringLiteral("accessConnectButton")), QStringLiteral("Connecting..."));
        QCOMPARE(property(QStringLiteral("accessConnectButton"), "type").toInt(),
                 int(VTButtonType::Secondary));
        // A start under way leaves the button usable, unlike a stop under way, where the same
        // button is checked to be disabled further down.
        QVERIFY(enabled(QStringLiteral("accessConnectButton")));
        QCOMPARE(property(QStringLiteral("accessStatusIndicator"), "indicatorState").toInt(),
                 int(VTStatusIndicatorState::Loading));

        QVERIFY(waitForStatus(QStringLiteral("Connected")));
        QCOMPARE(text(QStringLiteral("accessConnectButton")), QStringLiteral("Disconnect"));
        QCOMPARE(property(QStringLiteral("accessStatusIndicator"), "indicatorState").toInt(),
                 int(VTStatusIndicatorState::Active));
        const auto route = GlobalProvider::instance().getPrivacyRoute();
        // `pr` is dereferenced from here on, and `QVERIFY` leaves the test if the route or that
        // field is absent.
        QVERIFY(route && route->pr);
        // The route holds only the address. The country is looked up from the loaded nodes as a
        // code and then turned into the English name that the page shows.
        const QString country = InvisibleAccessProvider::instance().getNodeByIP(*route->pr).country;
        QCOMPARE(description(),
                 QStringLiteral("Your public IP is: %1\nCountry: %2").arg(*route->pr, countryName(country, QStringLiteral("en"))));
        _app->screenshot(QStringLiteral("access_600_connected"));

        // While connected nothing about the route can change...
        QVERIFY(!enabled(QStringLiteral("selectTargetCountryButton")));
        for (const char* box : {"autoReconnectCheckbox", "killSwitchCheckbox"}) {
            QVERIFY(click(QString::fromLatin1(box)));
            QTRY_COMPARE(alertText(), QStringLiteral("Please firstly disconnect"));
            QVERIFY(!property(QString::fromLatin1(box), "checked").toBool());
        }
        // An empty string means the refused click did not even write "false".
        QCOMPARE(storedPreference("veltrane_auto_reconnect"), QString());
        // ...but the node selection opens, showing what the route uses, its buttons disabled.
        QVERIFY(click(QStringLiteral("customizeNodesButton")));
        QVERIFY(_app->waitForItem(QStringLiteral("nodeRoleButton4")));
        // Nothing was pinned before the start, so each label stays "Automatic" and the address in
        // use is added from the route.
        QCOMPARE(roleLabel(4), QStringLiteral("Automatic (Current: %1)").arg(*route->pr));
        QCOMPARE(roleLabel(2), QStringLiteral("Automatic (Current: %1)").arg(*route->ps2));
        QCOMPARE(roleLabel(3), QStringLiteral("Automatic (Current: %1)").arg(*route->ps1));
        for (int role = 0; role < 5; ++role) {
            QVERIFY(!enabled(QStringLiteral("nodeRoleButton%1").arg(role)));
        }
        QVERIFY(click(QStringLiteral("hideNodeCustomizationsButton")));
        QVERIFY(_app->waitForItem(QStringLiteral("customizeNodesButton")));
        QVERIFY(!item(QStringLiteral("nodeRoleButton0")));

        QVERIFY(click(QStringLiteral("accessConnectButton")));
        QVERIFY(waitForStatus(QStringLiteral("Disconnecting...")));
        QCOMPARE(text(QStringLiteral("accessConnectButton")), QStringLiteral("Disconnecting..."));
        QVERIFY(!enabled(QStringLiteral("accessConnectButton")));
        QVERIFY(waitForStatus(QStringLiteral("Disconnected")));
        QCOMPARE(text(QStringLiteral("accessConnectButton")), QStringLiteral("Connect"));
        QVERIFY(enabled(QStringLiteral("accessConnectButton")));
        // The clicks refused while connected must not have reached the service, and the one
        // disconnect click must have sent a single stop.
        QCOMPARE(requests("do_route_stop").size(), size_t(1));
        QVERIFY2(_errors.isEmpty(), qPrintable(_errors.join('\n')));
    }

    void everyStatusHasItsWordAndButton() {
        QVERIFY(openSignedIn());
        QVERIFY(waitForPanel());
        QVERIFY(click(QStringLiteral("accessConnectButton")));
        QVERIFY(waitForStatus(QStringLiteral("Connected")));
        // The service's `route` command addresses a route by id, so a real one has to be connected
        // before statuses can be forced on it.
        const qint64 id = GlobalProvider::instance().getPrivacyRoute()->id;

        // One row holds a forced status and what the page must make of it: the status word, the
        // button's text, type and usability, and the indicator.
        struct Row {
            const char* status;
            const char* word;
            const char* button;
            VTButtonType::Type type;
            bool enabled;
            VTStatusIndicatorState::State indicator;
        };
        using S = VTStatusIndicatorState::State;
        // The route is already active when the loop starts, so "ROUTE_ACTIVE" comes last, right
        // after "ROUTE_INACTIVE". Placed first, its word would match before anything had changed.
        for (const Row& row : {
                 Row{"PENDING_START", "Connecting...", "Connecting...", VTButtonType::Secondary,
                     true, S::Loading},
                 Row{"PENDING_STOP", "Disconnecting...", "Disconnecting...",
                     VTButtonType::Secondary, false, S::Loading},
                 Row{"RECONNECTING", "Reconnecting...", "Reconnecting...", VTButtonType::Secondary,
                     true, S::Loading},
                 Row{"RECONNECTING_WITH_KILLSW", "Reconnecting...", "Reconnecting...",
                     VTButtonType::Secondary, true, S::Loading},
                 Row{"ROUTE_INACTIVE", "Disconnected", "Connect", VTButtonType::Primary, true,
                     S::Inactive},
                 Row{"ROUTE_ACTIVE", "Connected", "Disconnect", VTButtonType::Secondary, true,
                     S::Active},
             }) {
            // The command's answer is checked first; a rejected command would otherwise show up
            // only as a status that never arrives.
            QCOMPARE(_app->sim().command(QStringLiteral("route %1 %2").arg(id).arg(row.status)),
                     QStringLiteral("ok"));
            // The message names the status, because the failing line is the same for every row.
            QVERIFY2(waitForStatus(QString::fromUtf8(row.word)), row.status);
            QCOMPARE(text(QStringLiteral("accessConnectButton")), QString::fromUtf8(row.button));
            QCOMPARE(property(QStringLiteral("accessConnectButton"), "type").toInt(),
                     int(row.type));
            QCOMPARE(enabled(QStringLiteral("accessConnectButton")), row.enabled);
            QCOMPARE(property(QStringLiteral("accessStatusIndicator"), "indicatorState").toInt(),
                     int(row.indicator));
            // Busy in every status but inactive.
            QCOMPARE(enabled(QStringLiteral("selectTargetCountryButton")),
                     QByteArray(row.status) == "ROUTE_INACTIVE");
        }
    }

    void switchRulesAreKeptAndStored() {
        QVERIFY(openSignedIn());
        QVERIFY(waitForPanel());
        const QString autoBox = QStringLiteral("autoReconnectCheckbox");
        const QString killBox = QStringLiteral("killSwitchCheckbox");

        // The kill switch needs auto-reconnect.
        QVERIFY(click(killBox));
        QTRY_COMPARE(alertText(),
                     QStringLiteral("Kill switch requires auto reconnect to be enabled"));
        QVERIFY(!property(killBox, "checked").toBool());
        QCOMPARE(storedPreference("veltrane_kill_switch"), QString());

        QVERIFY(click(autoBox));
        QTRY_VERIFY(property(autoBox, "checked").toBool());
        QCOMPARE(storedPreference("veltrane_auto_reconnect"), QStringLiteral("true"));
        QVERIFY(click(killBox));
        QTRY_VERIFY(property(killBox, "checked").toBool());
        QCOMPARE(storedPreference("veltrane_kill_switch"), QStringLiteral("true"));

        // Auto-reconnect off takes the kill switch with it.
        QVERIFY(click(autoBox));
        QTRY_VERIFY(!property(autoBox, "checked").toBool());
        // Checked without waiting: as soon as auto-reconnect reads off, the kill switch must be
        // off as well, with no moment in which it is on alone.
        QVERIFY(!property(killBox, "checked").toBool());
        QCOMPARE(storedPreference("veltrane_auto_reconnect"), QStringLiteral("false"));
        QCOMPARE(storedPreference("veltrane_kill_switch"), QStringLiteral("false"));

        // Both on reach the service just before the start.
        QVERIFY(click(autoBox));
        // The kill switch click is refused until auto-reconnect is on, so each change has to be
        // seen before the next click.
        QTRY_VERIFY(property(autoBox, "checked").toBool());
        QVERIFY(click(killBox));
        QTRY_VERIFY(property(killBox, "checked").toBool());
        QVERIFY(click(QStringLiteral("accessConnectButton")));
        QVERIFY(waitForStatus(QStringLiteral("Connected")));
        const auto settings = requests("do_set_connection_settings");
        // Exactly one request, although the boxes were switched several times before, shows that
        // switching only stores the choice and that the start is what sends it.
        QCOMPARE(settings.size(), size_t(1));
        QCOMPARE(settings[0]["payload"]["autoReconnect"], Json(true));
        QCOMPARE(settings[0]["payload"]["killSwitch"], Json(true));
    }

    void keyboardReachesEveryControlInReadingOrder() {
        QVERIFY(openSignedIn());
        QVERIFY(waitForPanel());
        // Focus is placed on the first control, so five Tab presses cover the six expected names
        // and the test does not depend on what had focus before.
        item(QStringLiteral("selectTargetCountryButton"))->forceActiveFocus(Qt::TabFocusReason);
        QStringList order{_app->window()->activeFocusItem()->objectName()};
        for (int i = 0; i < 5; ++i) {
            QTest::keyClick(_app->window(), Qt::Key_Tab);
            order << _app->window()->activeFocusItem()->objectName();
        }
        QCOMPARE(order, (QStringList{"selectTargetCountryButton", "accessConnectButton",
                                     "autoReconnectCheckbox", "killSwitchCheckbox",
                                     "customizeNodesButton", "mapToggleButton"}));
        // Space on a focused box asks as a click does, and is refused the same way.
        item(QStringLiteral("killSwitchCheckbox"))->forceActiveFocus(Qt::TabFocusReason);
        QTest::keyClick(_app->window(), Qt::Key_Space);
        QTRY_COMPARE(alertText(),
                     QStringLiteral("Kill switch requires auto reconnect to be enabled"));
        QVERIFY(!property(QStringLiteral("killSwitchCheckbox"), "checked").toBool());
    }

    void advancedChoicesReachTheStartInTheirFields() {
        QVERIFY(openSignedIn());
        QVERIFY(waitForPanel());
        QVERIFY(click(QStringLiteral("customizeNodesButton")));
        QVERIFY(_app->waitForItem(QStringLiteral("nodeRoleButton0")));
        QCOMPARE(roleLabel(0), QStringLiteral("Automatic"));

        // The Pu positions share the pu list; the master and the Holonode have their own.
        QVERIFY(click(QStringLiteral("nodeRoleButton2")));
        // Entry 2 of the mode dialog opens the node list, hence the `true`: `pick` then waits for
        // the follow-up dialog and not for all dialogs to close.
        QVERIFY(pick(QStringLiteral("Select Slave Node"), 2, true)); // By node IP
        QTRY_COMPARE(text(QStringLiteral("selectEntry3")), QStringLiteral("10.0.1.4 (Netherlands)"));
        QCOMPARE(text(QStringLiteral("modalTitle")), QStringLiteral("Select Slave Node"));
        QVERIFY(pick(QStringLiteral("Select Slave Node"), 1));
        // Entries count from 0, so entry 1 is 10.0.1.2. The button shows the country code, while
        // the entries of the dialog read out the full name.
        QTRY_COMPARE(roleLabel(2), QStringLiteral("10.0.1.2 (FR)"));

        QVERIFY(click(QStringLiteral("nodeRoleButton3")));
        QVERIFY(pick(QStringLiteral("Select Master Node"), 1, true)); // By country
        QTRY_COMPARE(text(QStringLiteral("selectEntry2")), QStringLiteral("Sweden"));
        QVERIFY(pick(QStringLiteral("Select Master Node"), 1)); // CH
        QTRY_COMPARE(roleLabel(3), QStringLiteral("CH"));

        // The Holonode: first a node, then a country replaces it.
        QVERIFY(choose(4, QStringLiteral("Select Holonode"), 2, 3)); // 10.0.3.3 (CA)
        QTRY_COMPARE(roleLabel(4), QStringLiteral("10.0.3.3 (CA)"));
        QCOMPARE(description(), QStringLiteral("Selected target Holonode:\n"
                                               "IP: 10.0.3.3 - Country: Canada"));
        // Choosing a country must clear the pinned address; if both stayed, the description would
        // still show 10.0.3.3.
        QVERIFY(choose(4, QStringLiteral("Select Holonode"), 1, 1)); // JP
        QTRY_COMPARE(roleLabel(4), QStringLiteral("JP"));
        QCOMPARE(description(), QStringLiteral("Selected target Holonode:\n"
                                               "IP: Automatic - Country: Japan"));
        // "Automatic" undoes a choice.
        QVERIFY(choose(1, QStringLiteral("Select Pu2 Node"), 1, 0));
        QTRY_COMPARE(roleLabel(1), QStringLiteral("DE"));
        QVERIFY(choose(1, QStringLiteral("Select Pu2 Node"), 0));
        QTRY_COMPARE(roleLabel(1), QStringLiteral("Automatic"));
        _app->screenshot(QStringLiteral("access_600_node_selection"));

        QVERIFY(click(QStringLiteral("accessConnectButton")));
        QVERIFY(waitForStatus(QStringLiteral("Connected")));
        const auto starts = requests("do_route_start");
        // The count comes first because the lines below index `starts[0]`, and `QCOMPARE` leaves
        // the test when the list is empty.
        QCOMPARE(starts.size(), size_t(1));
        const Json constraint = starts[0]["payload"]["routeConstraint"];
        QCOMPARE(starts[0]["payload"]["mode"], Json("privacy"));
        // A position always carries both fields. A pinned node fills `ip`, a chosen country fills
        // `country`, and the other one is null.
        QCOMPARE(constraint["ps2"], Json::parse("{\"country\": null, \"ip\": \"10.0.1.2\"}"));
        QCOMPARE(constraint["ps1"], Json::parse("{\"country\": \"CH\", \"ip\": null}"));
        QCOMPARE(constraint["pr"], Json::parse("{\"country\": \"JP\", \"ip\": null}"));
        // Both fields are null for a free position. `pu2` belongs here as well, since its earlier
        // choice of DE was undone.
        for (const char* free : {"pu1", "pu2"}) {
            QCOMPARE(constraint[free], Json::parse("{\"country\": null, \"ip\": null}"));
        }

        // Connected: pinned nodes name themselves, the others add what the route uses.
        const auto route = GlobalProvider::instance().getPrivacyRoute();
        QVERIFY(route && route->ps1 && route->pr && route->pu1);
        QCOMPARE(*route->ps2, QStringLiteral("10.0.1.2"));
        QCOMPARE(*route->ps1, QStringLiteral("10.0.2.1")); // the only master in CH
        QTRY_COMPARE(roleLabel(2), QStringLiteral("10.0.1.2 (FR)"));
        QCOMPARE(roleLabel(3), QStringLiteral("CH (Current: 10.0.2.1)"));
        QCOMPARE(roleLabel(4), QStringLiteral("JP (Current: %1)").arg(*route->pr));
        QCOMPARE(roleLabel(0), QStringLiteral("Automatic (Current: %1)").arg(*route->pu1));
        QCOMPARE(description(),
                 QStringLiteral("Your public IP is: %1\nCountry: Japan").arg(*route->pr));
    }

    void duplicatedNodesAreRefusedBeforeSending() {
        QVERIFY(openSignedIn());
        QVERIFY(waitForPanel());
        QVERIFY(click(QStringLiteral("customizeNodesButton")));
        QVERIFY(choose(0, QStringLiteral("Select Pu1 Node"), 2, 2));
        // Pu1 and the slave draw on the same list, so entry 2 gives both positions 10.0.1.3.
        QVERIFY(choose(2, QStringLiteral("Select Slave Node"), 2, 2));
        QTRY_COMPARE(roleLabel(2), QStringLiteral("10.0.1.3 (DE)"));
        QCOMPARE(roleLabel(0), QStringLiteral("10.0.1.3 (DE)"));
        QVERIFY(click(QStringLiteral("accessConnectButton")));
        QTRY_COMPARE(alertText(), QStringLiteral("Error: You have duplicated nodes"));
        QCOMPARE(text(QStringLiteral("accessStatusText")), QStringLiteral("Status: Disconnected"));
        // Neither the start nor the connection settings that go out just before it may be sent, so
        // the check has to come ahead of both.
        QVERIFY(requests("do_route_start").empty());
        QVERIFY(requests("do_set_connection_settings").empty());
    }

    void targetCountryComesFromTheHolonodes() {
        QVERIFY(openSignedIn());
        QVERIFY(waitForPanel());
        QVERIFY(click(QStringLiteral("selectTargetCountryButton")));
        QTRY_COMPARE(text(QStringLiteral("modalTitle")), QStringLiteral("Select target country"));
        // Shown by code, read by name.
        QCOMPARE(text(QStringLiteral("selectEntry0")), QStringLiteral("Sweden"));
        QCOMPARE(text(QStringLiteral("selectEntry2")), QStringLiteral("Canada"));
        // The entry's own text reads "Sweden"; the code on screen sits in a child item, which has
        // to be read separately.
        QCOMPARE(item(QStringLiteral("selectEntry0"))->findChild<QQuickItem*>(QStringLiteral("selectEntryText"))
                     ->property("text").toString(),
                 QStringLiteral("SE"));
        // With entries 0 to 2 present, the absence of entry 3 fixes the list at three countries.
        QVERIFY(!item(QStringLiteral("selectEntry3")));
        // "Automatic" is no option: nothing is marked.
        for (int i = 0; i < 3; ++i) {
            QVERIFY(!property(QStringLiteral("selectEntry%1").arg(i), "selected").toBool());
        }
        QVERIFY(pick(QStringLiteral("Select target country"), 1));
        QTRY_COMPARE(description(), QStringLiteral("Selected target Holonode:\n"
                                                   "IP: Automatic - Country: Japan"));

        // Reopened, the current choice is marked; Escape closes it and changes nothing.
        QVERIFY(click(QStringLiteral("selectTargetCountryButton")));
        // Waiting for the mark on entry 1 also makes sure the reopened dialog is up before entry 0
        // is checked and Escape is sent.
        QTRY_VERIFY(property(QStringLiteral("selectEntry1"), "selected").toBool());
        QVERIFY(!property(QStringLiteral("selectEntry0"), "selected").toBool());
        QTest::keyClick(_app->window(), Qt::Key_Escape);
        QVERIFY(dialogsClosed());
        QCOMPARE(description(), QStringLiteral("Selected target Holonode:\n"
                                               "IP: Automatic - Country: Japan"));

        QVERIFY(click(QStringLiteral("accessConnectButton")));
        QVERIFY(waitForStatus(QStringLiteral("Connected")));
        QCOMPARE(requests("do_route_start")[0]["payload"]["routeConstraint"]["pr"]["country"],
                 Json("JP"));
    }

    void leavingAndComingBackStartsOver() {
        QVERIFY(openSignedIn());
        QVERIFY(waitForPanel());
        QVERIFY(click(QStringLiteral("selectTargetCountryButton")));
        QVERIFY(pick(QStringLiteral("Select target country"), 2));
        QTRY_COMPARE(description(), QStringLiteral("Selected target Holonode:\n"
                                                   "IP: Automatic - Country: Canada"));

        AppShell::instance().sidebarTap(AppRouterProvider::invisibleServices);
        QVERIFY(_app->waitForRoute(AppRouterProvider::invisibleServices));
        // The provider has to drop its data before the return. Otherwise `waitForPanel` could be
        // satisfied by the old state and the second load would not be tested.
        QTRY_VERIFY(!InvisibleAccessProvider::instance().isReady());
        AppShell::instance().sidebarTap(AppRouterProvider::invisibleAccess);
        QVERIFY(_app->waitForRoute(AppRouterProvider::invisibleAccess));
        // Loaded again; without a route the earlier choice is gone.
        QVERIFY(waitForPanel());
        QCOMPARE(description(), QStringLiteral("Selected target Holonode:\n"
                                               "IP: Automatic - Country: Automatic"));
        // Two loads of three lists each: one for the Pu positions, one for the master and one for
        // the Holonode.
        QCOMPARE(requests("get_nodes_list").size(), size_t(6));
    }

    void mapColumnFollowsTheWindowWidth() {
        QVERIFY(openSignedIn());
        QVERIFY(waitForPanel());
        QQuickWindow* window = _app->window();

        // Exactly 800 wide is too narrow; the toggle widens to 1200 x 720.
        window->resize(800, 720);
        // A resize may take effect later than the call, so the width is awaited before the map's
        // absence is checked; checked too early, it would be judged at the old width.
        QTRY_COMPARE(window->width(), 800);
        QCOMPARE(text(QStringLiteral("mapToggleButton")), QStringLiteral("Show map"));
        QVERIFY(!item(QStringLiteral("invAccessMap")));
        QVERIFY(click(QStringLiteral("mapToggleButton")));
        QTRY_COMPARE(window->size(), QSize(1200, 720));
        QVERIFY(_app->waitForItem(QStringLiteral("invAccessMap")));
        QTRY_COMPARE(text(QStringLiteral("mapToggleButton")), QStringLiteral("Hide map"));
        // The panel keeps its 380 on the left.
        QCOMPARE(item(QStringLiteral("accessPanel"))->width(), 378.0);

        // Every node as a dot; labels follow the composed route.
        QQuickItem* map = _app->waitForItem(QStringLiteral("accessVtMap"));
        QVERIFY(map);
        // What the marker layer was given.
        auto nodes = [this] {
            auto* markers = qobject_cast<VTMapMarker*>(item(QStringLiteral("vtMapMarkers")));
            return markers ? markers->nodeList() : QList<MapNode>();
        };
        QCOMPARE(nodes().size(), 9);
        for (const MapNode& node : nodes()) {
            QVERIFY(node.label.isEmpty());
        }
        QVERIFY(click(QStringLiteral("customizeNodesButton")));
        // Entry 1 of the dialog is also node 1 on the map, so the label must appear at that index
        // and leave the position data as it was.
        QVERIFY(choose(0, QStringLiteral("Select Pu1 Node"), 2, 1)); // 10.0.1.2, id "b"
        QTRY_VERIFY(nodes()[1].label == QStringLiteral("Pu1"));
        QCOMPARE(nodes()[1].id, QStringLiteral("b"));
        QCOMPARE(nodes()[1].latitude, 48.8566);
        _app->screenshot(QStringLiteral("access_1200_map"));

        // A change of the labels keeps the view; hiding and showing the map starts it over.
        QObject* controller = qvariant_cast<QObject*>(map->property("transformationController"));
        QVERIFY(controller);
        // Kept for the end of the test, where a map that was shown anew must be back at this view.
        const QMatrix4x4 initial = controller->property("value").value<QMatrix4x4>();
        QMatrix4x4 zoomed;
        zoomed.scale(8);
        // Stands in for zooming by hand; the factor 8 gives a value that is easy to tell from the
        // starting view.
        controller->setProperty("value", zoomed);
        // Pu1 moves from node 1 to node 0, which changes the labels while the map stays open. A
        // map rebuilt for this would lose the zoom.
        QVERIFY(choose(0, QStringLiteral("Select Pu1 Node"), 2, 0));
        QTRY_VERIFY(nodes()[0].label == QStringLiteral("Pu1"));
        QCOMPARE(controller->property("value").value<QMatrix4x4>(), zoomed);

        // 801 wide shows the map; the toggle shrinks to 600 x 720 and drops it.
        window->resize(801, 720);
        QTRY_COMPARE(window->width(), 801);
        // One pixel above the limit is enough: 800 has no map, 801 has it.
        QVERIFY(item(QStringLiteral("invAccessMap")));
        QVERIFY(click(QStringLiteral("mapToggleButton")));
        QTRY_COMPARE(window->size(), QSize(600, 720));
        QTRY_VERIFY(!item(QStringLiteral("invAccessMap")));
        QCOMPARE(text(QStringLiteral("mapToggleButton")), QStringLiteral("Show map"));
        QVERIFY(click(QStringLiteral("mapToggleButton")));
        QTRY_COMPARE(window->size(), QSize(1200, 720));
        // The earlier map went away when the window shrank, so both the item and its controller
        // have to be fetched again before use.
        map = _app->waitForItem(QStringLiteral("accessVtMap"));
        QVERIFY(map);
        controller = qvariant_cast<QObject*>(map->property("transformationController"));
        QCOMPARE(controller->property("value").value<QMatrix4x4>(), initial);

        // A maximised window offers no toggle at all.
        AppShell::instance().windowMaximizedChanged(true);
        QTRY_VERIFY(!item(QStringLiteral("mapToggleButton")));
        AppShell::instance().windowMaximizedChanged(false);
        QTRY_VERIFY(item(QStringLiteral("mapToggleButton")));
    }

    // What the map held goes back to the system once it is hidden: a release, after the pause
    // that lets the render thread delete its part.
    void hiddenMapIsGivenBack() {
        QVERIFY(openSignedIn());
        QVERIFY(waitForPanel());
        MemoryRelease& release = MemoryRelease::instance();
        // `MemoryRelease` is shared by the whole process, so the delay is kept and put back at the
        // end for the tests that follow.
        const auto delay = release.delay();
        release.setDelay(std::chrono::milliseconds(200));
        QVERIFY(click(QStringLiteral("mapToggleButton")));
        QVERIFY(_app->waitForItem(QStringLiteral("accessVtMap")));
        // The release the start and the widening asked for has run.
        QTRY_VERIFY_WITH_TIMEOUT(!release.pending(), kWait);
        // Counted only once nothing is pending, so that a later increase can only come from hiding
        // the map.
        const int before = release.releases();

        QVERIFY(click(QStringLiteral("mapToggleButton")));
        QTRY_VERIFY(!item(QStringLiteral("invAccessMap")));
        // The pending phase lasts just about 200 ms and may fall between two polls, so a release
        // that has already run is accepted too.
        QTRY_VERIFY(release.pending() || release.releases() > before);
        QTRY_VERIFY(release.releases() > before);
        release.setDelay(delay);
    }

    void mapTapsAreLoggedOnly() {
        QVERIFY(openSignedIn());
        QVERIFY(waitForPanel());
        _app->window()->resize(1200, 720);
        QQuickItem* map = _app->waitForItem(QStringLiteral("accessVtMap"));
        QVERIFY(map);
        // The tap is raised on the map item by name, which avoids depending on where a marker lies
        // in the window. The argument types must match the declaration or the call returns false.
        QVERIFY(QMetaObject::invokeMethod(map, "pointTap", Q_ARG(QString, QStringLiteral("g"))));
        QVERIFY(QMetaObject::invokeMethod(map, "groupTap",
                                          Q_ARG(QVariant, QVariant(QStringList{"a", "c"}))));
        QTRY_VERIFY(_debug.contains(QStringLiteral("g")));
        QVERIFY(_debug.contains(QStringLiteral("[a, c]")));
        // Equal to a default constraint, which means that the taps chose no node and no country.
        QVERIFY(InvisibleAccessProvider::instance().routeConstraint() == VeltraneRouteConstraint());
        QVERIFY(requests("do_route_start").empty());
    }

    void failedLoadShowsTheErrorText_data() {
        QTest::addColumn<QString>("fault");
        QTest::addColumn<QString>("shown");
        // A platform refusal brings its own message, and that text is what the user must see.
        QTest::newRow("platform")
            << QStringLiteral(
                   "refuse get_nodes_list platform "
                   "{\"platform_code\":\"ERR_NETWORK\",\"message\":\"No route to the platform\"}")
            << QStringLiteral("No route to the platform");
        // This refusal carries no message, so the page has to fall back to its general sentence.
        QTest::newRow("anything else")
            << QStringLiteral("refuse get_nodes_list generic")
            << QStringLiteral("Application encountered an unknown error.");
    }

    void failedLoadShowsTheErrorText() {
        QFETCH(QString, fault);
        QFETCH(QString, shown);
        // The fault is in place before the program starts, so the first load already fails.
        QVERIFY(openSignedIn({QStringLiteral("--fault"), fault}));
        QTRY_VERIFY_WITH_TIMEOUT(item(QStringLiteral("accessError")), kWait);
        // Both kinds of error end with the same contact line, after an empty line; only the part
        // before it differs between the rows.
        QCOMPARE(text(QStringLiteral("accessError")),
                 shown +
                     QStringLiteral("\n\nPlease contact Veltrane if the error still persists."));
        // The error replaces the whole page content: no indicator that keeps running and no panel
        // to connect from.
        QVERIFY(!item(QStringLiteral("accessLoading")));
        QVERIFY(!item(QStringLiteral("accessConnectButton")));
    }
};

// The `Q_OBJECT` class lives in this .cpp file, so its moc output has to be included after the
// class or the test slots would not link.
QTEST_MAIN(TestAccessPanel)
#include "test_access_panel.moc"
