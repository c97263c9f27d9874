/*
 * Walks the running program through its screens in one language and saves a PNG of each. run()
 * prepares scenario files in a temporary folder, then calls one method per group of screens, and
 * each method starts programs of its own. Within a group, begin() starts the program and sets the
 * language, a wait holds until the page can be used, and shot() performs the steps, lets the
 * window settle and grabs it. Steps report trouble as text, where an empty string means the screen
 * is there. Shots of one program share its window, so each starts from what the previous one left
 * open. Failures are collected by name and the tour goes on.
 */
#include "tools/screenshots/screen_tour.h"

#include "tests/screens_shell/shell_test_support.h"
#include "tests/support/app_harness.h"
#include "veltrane_app/components/dialogs.h"
#include "veltrane_app/providers/app_router_provider.h"
#include "veltrane_app/providers/auth_provider.h"
#include "veltrane_app/providers/global_provider.h"
#include "veltrane_app/providers/invisible_access_provider.h"
#include "veltrane_i18n/locale_settings.h"
#include "veltrane_runtime/preferences.h"

#include <QDir>
#include <QFile>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTest>
#include <QTextStream>
#include <fstream>
#include <nlohmann/json.hpp>
#include <stdexcept>

namespace veltrane::screenshots {

using sim::testing::SimProcess;
using testing::AppHarness;

namespace {
// Demo accounts of the scenario (tools/veltraned_sim/README.md).
const QString kPasswordUser = QStringLiteral("alex.moreau@example.com");
const QString kPasswordUserSecret = QStringLiteral("Demo-Password-1");
const QString kSecondFactorUser = QStringLiteral("jun.tanaka@example.com");
const QString kSecondFactorUserSecret = QStringLiteral("Demo-Password-2");
// Also the tail of item names such as serviceCard_svc-wiki, so the demo scenario must contain a
// service with this id.
const QString kServiceId = QStringLiteral("svc-wiki");
// Milliseconds, the limit of a single wait; a step that waits several times can take a multiple of
// it.
constexpr int kWait = 10000;

QString demoScenario() {
    return SimProcess::scenario(QStringLiteral("demo.json"));
}

// The demo scenario with some of its service settings changed, written into `dir`.
QString demoScenarioWith(const QTemporaryDir& dir, const QString& name,
                         const std::function<void(nlohmann::ordered_json&)>& change) {
    // The name becomes the file name, so two variants in the same folder need different names. An
    // unreadable or malformed scenario makes the parser throw, which run() catches.
    const QString path = dir.filePath(name + QStringLiteral(".json"));
    std::ifstream in(demoScenario().toStdString());
    auto scenario = nlohmann::ordered_json::parse(in);
    change(scenario);
    std::ofstream out(path.toStdString());
    out << scenario.dump(2);
    // Closed before the check, because buffered text may reach the disk only now and a failed
    // write would otherwise go unnoticed.
    out.close();
    if (!out) {
        throw std::runtime_error("cannot write " + path.toStdString());
    }
    // Good only as long as the temporary folder exists.
    return path;
}

// Short route walks and a fixed node choice, so every language shows the same route.
QStringList simArgs(QStringList extra = {}) {
    QStringList args{QStringLiteral("--timing"), QStringLiteral("routeStartMs=400"),
                     QStringLiteral("--timing"), QStringLiteral("routeStopMs=300"),
                     QStringLiteral("--seed"),   QStringLiteral("7")};
    return args + extra;
}

// Turns a check into the answer shot() expects from its steps: nothing when it held, else what was
// missing. Item pointers convert to bool here, so a null one counts as missing.
QString need(bool ok, const char* what) {
    return ok ? QString() : QString::fromLatin1(what);
}

// Keeps the event loop running while it polls, so the window goes on loading and painting. Returns
// as soon as the condition holds, and false when the time runs out.
bool waitFor(const std::function<bool()>& condition, int timeoutMs = kWait) {
    return QTest::qWaitFor(condition, timeoutMs);
}

// A window closed while its boot waits for the service leaves a reboot behind, which would
// later talk to the next program's service. Every program of the walk ends with its boot over.
auto bootOverWhenLeaving() {
    // The caller has to keep the guard in a variable; a discarded one would wait at once. It is
    // declared after the AppHarness, so it is destroyed first and its wait runs while the program
    // is still alive.
    return qScopeGuard([] {
        (void)QTest::qWaitFor(
            [] {
                // A boot that stopped with an error counts as over too, even if the route still
                // says loading; otherwise leaving the error screen could take the whole time
                // limit.
                return AppRouterProvider::instance().currentRoute() != AppRouterProvider::loading ||
                       GlobalProvider::instance().hasPreBootError();
            },
            kWait);
    });
}

// There may be no privacy route at all, which counts as not active.
bool privacyRouteActive() {
    const auto route = GlobalProvider::instance().getPrivacyRoute();
    return route && route->status == UserRouteStatus::ROUTE_ACTIVE;
}

// Clicks an item of the Access panel, first scrolling the panel to it as a user would.
bool clickInPanel(AppHarness& app, const QString& name) {
    // Only the target is waited for. When it lies outside the panel, or either is missing, nothing
    // is scrolled and the click at the end decides the result.
    QQuickItem* target = app.waitForItem(name);
    QQuickItem* panel = app.item(QStringLiteral("accessPanel"));
    if (target && panel && panel->isAncestorOf(target)) {
        auto* content = qvariant_cast<QQuickItem*>(panel->property("contentItem"));
        // Positions are taken in the coordinates of the scrolled content, the same scale as
        // contentY. With a panel 600 high at contentY 0, an item from 560 to 600 ends below the
        // 540 still clear of the map button, so contentY becomes 520 and the item sits 40 px under
        // the top edge. For an item at 20 the result is held at 0.
        const qreal contentY = panel->property("contentY").toReal();
        const qreal top = target->mapToItem(content, QPointF(0, 0)).y();
        const qreal bottom = top + target->height();
        // The map button floats over the bottom 60 px.
        if (top < contentY || bottom > contentY + panel->height() - 60) {
            panel->setProperty("contentY", std::max(0.0, top - 40));
        }
    }
    return app.click(name);
}
} // namespace

ScreenTour::ScreenTour(QString outDir, QString language)
    : _outDir(std::move(outDir))
    , _language(std::move(language)) {}

// The reason goes to standard error only; the list keeps the bare name, to which the caller of the
// tour adds language and appearance. One entry is enough to make the exit status 1.
void ScreenTour::fail(const QString& name, const QString& why) {
    QTextStream(stderr) << "veltrane-screenshots: " << _language << "/" << name
                        << " did not come up: " << why << "\n";
    _failures << name;
}

void ScreenTour::applyLanguage() const {
    LocaleSettings::instance().setLocaleRaw(_language);
    // Stored too, so a window built again later starts in it.
    VeltranePreferences::setLanguage(_language);
}

// When the program does not start, every name planned for it is recorded as failed, so no screen
// drops out of the report. On false the caller must skip its shots, since shot() relies on a
// window being there.
bool ScreenTour::begin(AppHarness& app, const QStringList& names) {
    if (!app.start()) {
        for (const QString& name : names) {
            fail(name, QStringLiteral("the program did not start: ") + app.lastError());
        }
        return false;
    }
    applyLanguage();
    return true;
}

// The checks run in this order on purpose: the form is looked for only after the session is known
// to be logged out, so the one found is the rebuilt one.
bool ScreenTour::waitForSignIn(AppHarness& app, const QStringList& names) {
    // The card is built anew when the boot has settled the session; typing before that would
    // go into a form about to be replaced.
    if (!app.waitForRoute(AppRouterProvider::signin) ||
        !waitFor([] { return AuthProvider::instance().status() == AuthProvider::loggedOut; }) ||
        !app.waitForItem(QStringLiteral("passwordForm"))) {
        failAll(app, names, QStringLiteral("no sign-in form"));
        return false;
    }
    return true;
}

// Reaching the route is not enough: the page's data and its connect button arrive later, and the
// first picture is taken right after this returns.
bool ScreenTour::waitForAccess(AppHarness& app, const QStringList& names) {
    if (!app.waitForRoute(AppRouterProvider::invisibleAccess)) {
        failAll(app, names, QStringLiteral("no Access page"));
        return false;
    }
    if (!waitFor([] { return InvisibleAccessProvider::instance().isReady(); }) ||
        !app.waitForItem(QStringLiteral("accessConnectButton"))) {
        failAll(app, names, QStringLiteral("the Access page did not load"));
        return false;
    }
    return true;
}

// Kept in a folder of its own, so a wrong screen is not mistaken for a good picture. An empty
// result means there was no window or the file could not be saved; failAll() then reports the
// reason without a picture.
QString ScreenTour::keepFailedPicture(AppHarness& app, const QString& name) const {
    const QString dir = _outDir + QLatin1Char('/') + _language + QStringLiteral("/failed");
    const QString path = dir + QLatin1Char('/') + name + QStringLiteral(".png");
    if (app.window() && QDir().mkpath(dir) && app.window()->grabWindow().save(path)) {
        return path;
    }
    return {};
}

// One picture serves the whole list and is named after its first entry. If the sign-in form never
// comes up, the messages for 03, 04 and 05 all point to failed/03_signin_password.png.
void ScreenTour::failAll(AppHarness& app, const QStringList& names, const QString& why) {
    // What the window showed instead goes aside, for whoever looks into it.
    const QString picture = names.isEmpty() ? QString() : keepFailedPicture(app, names.first());
    for (const QString& name : names) {
        fail(name, picture.isEmpty() ? why
                                     : why + QStringLiteral(" (the window instead: ") + picture +
                                           QLatin1Char(')'));
    }
}

// Steps that return text end the shot before anything is saved under its name. Settling is best
// effort: a screen that never comes to rest is pictured after 2 seconds anyway. Callers ignore the
// result and go on, so a later shot may find the window in an unexpected state and must check for
// its own items.
bool ScreenTour::shot(AppHarness& app, const QString& name, const Steps& steps) {
    const QString why = steps();
    if (!why.isEmpty()) {
        failAll(app, {name}, why);
        return false;
    }
    (void)waitFor([&] { return testing::detail::settled(app); }, 2000);
    const QString dir = _outDir + QLatin1Char('/') + _language;
    const QString path = dir + QLatin1Char('/') + name + QStringLiteral(".png");
    if (!QDir().mkpath(dir) || !app.window()->grabWindow().save(path)) {
        fail(name, QStringLiteral("cannot write ") + path);
        return false;
    }
    _written << path;
    return true;
}

// Closes whatever dialogs or account menu are open, with at most three presses of Escape, and
// tells whether all are gone. With two dialogs open, the first press waits for the count to fall
// from 2 to 1, the second for 0. The menu is recognised by its settings entry, not by the dialog
// count.
bool ScreenTour::dismiss(AppHarness& app) {
    auto closed = [&] {
        return Dialogs::instance().openCount() == 0 && !app.item(QStringLiteral("menu_settings"));
    };
    // One Escape per open dialog, each once the one above it has gone.
    for (int attempt = 0; attempt < 3 && !closed(); ++attempt) {
        // Read before the key is sent, as the wait compares against it.
        const int open = Dialogs::instance().openCount();
        QTest::keyClick(app.window(), Qt::Key_Escape);
        (void)waitFor([&] { return closed() || Dialogs::instance().openCount() < open; }, 3000);
    }
    return closed();
}

void ScreenTour::run() {
    // Nothing the walk clicks may open a browser or a mail program.
    testing::UrlCatcher urls;
    // Holds the scenario files and is removed when run() returns, so it has to outlive every
    // program started below.
    QTemporaryDir dir;
    try {
        // A user already signed in at the service: the program starts on the main view.
        _scenarioSignedIn =
            demoScenarioWith(dir, QStringLiteral("signed_in"), [](nlohmann::ordered_json& s) {
                s["startingUser"] = kPasswordUser.toStdString();
            });
        // The service announces a version far ahead of this one.
        _scenarioUpgrade =
            demoScenarioWith(dir, QStringLiteral("upgrade"), [](nlohmann::ordered_json& s) {
                s["service"]["latestVersion"] = "99.0.0";
            });
    } catch (const std::exception& e) {
        QTextStream(stderr) << "veltrane-screenshots: cannot make the scenarios: " << e.what()
                            << "\n";
        // Both fall back together, even if the first file was written. The screens that need no
        // changed scenario are still taken, and those that then do not come up are reported by
        // name.
        _scenarioSignedIn = _scenarioUpgrade = demoScenario();
    }
    // The scenario paths must be set by now. Among themselves the groups are independent, since
    // each starts its own programs; the order follows the picture numbers.
    loadingScreens();
    signInScreens();
    secondFactorScreen();
    upgradeScreen();
    mainScreens();
    accessConnectedScreens();
}

// Each program has its own block, so the first has ended before the second starts with a different
// fault.
void ScreenTour::loadingScreens() {
    {
        // The service is slow to say who it is: the boot waits with the spinner.
        AppHarness app(demoScenario(), simArgs({QStringLiteral("--fault"),
                                                QStringLiteral("slow 1500 get_service_info")}));
        const auto leaving = bootOverWhenLeaving();
        const QString name = QStringLiteral("01_loading");
        if (begin(app, {name})) {
            shot(app, name, [&] {
                return need(app.waitForItem(QStringLiteral("loadingSpinner")), "spinner");
            });
        }
    }
    {
        // The adjacent literals form one argument holding both the fault and its text. The doubled
        // backslash hands the simulator a backslash and an n, not a line break.
        AppHarness app(demoScenario(),
                       simArgs({QStringLiteral("--fault"),
                                QStringLiteral("pre-boot-error The service could not open its "
                                               "storage\\nRun the repair tool, then start it "
                                               "again")}));
        const auto leaving = bootOverWhenLeaving();
        const QString name = QStringLiteral("02_loading_error");
        if (begin(app, {name})) {
            shot(app, name, [&] {
                return need(app.waitForItem(QStringLiteral("preBootErrorCard")), "error card");
            });
        }
    }
}

void ScreenTour::signInScreens() {
    AppHarness app(demoScenario(), simArgs());
    const auto leaving = bootOverWhenLeaving();
    const QStringList names{QStringLiteral("03_signin_password"),
                            QStringLiteral("04_signin_password_error"),
                            QStringLiteral("05_signin_single_sign_on")};
    if (!begin(app, names) || !waitForSignIn(app, names)) {
        return;
    }
    // No steps: waitForSignIn() has already brought up the untouched form.
    shot(app, names[0], [] { return QString(); });
    // The password is wrong on purpose. The refusal shows the error line and leaves the program
    // signed out, which the next shot needs.
    shot(app, names[1], [&] {
        if (!app.type(QStringLiteral("emailInput"), kPasswordUser) ||
            !app.type(QStringLiteral("passwordInput"), QStringLiteral("not-my-password")) ||
            !app.click(QStringLiteral("loginButton"))) {
            return QStringLiteral("cannot fill in the form");
        }
        return need(app.waitForItem(QStringLiteral("authError")), "error line");
    });
    shot(app, names[2], [&] {
        if (!app.click(QStringLiteral("useSsoButton"))) {
            return QStringLiteral("no single sign-on link");
        }
        return need(app.waitForItem(QStringLiteral("ssoForm")), "single sign-on form");
    });
}

// Uses a fresh program, so the form is empty, and the account's real password, because the code
// form comes only after the password has been accepted.
void ScreenTour::secondFactorScreen() {
    AppHarness app(demoScenario(), simArgs());
    const auto leaving = bootOverWhenLeaving();
    const QString name = QStringLiteral("06_signin_second_factor");
    if (!begin(app, {name}) || !waitForSignIn(app, {name})) {
        return;
    }
    shot(app, name, [&] {
        if (!app.type(QStringLiteral("emailInput"), kSecondFactorUser) ||
            !app.type(QStringLiteral("passwordInput"), kSecondFactorUserSecret) ||
            !app.click(QStringLiteral("loginButton"))) {
            return QStringLiteral("cannot sign in");
        }
        return need(app.waitForItem(QStringLiteral("mfaForm")), "code form");
    });
}

void ScreenTour::upgradeScreen() {
    // There is no wait for the sign-in or Access page here, because the start is expected to stop
    // at the upgrade card.
    const QString name = QStringLiteral("07_must_upgrade");
    AppHarness app(_scenarioUpgrade, simArgs());
    const auto leaving = bootOverWhenLeaving();
    if (!begin(app, {name})) {
        return;
    }
    shot(app, name,
         [&] { return need(app.waitForItem(QStringLiteral("needToUpgradeCard")), "card"); });
}

void ScreenTour::mainScreens() {
    AppHarness app(_scenarioSignedIn, simArgs());
    const auto leaving = bootOverWhenLeaving();
    // The shots below pick their names by position, so a name inserted in the middle shifts all
    // the later ones.
    const QStringList names{
        QStringLiteral("08_access"),          QStringLiteral("09_access_node_selection"),
        QStringLiteral("10_select_country"),  QStringLiteral("11_account_menu"),
        QStringLiteral("12_settings"),        QStringLiteral("13_settings_restart_service"),
        QStringLiteral("14_change_language"), QStringLiteral("15_report_a_bug"),
        QStringLiteral("16_services"),        QStringLiteral("17_service_details")};
    if (!begin(app, names) || !waitForAccess(app, names)) {
        return;
    }
    shot(app, names[0], [] { return QString(); });
    shot(app, names[1], [&] {
        if (!clickInPanel(app, QStringLiteral("customizeNodesButton"))) {
            return QStringLiteral("no node selection button");
        }
        return need(app.waitForItem(QStringLiteral("nodeRoleButton4")), "node selection");
    });
    // Back to the plain panel for the rest.
    if (app.item(QStringLiteral("hideNodeCustomizationsButton"))) {
        (void)clickInPanel(app, QStringLiteral("hideNodeCustomizationsButton"));
        (void)waitFor([&] { return app.item(QStringLiteral("customizeNodesButton")); });
    }
    // Opening the node selection may have scrolled the panel; the next shot should start from the
    // top.
    if (QQuickItem* panel = app.item(QStringLiteral("accessPanel"))) {
        panel->setProperty("contentY", 0);
    }
    shot(app, names[2], [&] {
        if (!clickInPanel(app, QStringLiteral("selectTargetCountryButton"))) {
            return QStringLiteral("no target country button");
        }
        return need(app.waitForItem(QStringLiteral("selectEntry0")), "country list");
    });
    // Also removes the list's selectEntry0, a name the language list uses too. Were it still
    // there, the wait in that later shot could be met by the wrong list.
    dismiss(app);

    // The account menu and the dialogs it opens.
    auto fromMenu = [&](const QString& entry, const QString& content) {
        // Expects the menu to be closed and opens it itself. For "settings" it clicks
        // menu_settings and then waits for settingsContent.
        if (!app.click(QStringLiteral("accountButton")) ||
            !app.click(QStringLiteral("menu_") + entry)) {
            return QStringLiteral("cannot choose ") + entry + QStringLiteral(" in the menu");
        }
        return app.waitForItem(content) ? QString() : content + QStringLiteral(" did not open");
    };
    shot(app, names[3], [&] {
        if (!app.click(QStringLiteral("accountButton"))) {
            return QStringLiteral("no account button");
        }
        return need(app.waitForItem(QStringLiteral("menu_signOut")), "account menu");
    });
    // The menu was left open for its picture, and fromMenu() starts from a closed one.
    dismiss(app);
    shot(app, names[4],
         [&] { return fromMenu(QStringLiteral("settings"), QStringLiteral("settingsContent")); });
    // There is deliberately no dismiss() before this shot: the check box is in the settings dialog
    // the previous one left open, so if that did not open, this fails as well.
    shot(app, names[5], [&] {
        if (!app.click(QStringLiteral("debugLogCheck"))) {
            return QStringLiteral("no debug log check box");
        }
        return need(app.waitForItem(QStringLiteral("restartQuestion")), "restart question");
    });
    // Answered with its cancel button, so the service is not restarted under the remaining shots.
    // The question has to be gone before dismiss() turns to the settings dialog below it.
    if (app.item(QStringLiteral("restartCancelButton"))) {
        (void)app.click(QStringLiteral("restartCancelButton"));
        (void)waitFor([&] { return !app.item(QStringLiteral("restartQuestion")); });
    }
    dismiss(app);
    shot(app, names[6], [&] {
        return fromMenu(QStringLiteral("changeLanguage"), QStringLiteral("selectEntry0"));
    });
    dismiss(app);
    shot(app, names[7],
         [&] { return fromMenu(QStringLiteral("reportBug"), QStringLiteral("logsContent")); });
    dismiss(app);

    // Waits for the route before the card, so a failed page change is told apart from a page that
    // did not load its services.
    shot(app, names[8], [&] {
        if (!app.click(QStringLiteral("sidebar_invisibleServices")) ||
            !app.waitForRoute(AppRouterProvider::invisibleServices)) {
            return QStringLiteral("cannot open the Services page");
        }
        return need(app.waitForItem(QStringLiteral("serviceCard_") + kServiceId), "service cards");
    });
    shot(app, names[9], [&] {
        if (!app.click(QStringLiteral("detailsButton_") + kServiceId)) {
            return QStringLiteral("no details button");
        }
        return need(app.waitForItem(QStringLiteral("serviceInfoContent")), "service details");
    });
    dismiss(app);
}

// The order matters: the first shot brings the route up, and the other two need it to stay up. A
// program of its own keeps the connected state out of the main screens.
void ScreenTour::accessConnectedScreens() {
    AppHarness app(_scenarioSignedIn, simArgs());
    const auto leaving = bootOverWhenLeaving();
    const QStringList names{QStringLiteral("18_access_connected"),
                            QStringLiteral("19_access_connected_map"),
                            QStringLiteral("20_alert_bar")};
    if (!begin(app, names) || !waitForAccess(app, names)) {
        return;
    }
    shot(app, names[0], [&] {
        if (!clickInPanel(app, QStringLiteral("accessConnectButton"))) {
            return QStringLiteral("no connect button");
        }
        return need(waitFor(privacyRouteActive), "the route did not come up");
    });
    shot(app, names[1], [&] {
        if (!clickInPanel(app, QStringLiteral("mapToggleButton"))) {
            return QStringLiteral("no map button");
        }
        // An exact match with the width the window takes when the map is open; if that width
        // changes in the program, it has to change here too.
        if (!waitFor([&] { return app.window()->width() == 1200; })) {
            return QStringLiteral("the window did not widen");
        }
        // The countries are drawn once the map document is read.
        return need(waitFor([&] {
                        // Looked up anew on each poll, because the area may not exist yet. Being
                        // ready is not sufficient: it must also have painted once, or the picture
                        // could show an empty map.
                        QQuickItem* area = app.item(QStringLiteral("simpleMapArea"));
                        return area && area->property("ready").toBool() &&
                               area->property("paintCount").toInt() > 0;
                    }),
                    "the map was not drawn");
    });
    // Services cannot be opened while the route is up: the alert says so.
    shot(app, names[2], [&] {
        // The click is meant to be refused, so this waits for the alert and not for a change of
        // route.
        if (!app.click(QStringLiteral("sidebar_invisibleServices"))) {
            return QStringLiteral("no Services entry");
        }
        return need(app.waitForItem(QStringLiteral("alertBar")), "alert bar");
    });
}

} // namespace veltrane::screenshots
