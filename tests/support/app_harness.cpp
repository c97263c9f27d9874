/*
 * Runs the application's real QML window inside the test process, drives it with synthetic mouse
 * and key events, and reads its items back. start() launches the simulated service and hands over
 * to openWindow(), which puts the process-wide state holders back to their initial state and loads
 * the QML. The lookups, clicks and typing work on that window and find their targets by objectName
 * through item(). The waiting methods use QTest::qWaitFor, which runs the event loop between
 * checks, so the application makes progress while a test waits. Destruction takes the window down
 * first, then the client link, and the service last.
 */
#include "tests/support/app_harness.h"

#include "veltrane_app/application.h"
#include "veltrane_app/providers/app_router_provider.h"
#include "veltrane_app/providers/auth_provider.h"
#include "veltrane_app/providers/global_provider.h"
#include "veltrane_app/providers/invisible_access_provider.h"
#include "veltrane_app/providers/invisible_service_provider.h"
#include "veltrane_app/screens/app_shell.h"
#include "veltrane_app/utils/appearance_controller.h"
#include "veltrane_client/rpc_client.h"
#include "veltrane_i18n/locale_settings.h"
#include "veltrane_runtime/preferences.h"

#include <QAccessible>
#include <QDir>
#include <QQmlExtensionPlugin>
#include <QTest>

// These modules are static plugins: without the references their types would not be registered and
// the QML imports would fail. The macro has to stand outside any namespace.
Q_IMPORT_QML_PLUGIN(Veltrane_AppPlugin)
Q_IMPORT_QML_PLUGIN(Veltrane_I18nPlugin)
Q_IMPORT_QML_PLUGIN(Veltrane_ComponentsPlugin)
Q_IMPORT_QML_PLUGIN(Veltrane_MapPlugin)

namespace veltrane::testing {

namespace {
// Depth first, parents before children, so the matches come out in tree order. Hidden items are
// collected too; the caller filters them.
void collect(QQuickItem* root, const QString& name, QList<QQuickItem*>& out) {
    if (!root) {
        return;
    }
    if (root->objectName() == name) {
        out.append(root);
    }
    for (QQuickItem* child : root->childItems()) {
        collect(child, name, out);
    }
}

// The walk up matters for opacity: an item reports only its own, so a child at 1.0 inside a parent
// at 0.0 would pass for visible. A half-faded item, say 0.5, still counts.
bool effectivelyVisible(QQuickItem* item) {
    for (QQuickItem* i = item; i; i = i->parentItem()) {
        if (!i->isVisible() || i->opacity() <= 0.0) {
            return false;
        }
    }
    return true;
}
} // namespace

AppHarness::AppHarness(QString scenarioPath, QStringList simArgs)
    : _sim(std::make_unique<sim::testing::SimProcess>(std::move(scenarioPath),
                                                      std::move(simArgs))) {}

AppHarness::~AppHarness() {
    closeWindow();
    RPCClient::instance().reset();
    // The sim refuses, unanswered, every request line that breaks what the program promises
    // the service (CR LF endings, "data" in every request), so each journey checks the
    // program's framing too; here the refusal is named rather than left to show as a hang.
    const QStringList refused = _sim->refusedLines();
    if (refused.isEmpty()) {
        return;
    }
    const QByteArray message = "veltraned-sim refused lines of the program: " +
                               refused.join(QStringLiteral("; ")).toUtf8();
    // Without a running test function, as in a plain main(), there is no test to fail, so a
    // warning is left. A test that has already failed keeps its first failure as the reason.
    if (QTest::currentTestFunction() != nullptr && !QTest::currentTestFailed()) {
        QTest::qFail(message.constData(), __FILE__, __LINE__);
    } else {
        qWarning("%s", message.constData());
    }
}

bool AppHarness::start(bool withService) {
    if (!_config.isValid()) {
        _lastError = QStringLiteral("no temporary folder");
        return false;
    }
    if (withService && !_sim->start()) {
        _lastError = QStringLiteral("veltraned-sim did not start: ") + _sim->log();
        return false;
    }
    return openWindow();
}

bool AppHarness::openWindow() {
    closeWindow();
    // Set before the preferences are read below. The folder lives as long as the harness, so a
    // second openWindow() works on the same configuration folder as the first.
    qputenv("XDG_CONFIG_HOME", _config.path().toUtf8());
    qputenv("VELTRANE_PIPE_DIR", _sim->pipeDir().toUtf8());
    // A fresh program: every state holder as at process start.
    RPCClient::instance().reset();
    GlobalProvider::instance().reset();
    AppRouterProvider::instance().reset();
    AuthProvider::instance().reset();
    InvisibleAccessProvider::instance().reset();
    InvisibleServiceProvider::instance().reset();
    AppShell::instance().resetForTesting();
    AppShell::instance().setClosePause(std::chrono::milliseconds(20));
    AppShell::instance().setExitHandler([this](int code) { _exitCode = code; });
    VeltraneApplication::instance().setRebootDelay(std::chrono::milliseconds(200));
    VeltranePreferences::init();
    LocaleSettings::instance().setLocaleRaw(VeltranePreferences::getLanguage());
    // The stored appearance only: the desktop's is not asked (tests/desktop_integration does).
    AppearanceController::instance().readPreference();

    _engine = std::make_unique<QQmlApplicationEngine>();
    _engine->addImportPath(QStringLiteral("qrc:/"));
    _engine->load(QUrl(QStringLiteral("qrc:/Veltrane/App/qml/Main.qml")));
    // load() returns nothing; a QML error shows only as an empty list of root objects.
    if (_engine->rootObjects().isEmpty()) {
        _lastError = QStringLiteral("the window could not be built");
        return false;
    }
    _window = qobject_cast<QQuickWindow*>(_engine->rootObjects().first());
    if (!_window) {
        _lastError = QStringLiteral("the root object is not a window");
        return false;
    }
    _window->show();
    return QTest::qWaitForWindowExposed(_window);
}

void AppHarness::closeWindow() {
    // A boot retrying for a window that is gone would reach the next test's service.
    VeltraneApplication::instance().cancelPendingReboots();
    // The engine owns the root window and deletes it here, so the plain pointer must be cleared
    // with it. With no window open, both lines change nothing.
    _engine.reset();
    _window = nullptr;
}

bool AppHarness::waitForRoute(int route, int timeoutMs) {
    return QTest::qWaitFor([&] { return AppRouterProvider::instance().currentRoute() == route; },
                           timeoutMs);
}

QQuickItem* AppHarness::item(const QString& objectName) const {
    if (!_window) {
        return nullptr;
    }
    QList<QQuickItem*> found;
    // Popups live in the window's overlay, a sibling of the content item.
    collect(_window->contentItem()->parentItem() ? _window->contentItem()->parentItem()
                                                 : _window->contentItem(),
            objectName, found);
    // Several items may share an objectName; hidden ones are passed over and the first visible one
    // in tree order wins.
    for (QQuickItem* candidate : found) {
        if (effectivelyVisible(candidate)) {
            return candidate;
        }
    }
    return nullptr;
}

QQuickItem* AppHarness::waitForItem(const QString& objectName, int timeoutMs) const {
    QQuickItem* found = nullptr;
    if (!QTest::qWaitFor([&] { return (found = item(objectName)) != nullptr; }, timeoutMs)) {
        return nullptr;
    }
    return found;
}

bool AppHarness::click(const QString& objectName, int timeoutMs) {
    QQuickItem* target = nullptr;
    const bool ready = QTest::qWaitFor(
        [&] {
            // Looked up afresh on each check, since the item may be destroyed and rebuilt during
            // the wait. The size test holds the click back until layout has given the item an
            // area.
            target = item(objectName);
            return target && target->isEnabled() && target->width() > 0 && target->height() > 0;
        },
        timeoutMs);
    if (!ready) {
        return false;
    }
    // The centre is taken in the item's own coordinates and mapped to the window's: an unscaled
    // 120 x 40 item at (300, 200) is clicked at (360, 220). The event goes to that point, so true
    // means the click was sent, not that this item handled it.
    const QPointF centre = target->mapToScene(QPointF(target->width() / 2, target->height() / 2));
    QTest::mouseClick(_window, Qt::LeftButton, Qt::NoModifier, centre.toPoint());
    return true;
}

bool AppHarness::type(const QString& objectName, const QString& text) {
    if (!click(objectName)) {
        return false;
    }
    // The characters go to whichever item has the focus after the click. Existing text is not
    // cleared first.
    for (const QChar c : text) {
        QTest::sendKeyEvent(QTest::Click, _window, Qt::Key_unknown, c, Qt::NoModifier);
    }
    return true;
}

QString AppHarness::text(const QString& objectName) const {
    QQuickItem* target = item(objectName);
    if (!target) {
        return {};
    }
    const QVariant value = target->property("text");
    // Only an item without a "text" property falls through to the accessible name; one whose text
    // is empty returns the empty string, the same result as a missing item.
    if (value.isValid()) {
        return value.toString();
    }
    // Accessible.name is an attached property: it is read through the item's accessibility
    // interface, as a screen reader does.
    if (QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(target)) {
        return accessible->text(QAccessible::Name);
    }
    return {};
}

QString AppHarness::screenshot(const QString& name) const {
    if (!_window) {
        return {};
    }
    QDir().mkpath(QStringLiteral(VELTRANE_SCREENSHOT_DIR));
    const QString path =
        QStringLiteral(VELTRANE_SCREENSHOT_DIR "/") + name + QStringLiteral(".png");
    _window->grabWindow().save(path);
    return path;
}

} // namespace veltrane::testing
